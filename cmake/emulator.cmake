# The build's emulator (CMAKE_CROSSCOMPILING_EMULATOR: qemu-user for a
# cross build), for programs that the tests start themselves.

# The emulator's command as one string of words, for a script that parses it
# back with separate_arguments; empty for a native build.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " tavrick_emulator_words)

# Sets `out` to a command running the executable `target`: its file itself,
# or in a cross build a script beside it that runs it through the emulator,
# for callers on the build machine that take one program name.
function(tavrick_emulated_program out target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
  set(${out} ${script} PARENT_SCOPE)
  get_property(written GLOBAL PROPERTY ${script})
  if(written)
    return()
  endif()
  set_property(GLOBAL PROPERTY ${script} TRUE)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" words)
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\nexec \"${words}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# Sets `out` to the name by which the test programs start `target`. Test
# programs for Windows run under wine and start the tools themselves, by a
# name on drive Z:, which wine makes the build machine's root and which holds
# from any current drive.
function(tavrick_test_program out target)
  if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} Z:$<TARGET_FILE:${target}> PARENT_SCOPE)
  else()
    tavrick_emulated_program(program ${target})
    set(${out} ${program} PARENT_SCOPE)
  endif()
endfunction()
