# Sourced by the scripts that run the test build's tests: the environment
# they run in.
export VYK_PING_TARGET=127.0.0.1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
