#!/usr/bin/env bash
# The Windows build's check: the mingw-w64 compilers and wine, the Windows
# builds of the libraries (built once, then cached), the cross build of the
# core with its tests and probes, and its tests under wine in a fresh prefix
# without a display (`ctest -L windows`).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
sysroot="$(scripts/windows-deps.sh | tail -n 1)"

build=build/windows
source scripts/compiler-cache.sh
# Libraries found in an earlier sysroot stay in CMake's cache: with a new
# sysroot the build is configured afresh.
if [ -f "$build/CMakeCache.txt" ] && awk -v sysroot="$sysroot" \
  '/\/windows-deps\// && index($0, sysroot) == 0 { stale = 1 } END { exit !stale }' "$build/CMakeCache.txt"; then
  rm -f "$build/CMakeCache.txt"
fi
# Release at -O1: the tests check behaviour, which the optimisation level does
# not change, and -O3 cost a quarter more compile time. The Release check in
# .ci/run still compiles what ./run.sh builds at -O3 for its warnings.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVYK_WINDOWS_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DVYK_TEST_BUILD=ON -DVYK_BUILD_TESTS=ON \
  -DVYK_BUILD_GUI=OFF -DVYK_BUILD_BENCH=OFF -DVYK_SANITIZE=OFF "${compiler_cache[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; exit 1; }
echo "Windows build: compiled"

# The https cases reach the Linux build's stand-in service over loopback
# (the Windows build has no TLS server of its own): built here in a small
# build of its own, as the Linux test build may not exist.
host_build=build/windows-host
cmake -S . -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_TEST_BUILD=ON -DVYK_BUILD_TESTS=ON \
  -DVYK_BUILD_GUI=OFF -DVYK_BUILD_BENCH=OFF -DVYK_SANITIZE=OFF "${compiler_cache[@]}" >/dev/null
cmake --build "$host_build" --target fake_orvan >"$host_build/build.log" 2>&1 || { tail -n 60 "$host_build/build.log"; exit 1; }
services="$(mktemp -d)"
service_pids=()
stop_services() {
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${service_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$services"
}
trap stop_services EXIT
# Starts one https service named $1 (more arguments go to it) and sets
# service_url once it listens.
start_service() {
  local name="$1"
  shift
  # The log exists before the service starts, so reading it never races the
  # background start that creates it.
  : >"$services/$name.log"
  "$host_build/tests/fake_service/fake_orvan" --tls "$services/$name.pem" "$@" >"$services/$name.log" 2>&1 &
  service_pids+=("$!")
  service_url=""
  for _ in $(seq 600); do
    service_url="$(sed -n 's/^listening on //p' "$services/$name.log")"
    [ -n "$service_url" ] && break
    kill -0 "${service_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$service_url" ] || { cat "$services/$name.log" >&2; echo "the https service $name did not start" >&2; exit 1; }
}
start_service service
export VYK_TEST_TLS_URL="$service_url" VYK_TEST_TLS_CA="$services/service.pem"
start_service elsewhere --tls-name elsewhere.example
export VYK_TEST_TLS_ELSEWHERE_URL="$service_url" VYK_TEST_TLS_ELSEWHERE_CA="$services/elsewhere.pem"

# A fresh prefix each time, set up before ctest lists the cases under wine.
prefix="$(cmake -L -N "$build" | sed -n 's/^VYK_WINEPREFIX:PATH=//p')"
rm -rf "$prefix"
"$build/wine-run.sh" wineboot --init </dev/null >/dev/null 2>&1
status=0
# Now and then wine fails to start one of many programs starting at once:
# it ends at once and prints nothing, not even the test runner's first line.
# A case that fails gets one more run, so a failure that repeats still fails.
ctest --test-dir "$build" -L windows --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2 || status=$?
# wine's server outlives the last program for a few seconds; end it now.
wineserver="$(cmake -L -N "$build" | sed -n 's/^VYK_WINESERVER:FILEPATH=//p')"
WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
exit "$status"
