# The tools that run at build time (tavrick and qar, for the archives that
# tavrick_add_archive makes) in a cross build that cannot run its own
# programs (no CMAKE_CROSSCOMPILING_EMULATOR): native ones, from
# TAVRICK_HOST_TOOLS (a native build folder of this tree) or, when that is
# empty, from a native build of this tree made first in host/. They stand
# under the tavrick::tavrick and tavrick::qar names the build uses.
set(TAVRICK_HOST_TOOLS "" CACHE PATH
    "A native build folder of this tree holding tavrick and qar, for a cross build without an emulator (empty: build one)")
set(tavrick_host_paths tavrick/tavrick tools/qar/qar)
# The Windows release carries the manual pages as HTML, rendered from the
# native build's pages, where pandoc and mandoc are there to make them.
find_program(TAVRICK_PANDOC pandoc)
find_program(TAVRICK_MANDOC mandoc)
set(tavrick_host_targets tavrick qar)
set(tavrick_host_pages)
if(WIN32 AND TAVRICK_PANDOC AND TAVRICK_MANDOC)
  list(APPEND tavrick_host_targets manual_pages)
  set(tavrick_host_pages tavrick.1 qar.1 tavrick-formats.5)
endif()
if(TAVRICK_HOST_TOOLS)
  set(tavrick_host_dir ${TAVRICK_HOST_TOOLS})
  add_custom_target(tavrick_host_tools)
else()
  include(ExternalProject)
  set(tavrick_host_dir ${CMAKE_BINARY_DIR}/host)
  list(TRANSFORM tavrick_host_paths PREPEND ${tavrick_host_dir}/
       OUTPUT_VARIABLE tavrick_host_files)
  # A plain native configuration: the environment's compiler, no toolchain.
  ExternalProject_Add(tavrick_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${tavrick_host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTAVRICK_BUILD_TESTS=OFF
               -DTAVRICK_BUILD_BENCH=OFF -DTAVRICK_INSTALL=OFF
               -DTAVRICK_WEB_PAGE=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${tavrick_host_targets}
    BUILD_BYPRODUCTS ${tavrick_host_files}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endif()
message(STATUS "Build-time tools: native ones from ${tavrick_host_dir} (a cross build without an emulator)")
foreach(tool tavrick qar)
  list(POP_FRONT tavrick_host_paths path)
  add_executable(tavrick::${tool} IMPORTED GLOBAL)
  set_target_properties(tavrick::${tool} PROPERTIES
                        IMPORTED_LOCATION ${tavrick_host_dir}/${path})
endforeach()

set(tavrick_html_pages)
foreach(page IN LISTS tavrick_host_pages)
  set(html ${CMAKE_BINARY_DIR}/manual-html/${page}.html)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual-html
    COMMAND ${TAVRICK_MANDOC} -Thtml ${tavrick_host_dir}/manual/${page} > ${html}
    DEPENDS tavrick_host_tools
    VERBATIM)
  list(APPEND tavrick_html_pages ${html})
endforeach()
if(tavrick_html_pages)
  add_custom_target(tavrick_manual_html ALL DEPENDS ${tavrick_html_pages})
  if(TAVRICK_INSTALL)
    install(FILES ${tavrick_html_pages} DESTINATION doc COMPONENT tools)
  endif()
endif()
