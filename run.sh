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
# Without a desktop session (a server, a container) the window goes to a
# virtual display, where WebKit needs its compositing off.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/vyk-zelt" "$@"
fi
exec "$build/vyk-zelt" "$@"
