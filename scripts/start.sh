#!/usr/bin/env bash
# Installs what building and running need (when missing), builds the release binary and starts
# the server in ./run (created when missing; it holds "database", "sessionKey" and "public/").
# The test tools come with scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build/release
mkdir -p run/public
cd run
exec ../build/release/tabulo
