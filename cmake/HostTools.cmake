# Native tools for a build whose own programs cannot run here: this tree
# built once more, natively, in host/ (or taken from TAVRICK_HOST_TOOLS, a
# native build folder of this tree), as the target tavrick_host_tools.
set(TAVRICK_HOST_TOOLS "" CACHE PATH
    "A native build folder of this tree holding the native tools a cross or browser build runs (empty: build one)")

# tavrick_host_tools(<dir_variable> [TARGETS <target>...] [BYPRODUCTS <path>...])
# Sets <dir_variable> to the native build folder. TARGETS are the native
# targets to build (none: the whole default build); BYPRODUCTS the files in
# that folder, relative to it, that this build's rules depend on.
function(tavrick_host_tools dir_variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS;BYPRODUCTS")
  if(TAVRICK_HOST_TOOLS)
    set(${dir_variable} ${TAVRICK_HOST_TOOLS} PARENT_SCOPE)
    add_custom_target(tavrick_host_tools)
    return()
  endif()
  include(ExternalProject)
  set(dir ${CMAKE_BINARY_DIR}/host)
  set(build_command)
  if(arg_TARGETS)
    set(build_command BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
                                    --target ${arg_TARGETS})
  endif()
  list(TRANSFORM arg_BYPRODUCTS PREPEND ${dir}/)
  # A plain native configuration: the environment's compiler, no toolchain,
  # none of this tree's tests, benchmarks, installation or page.
  ExternalProject_Add(tavrick_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTAVRICK_BUILD_TESTS=OFF
               -DTAVRICK_BUILD_BENCH=OFF -DTAVRICK_INSTALL=OFF
               -DTAVRICK_WEB_PAGE=OFF
    ${build_command}
    BUILD_BYPRODUCTS ${arg_BYPRODUCTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  set(${dir_variable} ${dir} PARENT_SCOPE)
endfunction()

# The tools that run at build time (tavrick and qar, for the archives that
# tavrick_add_archive makes) in a cross build that cannot run its own
# programs (no CMAKE_CROSSCOMPILING_EMULATOR): native ones, under the
# tavrick::tavrick and tavrick::qar names the build uses.
function(tavrick_use_host_tools)
  set(paths tavrick/tavrick tools/qar/qar)
  # The Windows release carries the manual pages as HTML, rendered from the
  # native build's pages, where pandoc and mandoc are there to make them.
  find_program(TAVRICK_PANDOC pandoc)
  find_program(TAVRICK_MANDOC mandoc)
  set(targets tavrick qar)
  set(pages)
  if(WIN32 AND TAVRICK_PANDOC AND TAVRICK_MANDOC)
    list(APPEND targets manual_pages)
    set(pages tavrick.1 qar.1 tavrick-formats.5)
  endif()
  tavrick_host_tools(host_dir TARGETS ${targets} BYPRODUCTS ${paths})
  message(STATUS "Build-time tools: native ones from ${host_dir} (a cross build without an emulator)")
  foreach(tool tavrick qar)
    list(POP_FRONT paths path)
    add_executable(tavrick::${tool} IMPORTED GLOBAL)
    set_target_properties(tavrick::${tool} PROPERTIES
                          IMPORTED_LOCATION ${host_dir}/${path})
  endforeach()

  set(html_pages)
  foreach(page IN LISTS pages)
    set(html ${CMAKE_BINARY_DIR}/manual-html/${page}.html)
    add_custom_command(OUTPUT ${html}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual-html
      COMMAND ${TAVRICK_MANDOC} -Thtml ${host_dir}/manual/${page} > ${html}
      DEPENDS tavrick_host_tools
      VERBATIM)
    list(APPEND html_pages ${html})
  endforeach()
  if(html_pages)
    add_custom_target(tavrick_manual_html ALL DEPENDS ${html_pages})
    if(TAVRICK_INSTALL)
      install(FILES ${html_pages} DESTINATION doc COMPONENT tools)
    endif()
  endif()
endfunction()
