# Warnings are errors on our own code, in every configuration.
function(vyk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()
