#!/usr/bin/env bash
# Pipes every JSON conformance case through `json_probe value`, one process
# per case: y_* must be accepted, n_* rejected with a positioned error, i_*
# either, and none may crash or raise a sanitizer report. (The library-level
# test checks what is read; this one runs the probe under the sanitizers.)
# usage: json_probe_corpus.sh PROBE CASES_DIR
set -uo pipefail
export PROBE=$1
cases=$2
if [[ ! -d $cases ]]; then
  echo "SKIPPED: JSON conformance corpus not found at $cases"
  exit 77
fi
WORK=$(mktemp -d)
export WORK
trap 'rm -rf "$WORK"' EXIT
# A sanitizer report must not look like an ordinary rejection (exit 1).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=87:halt_on_error=1:print_stacktrace=1"

# Prints one "FAIL" line for a case that breaks the rules, nothing otherwise.
check_case() {
  local file=$1 name out err rc
  name=$(basename "$file")
  out="$WORK/$name.out"
  err="$WORK/$name.err"
  "$PROBE" value <"$file" >"$out" 2>"$err"
  rc=$?
  if grep -q -e 'Sanitizer' -e 'runtime error' "$err"; then
    echo "FAIL $name: sanitizer report: $(head -c 400 "$err")"
  elif [[ $rc -ne 0 && $rc -ne 1 ]]; then
    echo "FAIL $name: exit $rc: $(head -c 400 "$err")"
  elif [[ $rc -eq 1 ]] && ! grep -qE ' at line [0-9]+ column [0-9]+$' "$err"; then
    echo "FAIL $name: rejection without a position: $(head -c 200 "$err")"
  elif [[ $name == y_* && $rc -ne 0 ]]; then
    echo "FAIL $name: rejected: $(cat "$err")"
  elif [[ $name == y_* && ! -s $out ]]; then
    echo "FAIL $name: accepted with no output"
  elif [[ $name == n_* && $rc -ne 1 ]]; then
    echo "FAIL $name: accepted as $(head -c 200 "$out")"
  fi
}
export -f check_case

count=$(find "$cases" -maxdepth 1 -name '*.json' | wc -l)
if [[ $count -eq 0 ]]; then
  echo "no cases found in $cases"
  exit 1
fi
find "$cases" -maxdepth 1 -name '*.json' -print0 |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'check_case "$1"' _ >"$WORK/report"
cat "$WORK/report"
failures=$(grep -c '^FAIL' "$WORK/report")
echo "$count cases, $failures failures"
[[ $failures -eq 0 ]]
