# A program asked for a window where there is no display fails with exit 1
# and one line naming itself and SDL's reason.
#   cmake -DPROGRAM=path -DNAME=name [-DSHOW=file] -P no_window.cmake
# (SHOW: a file for `--window FILE`.)
set(arguments)
if(DEFINED SHOW)
  set(arguments --window "${SHOW}")
endif()
# In the sanitizer build: the system's D-Bus library, which SDL starts, keeps
# a block to the end, which the leak check would take for the program's.
set(sanitizer "detect_leaks=0")
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(sanitizer "$ENV{ASAN_OPTIONS}:detect_leaks=0")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY DISPLAY=:65000
          SDL_VIDEODRIVER=x11 "ASAN_OPTIONS=${sanitizer}" ${PROGRAM}
          ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "${NAME} exited with ${status}, not 1:\n${out}${err}")
endif()
if(NOT err MATCHES "^${NAME}: cannot open a window: [^\n]+\n$")
  message(FATAL_ERROR "${NAME} said, on standard error:\n${err}")
endif()
