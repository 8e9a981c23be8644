# Helpers for the board sub-build (included by board/CMakeLists.txt).
#
#   board_add_program(NAME SOURCES a.cpp b.S [DEFINITIONS X=1 ...])
#     builds build/board/NAME.elf linked with the board runtime, newlib and the
#     compiler runtime on the board's link layout, with NAME.lst (disassembly)
#     and NAME.map (link map) beside it.
#
#   board_add_test(NAME test IMAGE program [GOLDEN file] [STDIN file]
#                  [STATUS n] [CRLF keep|normalise] [SIM_ARGS ...] [CONTAINS ...])
#     runs the image on boardsim and compares its UART output and exit status.

set(BOARD_LINK_SCRIPT ${CMAKE_SOURCE_DIR}/runtime/board.ld)
set(BOARD_CHECK ${CMAKE_SOURCE_DIR}/../tests/tools/board_check.py)
set(BOARD_LIBS ${BOARD_SYSROOT}/lib/libc.a ${BOARD_SYSROOT}/lib/libm.a ${BOARD_SYSROOT}/lib/libgcc_board.a)

# Board code gets the same warnings as host code.
include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)

function(board_link_image target)
  set_target_properties(${target} PROPERTIES
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${BOARD_OUTPUT_DIR}
    LINK_DEPENDS ${BOARD_LINK_SCRIPT})
  target_link_options(${target} PRIVATE
    -T${BOARD_LINK_SCRIPT} -Wl,-Map=${BOARD_OUTPUT_DIR}/${target}.map)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/include)
  target_link_libraries(${target} PRIVATE
    "$<LINK_GROUP:RESCAN,board_runtime,${BOARD_LIBS}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=$<TARGET_FILE:${target}>
            -DOUT=${BOARD_OUTPUT_DIR}/${target}.lst -P ${CMAKE_SOURCE_DIR}/../cmake/listing.cmake
    VERBATIM)
endfunction()

function(board_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEFINITIONS;INCLUDES" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_compile_definitions(${name} PRIVATE ${P_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${P_INCLUDES})
  mipsboard_warnings(${name})
  board_link_image(${name})
endfunction()

function(board_add_test)
  cmake_parse_arguments(T "" "NAME;IMAGE;GOLDEN;STDIN;STATUS;CRLF" "SIM_ARGS;CONTAINS" ${ARGN})
  if(NOT BOARDSIM)
    return()
  endif()
  set(args --sim ${BOARDSIM} --image $<TARGET_FILE:${T_IMAGE}>)
  if(T_GOLDEN)
    list(APPEND args --golden ${T_GOLDEN})
  endif()
  if(T_STDIN)
    list(APPEND args --stdin ${T_STDIN})
  endif()
  if(DEFINED T_STATUS)
    list(APPEND args --status ${T_STATUS})
  endif()
  if(T_CRLF)
    list(APPEND args --crlf ${T_CRLF})
  endif()
  foreach(text IN LISTS T_CONTAINS)
    list(APPEND args --contains ${text})
  endforeach()
  add_test(NAME board.${T_NAME}
           COMMAND ${Python3_EXECUTABLE} ${BOARD_CHECK} ${args} -- ${T_SIM_ARGS})
endfunction()
