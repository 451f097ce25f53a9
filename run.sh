#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh build
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vyk-zelt

# Runs here never send traffic off the machine: ping loopback unless told otherwise.
export VYK_PING_TARGET="${VYK_PING_TARGET:-127.0.0.1}"
exec "$build/vyk-zelt" "$@"
