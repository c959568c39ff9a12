# Runs one benchmark program briefly, as a test: it fails when the program
# exits with an error or a benchmark reports one, so a benchmark that no
# longer runs is caught before its figures are wanted.
#   cmake -DBENCH=path -P bench_runs.cmake
execute_process(COMMAND "${BENCH}" --benchmark_min_time=0.001
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BENCH} exited with ${status}:\n${out}${err}")
endif()
if(out MATCHES "ERROR OCCURRED" OR err MATCHES "ERROR OCCURRED")
  message(FATAL_ERROR "a benchmark of ${BENCH} reported an error:\n${out}${err}")
endif()
if(NOT out MATCHES "BM_")
  message(FATAL_ERROR "${BENCH} ran no benchmark:\n${out}${err}")
endif()
