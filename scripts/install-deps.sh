#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tabulo need (only those missing).
set -euo pipefail
packages=(g++ cmake ninja-build libboost-dev libsqlite3-dev libssl-dev libgtest-dev nlohmann-json3-dev
          sqlite3 curl python3 clang-14 libclang-rt-14-dev chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
