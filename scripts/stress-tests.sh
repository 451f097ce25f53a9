#!/usr/bin/env bash
# Runs the whole test suite (as test.sh does) ROUNDS times while stress-ng
# keeps every core busy, and prints each round's failures. A test that passes
# here does not hang on the machine's speed.
# Usage: scripts/stress-tests.sh [ROUNDS]   (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/stress-tests.sh [ROUNDS]" >&2
  exit 2
fi

scripts/build-tests.sh
source scripts/test-env.sh
logs=build/test/stress
rm -rf "$logs"
mkdir -p "$logs"

# One CPU worker per core this script may use (nproc follows taskset), until
# we stop it.
stress-ng --cpu "$(nproc)" --cpu-method all --quiet &
stress_pid=$!
trap 'kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true' EXIT

failed_rounds=0
for round in $(seq 1 "$rounds"); do
  log="$logs/round-$round.log"
  started=$SECONDS
  if ctest --test-dir build/test --output-on-failure -j "$(nproc)" --timeout 600 -LE '^lint$' >"$log" 2>&1; then
    echo "round $round/$rounds: every test passed ($((SECONDS - started)) s)"
  else
    failed_rounds=$((failed_rounds + 1))
    echo "round $round/$rounds: failures ($((SECONDS - started)) s, log $log):"
    # ctest lists the failed tests after "The following tests FAILED:".
    sed -n '/The following tests FAILED:/,$p' "$log" | tail -n +2 | grep -v '^Errors while running CTest' || tail -n 20 "$log"
    # The desktop tests' program logs and screenshots are overwritten by the
    # next round: keep this round's.
    for artifacts in build/test/tests/gui/artifacts build/test/tests/gui/update-artifacts; do
      if [ -d "$artifacts" ]; then cp -r "$artifacts" "$logs/round-$round-$(basename "$artifacts")"; fi
    done
  fi
done

echo "$((rounds - failed_rounds)) of $rounds rounds green"
[ "$failed_rounds" -eq 0 ]
