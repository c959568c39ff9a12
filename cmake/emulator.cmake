# The build's emulator (CMAKE_CROSSCOMPILING_EMULATOR: qemu-user for a
# cross build), for programs that the tests start themselves.

# The emulator's command as one string of words, for a script that parses it
# back with separate_arguments; empty for a native build.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " tavrick_emulator_words)

# Sets `out` to a command running the executable `target`: its file itself,
# or in a cross build a script beside it that runs it through the emulator,
# for callers that take one program name (on Windows, the file by a name
# that wine resolves).
function(tavrick_emulated_program out target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  # Under wine the tests start the programs themselves; wine shows the build
  # machine's root as drive Z:, which holds from any current drive.
  if(WIN32)
    set(${out} Z:$<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}-emulated)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" words)
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\nexec \"${words}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out} ${script} PARENT_SCOPE)
endfunction()
