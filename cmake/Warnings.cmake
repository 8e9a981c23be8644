# Warnings on for our own code, and they fail the build. The fuzzing
# sub-build compiles the same code with a second compiler (clang): there
# its own extra warnings are shown but do not fail the build.
option(MIPSBOARD_WARNINGS_AS_ERRORS "Warnings fail the build" ON)
function(mipsboard_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(MIPSBOARD_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
