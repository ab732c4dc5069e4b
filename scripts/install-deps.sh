#!/usr/bin/env bash
# Installs the Debian packages that are missing, with apt-get (through sudo when not root).
#
#   scripts/install-deps.sh build   what building and running the server need (scripts/start.sh)
#   scripts/install-deps.sh test    that, and what only the tests and fuzz targets need
#                                   (scripts/test.sh)
set -euo pipefail

# Compiler, build tools and the libraries the program is built with.
build=(g++ cmake ninja-build libboost-dev libsqlite3-dev libssl-dev nlohmann-json3-dev)
# GoogleTest; clang with its runtime for the libFuzzer targets; Chromium for the end-to-end test.
test=(libgtest-dev clang-14 libclang-rt-14-dev chromium)

case "${1:-}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 build|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$0: missing packages ${missing[*]}; run as root, or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
