#!/usr/bin/env bash
# Installs what is missing and builds the test configuration (sanitizers on,
# every built-in address on loopback) into build/test. test.sh and
# scripts/stress-tests.sh run their tests from there. No test runs a
# benchmark, so the benchmarks are not built here (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
if [ -f ui/package.json ]; then
  (cd ui && if [ -d node_modules ] && [ node_modules -nt package-lock.json ]; then :; else npm ci --no-audit --no-fund; fi)
fi

source scripts/compiler-cache.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVYK_TEST_BUILD=ON -DVYK_SANITIZE=ON -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCH=OFF "${compiler_cache[@]}" \
  -DVYK_LINT_CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/vyk-zelt/lint" >/dev/null
cmake --build "$build" -j "$(nproc)"
