# A manual page passes mandoc's lint without a warning, and man renders it
# with its NAME section.
execute_process(COMMAND ${MANDOC} -Tlint -W warning ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR out OR err)
  message(FATAL_ERROR "mandoc -Tlint ${PAGE}:\n${out}${err}")
endif()
set(ENV{MANWIDTH} 80)
execute_process(COMMAND ${MAN} -l ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE rendered ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT rendered MATCHES "\nNAME\n")
  message(FATAL_ERROR "man -l ${PAGE} did not render it (${result}):\n${err}")
endif()
