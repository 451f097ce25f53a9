#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers on,
# every built-in address on loopback) and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/build-tests.sh
source scripts/test-env.sh
cd build/test
# clang-tidy (label `lint`, ten minutes of processor time) is left to CI,
# .ci/run; `ctest --test-dir build/test -L lint` runs it here.
ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE '^lint$'
