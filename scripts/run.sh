#!/usr/bin/env bash
# Installs what is needed, builds the standalone program and starts it.
# Without a display it runs under a virtual X server (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target TavoLumenfold_Standalone --parallel "$(nproc 2>/dev/null || echo 8)"

program="build/TavoLumenfold_artefacts/Release/Standalone/TAVO Lumenfold"
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
else
    echo "No DISPLAY: starting under xvfb-run"
    exec xvfb-run -a "$program"
fi
