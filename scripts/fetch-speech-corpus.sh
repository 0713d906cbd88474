#!/usr/bin/env bash
# Fetches the recorded words of Debian's ktuberling-data package (real speakers in some 25
# languages, GPL-2+) into the build cache that the training pipeline reads its real speech
# from (training/lumenfold_training/corpus.py). The package is downloaded, checked by SHA-256
# and unpacked with dpkg-deb, never installed. Prints the folder of the sounds. Safe to run
# again.
set -euo pipefail

package=ktuberling-data
version=4:22.12.3-1
expected_sha256=fba44c875bfa31ea488dadd9263e87a4dcaea0bd47d28817f6c0dc6d2af970ed
cache="${LUMENFOLD_DEPS_CACHE:-${HOME}/.cache/lumenfold-deps}/${package}-${version#*:}"
sounds="${cache}/usr/share/ktuberling/sounds"
stamp="${cache}/.unpacked"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$expected_sha256" ] && [ -d "$sounds" ]; then
  echo "$sounds"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
download() { (cd "$work" && apt-get download -qq "${package}=${version}" > /dev/null 2>&1); }
if ! download; then
  # No package lists yet (a fresh machine): read them once and try again.
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq > /dev/null
  download
fi
deb="$(ls "$work"/*.deb)"
if ! echo "${expected_sha256}  ${deb}" | sha256sum --check --status; then
  echo "fetch-speech-corpus: ${package} ${version} does not have the SHA-256 ${expected_sha256}" >&2
  exit 1
fi
rm -rf "$cache"
mkdir -p "$cache"
dpkg-deb -x "$deb" "$cache"
echo "$expected_sha256" > "$stamp"
echo "fetch-speech-corpus: ${package} ${version} unpacked into ${cache}" >&2
echo "$sounds"
