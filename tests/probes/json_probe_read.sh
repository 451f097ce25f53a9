#!/usr/bin/env bash
# A few `json_probe read` runs: a record read and written back, the pretty
# layout, the reader's positioned error on stderr with exit 1, usage errors.
# usage: json_probe_read.sh PROBE
set -uo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=87:halt_on_error=1"
failures=0

# expect NAME ARGS... -- INPUT EXPECTED_RC EXPECTED_STDOUT EXPECTED_STDERR
expect() {
  local label=$1 input=$2 want_rc=$3 want_out=$4 want_err=$5
  shift 5
  printf '%s' "$input" | "$probe" "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  local out err
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  if [[ $rc -ne $want_rc || "$out" != "$want_out" || "$err" != "$want_err" ]]; then
    echo "FAIL $label: rc=$rc (want $want_rc)"
    echo "  stdout: $out"
    echo "  want:   $want_out"
    echo "  stderr: $err"
    echo "  want:   $want_err"
    failures=$((failures + 1))
  fi
}

expect uptime-array '[1,2,3,4,5,6]' 0 \
  '{"installed_at":1,"total_runtime_seconds":2,"last_tick_at":3,"current_streak_days":4,"longest_streak_days":5,"long_offline_count":6,"seconds_since_last_service":0,"last_service_at":0,"services_completed":0}' \
  '' read UptimeState
expect user-pretty '{"id":"u","x":[1]}' 0 \
  $'{\n  "id": "u",\n  "email": null,\n  "display_name": null,\n  "affiliate_code": null,\n  "affiliate_tier": null,\n  "total_referrals": 0,\n  "total_earnings": 0.0\n}' \
  '' read OrvanUser --pretty
expect news-item-error $'{"id":"n",\n "title":"t"}' 1 '' 'missing field `body` at line 2 column 13' read NewsItem
expect settings-null '{"startMinimised":null}' 1 '' 'invalid type: null, expected a boolean at line 1 column 22' \
  read UserSettings
expect chat-event '{"type":"done","remaining":null}' 0 '{"type":"done","remaining":null}' '' read VitalsChatEvent
expect value-sorted '{"b":1,"a":[1.0,-0,"\u00e9"]}' 0 '{"a":[1.0,0,"é"],"b":1}' '' value
expect value-bad '[1,]' 1 '' 'trailing comma at line 1 column 4' value
expect unknown-name '{}' 2 '' 'unknown record type NoSuchRecord' read NoSuchRecord

echo "$failures failures"
[[ $failures -eq 0 ]]
