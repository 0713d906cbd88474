#!/usr/bin/env bash
# Screenshots of the standalone program's editor under a virtual X server, checked by pixel
# probes: the Basic view with the main knob's value arc in the Studio accent, the Advanced view
# (295 px taller) after a click on "ADVANCED", and no value arc once "BYPASS" is on.
# The places probed and clicked come from the editor's table of places, which the second
# program prints (LumenfoldEditorAreas).
# Usage: screenshots.sh <standalone program> <editor areas program> [folder for the pictures]
# Needs xvfb-run, xdotool and imagemagick's import/convert.
set -euo pipefail
program="$1"
areas_program="$2"
shots="${3:-$(mktemp -d)}"
mkdir -p "$shots"

if [ -z "${LUMENFOLD_SCREENSHOT_INNER:-}" ]; then
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
    HOME="$home" LUMENFOLD_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$program" "$areas_program" "$shots"
fi

areas=$("$areas_program")

# area <basic|advanced> <name>: "x y w h" of that row of the editor's table.
area() {
    awk -v view="$1" -v name="$2" '$1 == view && $2 == name { print $3, $4, $5, $6; found = 1 } END { exit !found }' <<< "$areas" \
        || { echo "no area $1 $2" >&2; return 1; }
}

# centre <basic|advanced> <name>: "x y" of that area's centre.
centre() {
    local place x y w h
    place=$(area "$1" "$2") || return 1
    read -r x y w h <<< "$place"
    echo "$((x + w / 2)) $((y + h / 2))"
}

main_knob=$(area basic mainKnob)
main_knob_centre=$(centre basic mainKnob)
advanced_button=$(centre basic advancedButton)
bypass_button=$(centre advanced bypassButton)
chain_title=$(area advanced closedChainTitle)

"$program" > "$shots/log.txt" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --name "^TAVO Lumenfold$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window"; cat "$shots/log.txt"; exit 1; }
xdotool windowmove "$window" 0 0 # room for the Advanced view below
sleep 2

# The editor sits at the bottom of the window, inside a one-pixel frame.
origin() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ex=$((X + 1))
    ey=$((Y + HEIGHT - 1 - $1))
    wh=$HEIGHT
}

# probe <picture> <editor x> <editor y>: prints "r g b" of that editor pixel.
probe() {
    convert "$1" -format "%[fx:int(255*p{$((ex + $2)),$((ey + $3))}.r)] %[fx:int(255*p{$((ex + $2)),$((ey + $3))}.g)] %[fx:int(255*p{$((ex + $2)),$((ey + $3))}.b)]" info:
}

# brightest <picture> <editor x> <editor y> <w> <h>: the brightest grey level (0..255) in that area.
brightest() {
    convert "$1" -crop "$4x$5+$((ex + $2))+$((ey + $3))" +repage -colorspace Gray -format "%[fx:int(255*maxima)]" info:
}

failures=0
expect() { # expect <description> <condition as shell arithmetic>
    if (( $2 )); then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

click() { # click <editor x> <editor y> [count]
    xdotool mousemove $((ex + $1)) $((ey + $2)) click --repeat "${3:-1}" --delay 80 1
    sleep 1
}

# 12 o'clock of the main knob's dial (radius: half the knob's size less 8) is on the value arc
# from 0.17 up.
read -r _ _ knob_w knob_h <<< "$main_knob"
read -r knob_cx knob_cy <<< "$main_knob_centre"
arc_x=$knob_cx
arc_y=$((knob_cy - ((knob_w < knob_h ? knob_w : knob_h) / 2 - 8)))

origin 480
basic_height=$wh
click $knob_cx $knob_cy 2 # double-click: the main knob's default value
import -window root "$shots/basic.png"
read -r r g b <<< "$(probe "$shots/basic.png" $arc_x $arc_y)"
expect "Basic view: value arc in the Studio accent (got $r $g $b)" "g > 150 && b > 130 && r < 120"

click $advanced_button # ADVANCED
origin 775
import -window root "$shots/advanced.png"
expect "Advanced view is 295 px taller (window $basic_height -> $wh)" "wh - basic_height == 295"
read -r r g b <<< "$(probe "$shots/advanced.png" $arc_x $arc_y)"
expect "Advanced view: value arc in the Studio accent (got $r $g $b)" "g > 150 && b > 130 && r < 120"
level=$(brightest "$shots/advanced.png" $chain_title)
expect "Advanced view: the closed-chain card's caption is drawn (brightest $level)" "level > 150"

click $bypass_button # BYPASS
import -window root "$shots/bypass.png"
read -r r g b <<< "$(probe "$shots/bypass.png" $arc_x $arc_y)"
expect "Bypass: no value arc (got $r $g $b)" "g < 90"

echo "pictures in $shots"
exit $failures
