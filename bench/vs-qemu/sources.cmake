# Shared by both builds of the side-by-side benchmark: the sources and
# compile options of one size of one workload, from the arguments of
# vs_qemu_workload (parsed with the prefix W). A workload either names its
# SOURCE or a GENERATOR script, run at build time as
#   GENERATOR BASE <FULL_GENERATE or SMOKE_GENERATE arguments>
# writing BASE.cpp and, with FULL_PARTS or SMOKE_PARTS n, BASE_part0.cpp to
# BASE_part<n-1>.cpp beside it (big generated programs compile in parallel).
set(vs_qemu_argument_names "SOURCE;MASK;GENERATOR;FULL_PARTS;SMOKE_PARTS")
set(vs_qemu_list_names "INCLUDES;FULL;SMOKE;FULL_GENERATE;SMOKE_GENERATE;FLAGS")
set(vs_qemu_flag_names "SELF_CHECK")

function(vs_qemu_sources result name size)
  string(TOUPPER ${size} key)
  if(NOT W_GENERATOR)
    set(${result} ${W_SOURCE} PARENT_SCOPE)
    return()
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}_${size})
  set(outputs ${base}.cpp)
  if(W_${key}_PARTS)
    math(EXPR last "${W_${key}_PARTS} - 1")
    foreach(part RANGE ${last})
      list(APPEND outputs ${base}_part${part}.cpp)
    endforeach()
  endif()
  get_filename_component(generator_dir ${W_GENERATOR} DIRECTORY)
  file(GLOB generator_modules ${generator_dir}/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND ${Python3_EXECUTABLE} ${W_GENERATOR} ${base} ${W_${key}_GENERATE}
    DEPENDS ${generator_modules}
    COMMENT "Generating the ${name} workload (${size})"
    VERBATIM)
  set(${result} ${outputs} PARENT_SCOPE)
endfunction()
