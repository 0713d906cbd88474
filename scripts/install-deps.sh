#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang
  # framework and DSP
  juce-modules-source libfftw3-dev
  # tests and benchmarks (binutils: addr2line and nm name the code behind any allocation
  # the validation program finds inside processBlock)
  libgtest-dev libgmock-dev libbenchmark-dev libspeexdsp-dev binutils
  # headless GUI for the standalone program and editor tests
  xvfb xauth fonts-dejavu-core
  # the editor's monospaced typeface (JetBrains Mono, Apache-2.0) and the npm client that
  # fetches its interface typeface (Geist, SIL OFL 1.1); imagemagick and xdotool take and
  # probe the screenshots of the standalone program
  fonts-jetbrains-mono npm imagemagick xdotool
  # real VST3 host used by the host test
  ardour
  # training pipeline of the network weights (PyTorch for /usr/bin/python3, speech synthesis,
  # libsndfile's decoder for the recorded speech that fetch-speech-corpus.sh unpacks)
  python3-torch python3-numpy espeak-ng flite python3-soundfile
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# A Node.js installation that already brings its own npm conflicts with Debian's npm package.
if command -v npm > /dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = npm ] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/fetch-geist-font.sh"
bash "$(dirname "$0")/fetch-speech-corpus.sh" > /dev/null
