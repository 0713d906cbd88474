#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#  1. a Release build: unit tests, the VST3 host test, the validation program (the built
#     bundle through JUCE's VST3 hosting), the plug-in in Ardour 7, the headless standalone start;
#  2. a build with AddressSanitizer and UndefinedBehaviorSanitizer running the unit tests, the
#     host test and the validation program (only the targets these need are built).
# Benchmarks are built in stage 1 but not run: ./build/bench/LumenfoldBenchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 8)
start=$(date +%s)

bash scripts/install-deps.sh

echo "== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

echo "== Sanitizer build and tests"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLUMENFOLD_SANITIZE=ON -DLUMENFOLD_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize --parallel "$jobs" \
      --target LumenfoldTests LumenfoldHostTests LumenfoldValidator TavoLumenfold_VST3
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"

echo "== All tests passed in $(( $(date +%s) - start )) s"
