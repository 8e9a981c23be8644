# Helpers that build and test board programs, shared by the board sub-build
# of this tree (board/CMakeLists.txt) and the installed SDK (MipsBoardConfig.cmake).
#
#   board_add_program(NAME SOURCES a.c b.cpp c.S [DEFINITIONS X=1 ...] [INCLUDES dir ...])
#     builds NAME.elf linked with the board runtime, newlib and the compiler
#     runtime on the board's link layout, with NAME.lst (disassembly) and
#     NAME.map (link map) beside it.
#
#   board_add_test(NAME test IMAGE program [GOLDEN file] [STDIN file] [LEDS file]
#                  [STATUS n] [CRLF keep|normalise] [SIM_ARGS ...] [CONTAINS ...])
#     runs the image on boardsim and compares its UART output (GOLDEN, CONTAINS),
#     its LED-port writes (LEDS: one line per write, 8 hex digits) and its exit
#     status (STATUS, default 0). Relative file names are taken from the
#     calling CMakeLists.txt's folder.
#
#   Coverage: configured with -DMIPSBOARD_COVERAGE=ON, every board_add_test
#   also writes its run's source-line, function and branch coverage (boardsim
#   --coverage) and carries the CTest label board-coverage; the target
#   `coverage` (cmake --build <build> --target coverage) runs those tests and
#   merges their runs into <build>/coverage/coverage.info and the HTML report
#   <build>/coverage/html/index.html (lcov and genhtml).
#
# The includer sets:
#   BOARD_SYSROOT              newlib and C++ library headers and libraries, libgcc_board.a
#   BOARD_RUNTIME              the runtime library: a target or a file
#   BOARD_RUNTIME_INCLUDE_DIR  its public headers
#   BOARD_LINK_SCRIPT          board.ld
#   BOARD_CHECK                board_check.py, the test runner
#   BOARDSIM                   the simulator (no tests without it)
# and may set BOARD_OUTPUT_DIR (where images go; default: the current binary
# directory), BOARD_TEST_PREFIX (put before every test name) and
# BOARD_CXX_LIBRARY OFF with BOARD_CXX_SUPPORT (a library with new, delete
# and __cxa_pure_virtual) for images without the C++ library.
#
# By default images link the C++ library (libstdc++ with libsupc++ and the
# unwinder); the linker takes from it only what a program uses, so C images
# and C++ images that use none of it stay as small as without it.

set(BOARD_LIBS ${BOARD_SYSROOT}/lib/libc.a ${BOARD_SYSROOT}/lib/libm.a ${BOARD_SYSROOT}/lib/libgcc_board.a)
if(NOT DEFINED BOARD_CXX_LIBRARY)
  set(BOARD_CXX_LIBRARY ON)
endif()
if(BOARD_CXX_LIBRARY)
  set(BOARD_CXX_LIBS ${BOARD_SYSROOT}/lib/libstdc++.a ${BOARD_SYSROOT}/lib/libgcc_eh.a)
else()
  set(BOARD_CXX_LIBS ${BOARD_CXX_SUPPORT})
endif()
set(BOARD_LISTING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/listing.cmake)
set(BOARD_COVERAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/BoardCoverage.cmake)
option(MIPSBOARD_COVERAGE "Board tests write coverage tracefiles; the target 'coverage' makes the report" OFF)
set(BOARD_COVERAGE_DIR ${CMAKE_BINARY_DIR}/coverage)

function(board_link_image target)
  set(out ${BOARD_OUTPUT_DIR})
  if(NOT out)
    set(out ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${out}
    LINK_DEPENDS ${BOARD_LINK_SCRIPT})
  target_link_options(${target} PRIVATE
    -T${BOARD_LINK_SCRIPT} -Wl,-Map=${out}/${target}.map)
  target_include_directories(${target} PRIVATE ${BOARD_RUNTIME_INCLUDE_DIR})
  target_link_libraries(${target} PRIVATE
    "$<LINK_GROUP:RESCAN,${BOARD_RUNTIME},${BOARD_CXX_LIBS},${BOARD_LIBS}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DREADELF=${CMAKE_READELF} -DIMAGE=$<TARGET_FILE:${target}>
            -DOUT=${out}/${target}.lst -P ${BOARD_LISTING_SCRIPT}
    VERBATIM)
endfunction()

# A misspelt keyword would otherwise drop a check without a word.
macro(board_check_arguments function prefix)
  if(${prefix}_UNPARSED_ARGUMENTS)
    list(JOIN ${prefix}_UNPARSED_ARGUMENTS " " unknown_arguments)
    message(FATAL_ERROR "${function}: unknown arguments: ${unknown_arguments}")
  endif()
endmacro()

function(board_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEFINITIONS;INCLUDES" ${ARGN})
  board_check_arguments("board_add_program(${name})" P)
  add_executable(${name} ${P_SOURCES})
  target_compile_definitions(${name} PRIVATE ${P_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${P_INCLUDES})
  # The tree's own warnings (-Werror among them) only where the tree defines them.
  if(COMMAND mipsboard_warnings)
    mipsboard_warnings(${name})
  endif()
  board_link_image(${name})
endfunction()

function(board_add_test)
  cmake_parse_arguments(T "" "NAME;IMAGE;GOLDEN;STDIN;LEDS;STATUS;CRLF" "SIM_ARGS;CONTAINS" ${ARGN})
  board_check_arguments("board_add_test(${T_NAME})" T)
  if(NOT T_NAME OR NOT T_IMAGE)
    message(FATAL_ERROR "board_add_test(${T_NAME}): NAME and IMAGE are required")
  endif()
  if(NOT BOARDSIM)
    return()
  endif()
  if(NOT Python3_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  set(args --sim ${BOARDSIM} --image $<TARGET_FILE:${T_IMAGE}>)
  foreach(file GOLDEN STDIN LEDS)
    if(T_${file})
      get_filename_component(path ${T_${file}} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      string(TOLOWER ${file} option)
      list(APPEND args --${option} ${path})
    endif()
  endforeach()
  if(DEFINED T_STATUS)
    list(APPEND args --status ${T_STATUS})
  endif()
  if(T_CRLF)
    list(APPEND args --crlf ${T_CRLF})
  endif()
  foreach(text IN LISTS T_CONTAINS)
    list(APPEND args --contains ${text})
  endforeach()
  set(test ${BOARD_TEST_PREFIX}${T_NAME})
  if(MIPSBOARD_COVERAGE)
    board_coverage_target()
    list(APPEND T_SIM_ARGS --coverage ${BOARD_COVERAGE_DIR}/${test}.info)
  endif()
  add_test(NAME ${test} COMMAND ${Python3_EXECUTABLE} ${BOARD_CHECK} ${args} -- ${T_SIM_ARGS})
  if(MIPSBOARD_COVERAGE)
    set_tests_properties(${test} PROPERTIES LABELS board-coverage)
  endif()
endfunction()

# The target `coverage`, made once per build tree.
function(board_coverage_target)
  if(TARGET coverage)
    return()
  endif()
  file(MAKE_DIRECTORY ${BOARD_COVERAGE_DIR})
  add_custom_target(coverage
    COMMAND ${CMAKE_COMMAND} -DTEST_DIR=${CMAKE_BINARY_DIR} -DCOVERAGE_DIR=${BOARD_COVERAGE_DIR}
            -DCTEST=${CMAKE_CTEST_COMMAND} -P ${BOARD_COVERAGE_SCRIPT}
    COMMENT "Running the board tests with coverage and merging their runs into coverage/html"
    USES_TERMINAL VERBATIM)
endfunction()
