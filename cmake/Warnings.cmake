# Warnings are errors on our own code, in every configuration.
function(vyk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O2/-O3
  # (GCC bug 105329) and false -Wmaybe-uninitialized inside <regex> and
  # std::function when sanitizers are on; the warnings are still shown, they
  # just do not fail the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endfunction()
