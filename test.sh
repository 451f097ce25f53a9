#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers on,
# every built-in address on loopback) and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/build-tests.sh
source scripts/test-env.sh
cd build/test
# clang-tidy (label `lint`, ten minutes of processor time) is left out
# unless VYK_LINT=1 asks for it, as CI (.ci/run) does; it then runs in the
# same ctest run, beside the tests that mostly wait.
lint=(-LE '^lint$')
[ "${VYK_LINT:-0}" = 1 ] && lint=()
# The longest tests (clang-tidy, and the desktop and browser tests, which take
# turns) each hold a slot for minutes; two slots more than processors keep the
# short tests running beside them on a two-core machine.
ctest --output-on-failure -j "$(($(nproc) + 2))" --timeout 600 "${lint[@]}"
