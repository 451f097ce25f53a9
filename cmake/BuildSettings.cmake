# Values the program is built with, as cache variables a builder may set.
set(VYK_SERVICE_URL "https://orvan.example" CACHE STRING "Built-in root URL of the web service")
set(VYK_UPDATE_ENDPOINT "https://updates.vyk-zelt.example/vyk-zelt/manifest.json" CACHE STRING "Update manifest address")
set(VYK_UPDATE_PUBKEY "" CACHE STRING "minisign public key (base64 line) that signs updates")
set(VYK_BUILTIN_API_KEY "vykzelt_builtin_heartbeat_key_0000000000000" CACHE STRING "Built-in API key for the heartbeat (43 characters)")
set(VYK_APP_ID "example.vykzelt.app" CACHE STRING "Reverse-domain application identifier")
set(VYK_PING_TARGET "1.1.1.1" CACHE STRING "Ping target (IPv4)")

string(LENGTH "${VYK_BUILTIN_API_KEY}" _key_length)
if(NOT _key_length EQUAL 43 OR NOT VYK_BUILTIN_API_KEY MATCHES "^[A-Za-z0-9_]+$")
  message(FATAL_ERROR "VYK_BUILTIN_API_KEY must be 43 ASCII letters, digits or underscores")
endif()

# The values compiled in. The test build points every address at an unused
# loopback port so that no test can reach a real host; the cache keeps the
# builder's own values, so turning the test build off restores them.
foreach(_setting SERVICE_URL UPDATE_ENDPOINT PING_TARGET)
  set(VYK_EFFECTIVE_${_setting} "${VYK_${_setting}}")
endforeach()
set(VYK_TEST_BUILD_CXX false)
if(VYK_TEST_BUILD)
  set(VYK_TEST_BUILD_CXX true)
  set(_loopback "http://127.0.0.1:9")
  set(VYK_EFFECTIVE_SERVICE_URL "${_loopback}")
  set(VYK_EFFECTIVE_UPDATE_ENDPOINT "${_loopback}/vyk-zelt/manifest.json")
  set(VYK_EFFECTIVE_PING_TARGET "127.0.0.1")
endif()

# The service's public site (referral links, the page's links, the checkout
# failure's host) is the site of the built-in root URL: its origin.
if(NOT VYK_EFFECTIVE_SERVICE_URL MATCHES "^([A-Za-z][A-Za-z0-9+.-]*://[^/?#]+)")
  message(FATAL_ERROR "VYK_SERVICE_URL must be an absolute address such as https://orvan.example")
endif()
set(VYK_EFFECTIVE_SITE_URL "${CMAKE_MATCH_1}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in ${CMAKE_BINARY_DIR}/generated/build_settings.hpp @ONLY)
