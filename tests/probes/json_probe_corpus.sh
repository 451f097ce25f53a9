#!/usr/bin/env bash
# Pipes every JSON conformance case through `json_probe value`:
# y_* must be accepted (and the output read back unchanged), n_* rejected with
# a positioned error, i_* either, but never a crash or a sanitizer report.
# usage: json_probe_corpus.sh PROBE CASES_DIR
set -uo pipefail
probe=$1
cases=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A sanitizer report must not look like an ordinary rejection (exit 1).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=87:halt_on_error=1:print_stacktrace=1"

failures=0
count=0
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

shopt -s nullglob
for file in "$cases"/*.json; do
  name=$(basename "$file")
  count=$((count + 1))
  "$probe" value <"$file" >"$work/out" 2>"$work/err"
  rc=$?
  if grep -q -e 'Sanitizer' -e 'runtime error' "$work/err"; then
    fail "$name" "sanitizer report: $(head -c 400 "$work/err")"
    continue
  fi
  case "$rc" in
    0 | 1) ;;
    *)
      fail "$name" "exit $rc: $(head -c 400 "$work/err")"
      continue
      ;;
  esac
  if [[ $rc -eq 1 ]] && ! grep -qE ' at line [0-9]+ column [0-9]+$' "$work/err"; then
    fail "$name" "rejection without a position: $(head -c 200 "$work/err")"
    continue
  fi
  case "$name" in
    y_*)
      if [[ $rc -ne 0 ]]; then
        fail "$name" "rejected: $(cat "$work/err")"
        continue
      fi
      "$probe" value <"$work/out" >"$work/again" 2>"$work/err2"
      if ! cmp -s "$work/out" "$work/again"; then
        fail "$name" "compact output does not read back unchanged"
      fi
      ;;
    n_*)
      [[ $rc -eq 1 ]] || fail "$name" "accepted: $(head -c 200 "$work/out")"
      ;;
  esac
done

if [[ $count -eq 0 ]]; then
  echo "no cases found in $cases"
  exit 1
fi
echo "$count cases, $failures failures"
[[ $failures -eq 0 ]]
