# Warnings on for our own code, and they fail the build.
function(mipsboard_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
