# A manual page passes mandoc's lint with no message at all, and renders.
execute_process(COMMAND ${MANDOC} -Tlint -W all ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR out OR err)
  message(FATAL_ERROR "mandoc -Tlint ${PAGE}:\n${out}${err}")
endif()
execute_process(COMMAND ${MANDOC} -Tutf8 ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE rendered)
if(NOT result EQUAL 0 OR NOT rendered MATCHES "NAME")
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
