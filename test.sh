#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers on,
# every built-in address on loopback) and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test
if [ -f ui/package.json ]; then
  (cd ui && if [ -d node_modules ] && [ node_modules -nt package-lock.json ]; then :; else npm ci --no-audit --no-fund; fi)
fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVYK_TEST_BUILD=ON -DVYK_SANITIZE=ON -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export VYK_PING_TARGET=127.0.0.1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
# clang-tidy (label `lint`, ten minutes of processor time) is left to CI,
# .ci/run; `ctest --test-dir build/test -L lint` runs it here.
ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE '^lint$'
