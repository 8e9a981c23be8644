# Script of the `coverage` target (cmake -P): runs the board tests labelled
# board-coverage, each of which writes its run's lcov tracefile into
# COVERAGE_DIR, merges them (lcov -a) into COVERAGE_DIR/coverage.info, makes
# the HTML report COVERAGE_DIR/html/index.html (genhtml) and prints the
# totals (lcov --summary). The report is made even when tests fail; the
# target fails afterwards.
#
#   -DTEST_DIR=<ctest tree> -DCOVERAGE_DIR=<folder> [-DCTEST=ctest]
foreach(tool lcov genhtml)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message(FATAL_ERROR "coverage: ${tool} is needed (Debian: apt-get install lcov)")
  endif()
endforeach()
if(NOT CTEST)
  set(CTEST ctest)
endif()

file(GLOB stale ${COVERAGE_DIR}/*.info)
if(stale)
  file(REMOVE ${stale})
endif()
file(REMOVE_RECURSE ${COVERAGE_DIR}/html)
file(MAKE_DIRECTORY ${COVERAGE_DIR})
execute_process(COMMAND ${CTEST} --test-dir ${TEST_DIR} -L "^board-coverage$" --output-on-failure
                RESULT_VARIABLE tests_failed)

file(GLOB runs ${COVERAGE_DIR}/*.info)
if(NOT runs)
  message(FATAL_ERROR "coverage: no board test wrote a tracefile into ${COVERAGE_DIR}")
endif()
list(SORT runs)
set(branches --rc lcov_branch_coverage=1)
set(merge ${lcov_program} --quiet ${branches})
foreach(run IN LISTS runs)
  list(APPEND merge -a ${run})
endforeach()
set(merged ${COVERAGE_DIR}/coverage.info)
execute_process(COMMAND ${merge} -o ${merged}.all COMMAND_ERROR_IS_FATAL ANY)
# Each run's file is named after its test; the merged one replaces them.
file(REMOVE ${runs})
file(RENAME ${merged}.all ${merged})
# Sources that are not on this machine (the C library's) are listed by name
# without their text; genhtml's warning for each is left out unless it fails.
execute_process(COMMAND ${genhtml_program} --quiet --branch-coverage --demangle-cpp --ignore-errors source
                        --title "board tests" -o ${COVERAGE_DIR}/html ${merged}
                RESULT_VARIABLE genhtml_failed ERROR_VARIABLE genhtml_errors)
if(genhtml_failed)
  message(FATAL_ERROR "coverage: genhtml failed:\n${genhtml_errors}")
endif()
execute_process(COMMAND ${lcov_program} --summary ${merged} ${branches})
message(STATUS "coverage: ${COVERAGE_DIR}/html/index.html")
if(tests_failed)
  message(FATAL_ERROR "coverage: board tests failed (the report shows the runs as they went)")
endif()
