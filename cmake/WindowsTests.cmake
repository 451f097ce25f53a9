# The Windows build's tests run under wine: console programs in a prefix of
# the build's own, without a display, with HOME and the XDG folders pointed
# into that prefix so that neither wine nor a test reaches the user's own.
# Every such test carries the label `windows` (`ctest -L windows`).
find_program(VYK_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(VYK_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(VYK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The wine prefix the Windows tests run in")

set(_wine_home "${VYK_WINEPREFIX}/home")
# winemenubuilder would write desktop entries and icons for the user.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY "HOME=${_wine_home}"
    "XDG_DATA_HOME=${_wine_home}/.local/share" "XDG_CONFIG_HOME=${_wine_home}/.config"
    "XDG_CACHE_HOME=${_wine_home}/.cache" "WINEPREFIX=${VYK_WINEPREFIX}" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d" WINEARCH=win64 ${VYK_WINE})
set(VYK_TEST_LABELS windows)
# wine shows this system's root as drive Z:, so paths compiled into the tests
# name it; a bare /path would be taken on whichever drive is current.
set(VYK_HOST_ROOT "Z:")

# The prefix is made once before the first test; made by several tests at
# once it would be set up several times over.
add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix LABELS windows TIMEOUT 300)
set(VYK_TEST_FIXTURES wine_prefix)
