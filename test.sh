#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers on,
# every built-in address on loopback) and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/build-tests.sh
source scripts/test-env.sh
cd build/test
# clang-tidy and the compile of each source alone (label `lint`, minutes of
# processor time) are left out unless VYK_LINT=1 asks for them, as CI
# (.ci/run) does; they then run in the same ctest run, beside the tests that
# mostly wait.
if [ "${VYK_LINT:-0}" = 1 ]; then
  ctest --output-on-failure -j "$(nproc)" --timeout 600
else
  ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE '^lint$'
fi
