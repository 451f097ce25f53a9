#!/usr/bin/env bash
# Formats every C++ source the format check covers (src, tests, bench,
# manifest) in place.
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests bench manifest -name '*.cpp' -o -name '*.hpp' | grep -v /fixtures/ | xargs -r clang-format -i
