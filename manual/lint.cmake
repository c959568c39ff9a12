# A manual page passes mandoc's lint without a warning, and renders.
execute_process(COMMAND ${MANDOC} -Tlint -W warning ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR out OR err)
  message(FATAL_ERROR "mandoc -Tlint ${PAGE}:\n${out}${err}")
endif()
execute_process(COMMAND ${MANDOC} -Tutf8 ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE rendered)
if(NOT result EQUAL 0 OR NOT rendered MATCHES "NAME")
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
