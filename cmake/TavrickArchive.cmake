# tavrick_add_archive(<target> ARCHIVE <file.qar>
#                     [PICTURES <picture>...]
#                     [ALL])
#
# Converts pictures into sprites at build time and keeps them, with their
# palettes, in one archive: the target <target> builds <file.qar> (relative
# names are taken from the current binary folder, pictures from the current
# source folder) whenever a picture or the converter changes. Each picture
# gives a member NAME.qub and NAME.qpl, NAME being its file name without the
# last three characters, as the converter names its outputs. The archive is
# made afresh in a staging folder and put in place only when every step
# succeeded, so a failed build never leaves a partial archive behind.
#
# The converter and qar come from the tavrick::tavrick and tavrick::qar
# targets: those of an add_subdirectory build, or those find_package(tavrick)
# imports. In a cross build they run through CMAKE_CROSSCOMPILING_EMULATOR.
function(tavrick_add_archive target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "ARCHIVE" "PICTURES")
  if(NOT arg_ARCHIVE)
    message(FATAL_ERROR "tavrick_add_archive(${target}): ARCHIVE is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
            "tavrick_add_archive(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PICTURES)
    message(FATAL_ERROR "tavrick_add_archive(${target}): no PICTURES given")
  endif()
  foreach(tool tavrick qar)
    if(NOT TARGET tavrick::${tool})
      message(FATAL_ERROR "tavrick_add_archive(${target}): no tavrick::${tool} "
                          "target; use find_package(tavrick) or add_subdirectory first")
    endif()
  endforeach()

  cmake_path(ABSOLUTE_PATH arg_ARCHIVE BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
             NORMALIZE OUTPUT_VARIABLE archive)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}.stage)
  set(converter ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tavrick::tavrick>)
  set(qar ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tavrick::qar>)

  set(pictures)
  set(commands)
  set(members)
  foreach(picture IN LISTS arg_PICTURES)
    cmake_path(ABSOLUTE_PATH picture BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               NORMALIZE)
    cmake_path(GET picture FILENAME file)
    string(LENGTH "${file}" length)
    math(EXPR kept "${length} - 3")
    string(SUBSTRING "${file}" 0 ${kept} base)
    list(APPEND pictures ${picture})
    list(APPEND members ${base}qub ${base}qpl)
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E copy ${picture} ${stage}/${file}
         COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${converter} ${file})
  endforeach()

  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${qar} add archive.qar ${members}
    COMMAND ${CMAKE_COMMAND} -E rename ${stage}/archive.qar ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    DEPENDS ${pictures} tavrick::tavrick tavrick::qar
    COMMENT "Making archive ${arg_ARCHIVE}"
    VERBATIM)
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${archive})
endfunction()
