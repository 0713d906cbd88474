#!/usr/bin/env bash
# Runs the built VST3 plug-in in a real host: Ardour 7 (Debian's "ardour"), headless through
# its Lua session host with the "None (Dummy)" audio backend. Ardour scans the plug-in, then
# plugin_session.lua creates a session, inserts the plug-in on a track, sets parameters, rolls
# the transport and saves; a second Ardour process loads the session, reads the parameters
# back and rolls again.
#
# Usage: run_ardour_host_test.sh <plug-in bundle (.vst3) or the folder of its binary>
# Everything happens under a temporary HOME; the user's own Ardour settings are not touched.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
scanner=/usr/lib/ardour7/ardour-vst3-scanner

bundle="${1:?usage: $0 <bundle.vst3 or its binary folder>}"
case "$bundle" in
    *.vst3|*.vst3/) ;;
    *) bundle="$(cd "$bundle/../.." && pwd)" ;;
esac
if [ ! -d "$bundle" ]; then
    echo "FAIL: no plug-in bundle at $bundle"
    exit 1
fi
if ! command -v ardour7-lua > /dev/null || [ ! -x "$scanner" ]; then
    echo "FAIL: Ardour 7 is not installed (Debian package \"ardour\"; scripts/install-deps.sh installs it)"
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/"
installed="$HOME/.vst3/$(basename "$bundle")"

# Ardour trusts a scan only when its cache file is newer than the plug-in's binary.
find "$installed" -type f -name '*.so' -exec touch -d '-2 minutes' {} +

echo "== scanning $installed"
if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -f "$installed" > "$work/scan.log" 2>&1; then
    cat "$work/scan.log"
    echo "FAIL: Ardour's VST3 scanner rejected the plug-in"
    exit 1
fi
grep -E "Found Plugin|Class:|bus:" "$work/scan.log" | sed 's/^/   /'
find "$HOME/.cache/ardour7" -name '*.v3i' -exec touch {} +
if [ -z "$(find "$HOME/.cache/ardour7" -name '*.v3i' 2>/dev/null)" ]; then
    cat "$work/scan.log"
    echo "FAIL: the scanner wrote no cache entry for the plug-in"
    exit 1
fi

# Two host processes: the project is made and saved, then opened again.
for phase in create reopen; do
    echo "== $phase"
    timeout 180 ardour7-lua "$here/plugin_session.lua" "$phase" "$work/session" > "$work/$phase.log" 2>&1
    status=$?
    grep -E "^(ok|FAIL|NOTE|ARDOUR HOST TEST)" "$work/$phase.log" | sed 's/^/   /'

    # ardour7-lua exits 0 even when the script stops on an error: the last line decides.
    if [ $status -ne 0 ] || ! grep -q "^ARDOUR HOST TEST PASSED" "$work/$phase.log"; then
        echo "--- full Ardour output of the $phase phase (exit status $status)"
        cat "$work/$phase.log"
        echo "FAIL: the plug-in did not pass in Ardour"
        exit 1
    fi
done
echo "Ardour host test passed"
