# Fails when a C++ source under src/, manifest/, tests/ or bench/ differs from clang-format's output.
file(GLOB_RECURSE _sources ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/tests/*.cpp ${ROOT}/tests/*.hpp
     ${ROOT}/bench/*.cpp ${ROOT}/bench/*.hpp
     ${ROOT}/manifest/*.cpp ${ROOT}/manifest/*.hpp)
list(FILTER _sources EXCLUDE REGEX "/fixtures/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${_sources} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "clang-format: files above need formatting (run scripts/format.sh)")
endif()
