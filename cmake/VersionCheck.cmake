# Fails when the page's package names another version than the project.
file(READ ${PACKAGE_JSON} _package)
string(REGEX MATCH "\"version\"[ \t]*:[ \t]*\"([^\"]*)\"" _match "${_package}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "ui/package.json has version \"${CMAKE_MATCH_1}\", the project ${VERSION}")
endif()
