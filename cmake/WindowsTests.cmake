# The Windows build's tests run under wine: console programs in a prefix of
# the build's own, without a display, with HOME and the XDG folders pointed
# into that prefix so that neither wine nor a test reaches the user's own.
# Every such test carries the label `windows` (`ctest -L windows`).
find_program(VYK_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(VYK_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(VYK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The wine prefix the Windows tests run in")

# Every program runs through wine-run.sh. Once the prefix is made, it starts
# the prefix's server, to stay a minute after the last program ends, unless
# one runs already: a
# server that ends between two tests can refuse a test that starts just
# then, and starting one for every program costs seconds each time.
# winemenubuilder would write desktop entries and icons for the user.
set(VYK_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run.sh")
file(
  CONFIGURE
  OUTPUT "${VYK_WINE_RUN}"
  CONTENT
    [[#!/bin/sh
# Runs a Windows program of this build under wine (made by cmake/WindowsTests.cmake).
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX='@VYK_WINEPREFIX@' WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES='mscoree,mshtml,winemenubuilder.exe=d'
export HOME="$WINEPREFIX/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
# Once the prefix is made. Starting the server fails at once when it runs
# already; a new one starts the system's processes for the first program
# that runs, here a program that writes nowhere: started for a test, they
# would keep its output open, and ctest waiting, until they end.
if [ -f "$WINEPREFIX/system.reg" ]; then
  flock -o "$WINEPREFIX/.server-lock" sh -c "'@VYK_WINESERVER@' -p60 && '@VYK_WINE@' cmd.exe /c exit" </dev/null >/dev/null 2>&1
fi
exec '@VYK_WINE@' "$@"
]]
  @ONLY)
file(CHMOD "${VYK_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VYK_WINE_RUN})
set(VYK_TEST_LABELS windows)
# wine shows this system's root as drive Z:, so paths compiled into the tests
# name it; a bare /path would be taken on whichever drive is current.
set(VYK_HOST_ROOT "Z:")

# The prefix is made once before the first test (wine makes a missing one
# for the first program it runs); made by several tests at once it would be
# set up several times over. The last test stops the server.
add_test(NAME wine_prefix COMMAND ${VYK_WINE_RUN} cmd.exe /c exit)
add_test(NAME wine_server_stop COMMAND sh -c "WINEPREFIX='${VYK_WINEPREFIX}' '${VYK_WINESERVER}' -k; true")
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix LABELS windows TIMEOUT 300)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_prefix LABELS windows TIMEOUT 60)
set(VYK_TEST_FIXTURES wine_prefix)
