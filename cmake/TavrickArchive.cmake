# tavrick_add_archive(<target> ARCHIVE <file.qar>
#                     [PALETTE <palette file> [NEAREST] | SHARED_PALETTE <name.qpl>]
#                     [PICTURES <picture>...]
#                     [FRAMES <sheet> <W>x<H> ...]
#                     [OPTIONS <converter option>...]
#                     [ALL])
#
# Converts pictures (PCX or PNG) into sprites at build time and keeps them in
# one archive: the target <target> builds <file.qar> (a relative name is taken
# from the current binary folder, pictures and palettes from the current
# source folder) whenever a picture, the palette or the converter changes.
#
# - PICTURES: each picture gives the member NAME.qub, NAME being its file
#   name less its last three characters.
# - FRAMES: each sheet is cut into frames of the size that follows it,
#   members SHEET-0.qub, SHEET-1.qub, ... (SHEET: its name less the
#   extension).
# - Palettes: without PALETTE or SHARED_PALETTE each picture keeps its own
#   palette, the member NAME.qpl beside its sprite. PALETTE maps every
#   picture onto that palette file (any format the converter reads; NEAREST
#   lets colours it lacks take the nearest entry) and stores it as the
#   member of its name with the extension .qpl. SHARED_PALETTE builds one
#   palette from all pictures and sheets and stores it as the member named.
# - OPTIONS are passed to every conversion (for example --transparent corner
#   or --alpha-threshold 128).
#
# The archive is made afresh in a staging folder and put in place only when
# every step succeeded, so a failed build leaves no partial archive behind.
# A step that fails ends the build with the tool's own message, after the
# line that names the step.
# The converter and qar come from the tavrick::tavrick and tavrick::qar
# targets: those of an add_subdirectory build, or those find_package(tavrick)
# imports. In a cross build they run through CMAKE_CROSSCOMPILING_EMULATOR.
# Run as a script (cmake [-DTAVRICK_STEP_EMULATOR=WORDS] -P this file --
# --tavrick-archive-step COMMAND...), it runs one step of an archive's build:
# the command's standard error is shown as it comes and, when the command
# fails, repeated after the failure with its exit status, so the tool's own
# words end the build log. The emulator of a cross build comes as one string
# of words in a -D value: cmake would take an emulator's own options (qemu's
# -L) for its own if they stood among the script's arguments.
if(CMAKE_SCRIPT_MODE_FILE)
  set(step_command)
  set(step_found OFF)
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE 1 ${last})
    if(step_found)
      list(APPEND step_command "${CMAKE_ARGV${i}}")
    elseif("${CMAKE_ARGV${i}}" STREQUAL "--tavrick-archive-step")
      set(step_found ON)
    endif()
  endforeach()
  if(step_found)
    separate_arguments(step_emulator UNIX_COMMAND "${TAVRICK_STEP_EMULATOR}")
    list(PREPEND step_command ${step_emulator})
    execute_process(COMMAND ${step_command} RESULT_VARIABLE result
                    ERROR_VARIABLE message ECHO_ERROR_VARIABLE)
    if(NOT result EQUAL 0)
      list(JOIN step_command " " line)
      message(FATAL_ERROR "tavrick_add_archive: step failed (exit status "
                          "${result}): ${line}\n${message}")
    endif()
    return()
  endif()
endif()

function(tavrick_add_archive target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL;NEAREST"
                        "ARCHIVE;PALETTE;SHARED_PALETTE"
                        "PICTURES;FRAMES;OPTIONS")
  set(where "tavrick_add_archive(${target})")
  if(NOT arg_ARCHIVE)
    message(FATAL_ERROR "${where}: ARCHIVE is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PICTURES AND NOT arg_FRAMES)
    message(FATAL_ERROR "${where}: no PICTURES or FRAMES given")
  endif()
  if(arg_PALETTE AND arg_SHARED_PALETTE)
    message(FATAL_ERROR "${where}: PALETTE and SHARED_PALETTE exclude each other")
  endif()
  if(arg_NEAREST AND NOT arg_PALETTE)
    message(FATAL_ERROR "${where}: NEAREST needs PALETTE")
  endif()
  list(LENGTH arg_FRAMES frame_words)
  math(EXPR odd "${frame_words} % 2")
  if(odd)
    message(FATAL_ERROR "${where}: FRAMES takes pairs of a sheet and a size")
  endif()
  foreach(tool tavrick qar)
    if(NOT TARGET tavrick::${tool})
      message(FATAL_ERROR "${where}: no tavrick::${tool} target; use "
                          "find_package(tavrick) or add_subdirectory first")
    endif()
  endforeach()

  cmake_path(ABSOLUTE_PATH arg_ARCHIVE BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
             NORMALIZE OUTPUT_VARIABLE archive)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}.stage)
  set(staged ${stage}/archive.qar)
  # This file runs the steps (above).
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator_words)
  set(step ${CMAKE_COMMAND} "-DTAVRICK_STEP_EMULATOR=${emulator_words}"
           -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE} -- --tavrick-archive-step)
  set(converter ${step} $<TARGET_FILE:tavrick::tavrick>)
  set(qar ${step} $<TARGET_FILE:tavrick::qar>)

  set(pictures)
  foreach(picture IN LISTS arg_PICTURES)
    cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               NORMALIZE)
    list(APPEND pictures ${picture})
  endforeach()
  set(sheets)
  set(sizes)
  set(index 0)
  while(index LESS frame_words)
    list(GET arg_FRAMES ${index} sheet)
    math(EXPR index "${index} + 1")
    list(GET arg_FRAMES ${index} size)
    math(EXPR index "${index} + 1")
    cmake_path(ABSOLUTE_PATH sheet BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               NORMALIZE)
    list(APPEND sheets ${sheet})
    list(APPEND sizes ${size})
  endwhile()

  # Two pictures of one file name (in any letter case) in different folders
  # would give one member name: refused here, naming both, rather than by a
  # conversion step at build time.
  set(seen_names)
  set(seen_files)
  foreach(file IN LISTS pictures sheets)
    cmake_path(GET file FILENAME name)
    string(TOLOWER "${name}" name)
    list(FIND seen_names "${name}" earlier)
    if(earlier GREATER_EQUAL 0)
      list(GET seen_files ${earlier} other)
      if(NOT other STREQUAL file)
        message(FATAL_ERROR "${where}: ${other} and ${file} would give the "
                            "same member names; rename one of them")
      endif()
    endif()
    list(APPEND seen_names "${name}")
    list(APPEND seen_files "${file}")
  endforeach()

  # The palette every conversion maps onto, and the member that keeps it.
  set(commands)
  set(mapping)
  set(palette_member)
  set(depends ${pictures} ${sheets})
  if(arg_PALETTE)
    cmake_path(ABSOLUTE_PATH arg_PALETTE BASE_DIRECTORY
               ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE palette)
    cmake_path(GET palette STEM LAST_ONLY stem)
    set(palette_member ${stem}.qpl)
    list(APPEND depends ${palette})
    list(APPEND commands COMMAND ${converter} --convert-palette ${palette}
                                 ${stage}/${palette_member})
    set(mapping --palette ${palette})
    if(arg_NEAREST)
      list(APPEND mapping --nearest)
    endif()
  elseif(arg_SHARED_PALETTE)
    # The palette is built by a run over every picture and sheet once, whose
    # sprites are thrown away.
    set(palette_member ${arg_SHARED_PALETTE})
    set(every_picture ${pictures} ${sheets})
    list(REMOVE_DUPLICATES every_picture)
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/scratch
         COMMAND ${converter} ${arg_OPTIONS} --shared-palette
                 ${stage}/${palette_member} --output-dir ${stage}/scratch
                 ${every_picture})
    set(mapping --palette ${stage}/${palette_member})
  endif()

  if(pictures)
    list(APPEND commands COMMAND ${converter} ${arg_OPTIONS} ${mapping}
                                 --archive ${staged} ${pictures})
  endif()
  foreach(sheet size IN ZIP_LISTS sheets sizes)
    list(APPEND commands COMMAND ${converter} ${arg_OPTIONS} ${mapping}
                                 --frames ${size} --archive ${staged} ${sheet})
  endforeach()
  if(palette_member)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${qar} add
                                 archive.qar ${palette_member})
  endif()

  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E rename ${staged} ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    DEPENDS ${depends} tavrick::tavrick tavrick::qar
    COMMENT "Making archive ${arg_ARCHIVE}"
    VERBATIM)
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${archive})
  # Native tools of a cross build without an emulator are built first.
  if(TARGET tavrick_host_tools)
    add_dependencies(${target} tavrick_host_tools)
  endif()
endfunction()
