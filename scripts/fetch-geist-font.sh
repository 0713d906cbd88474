#!/usr/bin/env bash
# Fetches the Geist Regular typeface (npm package "geist", pinned version, SIL OFL 1.1) into
# the build cache that cmake/LumenfoldEditorResources.cmake embeds it from, with its licence.
# The TrueType file is checked by size and SHA-256. Safe to run again.
set -euo pipefail

version=1.7.2
expected_size=126048
expected_sha256=5c8968eafb98a4c4f47033daf29e38e284a6f2a82eb017d171ab040fe7c4b615
cache="${LUMENFOLD_DEPS_CACHE:-${HOME}/.cache/lumenfold-deps}/geist-${version}"
font="${cache}/Geist-Regular.ttf"

check() {
  [ -f "$font" ] && [ -f "${cache}/LICENSE.txt" ] \
    && [ "$(stat -c %s "$font")" = "$expected_size" ] \
    && echo "${expected_sha256}  ${font}" | sha256sum --check --status
}

if check; then
  echo "fetch-geist-font: ${font} present"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "geist@${version}" > /dev/null)
tar -xzf "$work/geist-${version}.tgz" -C "$work" \
    package/dist/fonts/geist-sans/Geist-Regular.ttf package/LICENSE.txt
mkdir -p "$cache"
cp "$work/package/dist/fonts/geist-sans/Geist-Regular.ttf" "$font"
cp "$work/package/LICENSE.txt" "${cache}/LICENSE.txt"

if ! check; then
  echo "fetch-geist-font: ${font} does not have the expected size ${expected_size} and SHA-256 ${expected_sha256}" >&2
  rm -f "$font"
  exit 1
fi
echo "fetch-geist-font: ${font} installed"
