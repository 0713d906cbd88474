#!/usr/bin/env bash
# Starts the standalone program under a virtual X server with no sound card (a null ALSA
# device) and checks that it is still running after a few seconds, then closes it.
set -u
program="$1"
seconds="${2:-6}"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"

# Its own session, so that the program and its X server can be closed together.
HOME="$home" setsid xvfb-run -a --server-args="-screen 0 1280x1024x24" "$program" > "$home/log.txt" 2>&1 &
runner=$!

sleep "$seconds"
if ! kill -0 "$runner" 2>/dev/null; then
    wait "$runner"
    echo "standalone program exited early (status $?)"
    cat "$home/log.txt"
    exit 1
fi

# Close it: the program and the X server it started.
kill -TERM -- "-$runner" 2>/dev/null
for _ in $(seq 1 50); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
kill -KILL -- "-$runner" 2>/dev/null
echo "standalone program ran for ${seconds}s without crashing"
exit 0
