# The packages: `cpack -G DEB` in a build configured for /usr (preset
# package) makes the four Debian packages, split as Debian splits a library
# and its programs; `cpack -G TGZ` makes a relocatable release archive of the
# same install tree.
#   tavrick        the tools, their manual pages and bash completion (component tools)
#   libtavrickN    the shared library, N its soname's version (component lib)
#   libtavrick-dev headers, static libraries, CMake and pkg-config files (dev)
#   tavrick-game   the example game and its art (game)
set(tavrick_lib_package libtavrick${PROJECT_VERSION_MAJOR})
set(tavrick_packages tools tavrick lib ${tavrick_lib_package}
                     dev libtavrick-dev game tavrick-game)

if(NOT WIN32)
  # Each package carries the licence as its copyright file and the release
  # notes as its changelog, compressed as Debian keeps them (gzip -n: the same
  # bytes on every build).
  string(TIMESTAMP tavrick_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
                 ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
  execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
                  RESULT_VARIABLE tavrick_gzip_result)
  if(NOT tavrick_gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the package changelog")
  endif()
  while(tavrick_packages)
    list(POP_FRONT tavrick_packages component package)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            RENAME copyright COMPONENT ${component})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
  endwhile()
  # The library package's ldconfig trigger.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/triggers
                 ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers COPYONLY)
endif()

set(CPACK_PACKAGE_NAME tavrick)
set(CPACK_PACKAGE_VENDOR "The tavrick developers")
set(CPACK_PACKAGE_CONTACT "The tavrick developers <tavrick-devel@lists.tavrick.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each Debian package's summary is the first line of its own description
# below; CPack puts a project-wide summary in front of those unless it is
# CPack's default one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL tools lib dev game)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_FILE_NAME
    "tavrick-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tavrick)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${tavrick_lib_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtavrick-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${tavrick_lib_package} (= ${PROJECT_VERSION}), tavrick (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_GAME_PACKAGE_NAME tavrick-game)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)

set(CPACK_DEBIAN_TOOLS_DESCRIPTION
   "PCX and PNG to planar Mode X sprite and palette converter
tavrick turns 256-colour pictures into the planar sprite files (.qub) and
palette files (.qpl) that Mode X games load; qar packs them into .qar
archives, and qubview draws sprite files as PNG pictures or in a window.")
set(CPACK_DEBIAN_LIB_DESCRIPTION
   "Mode X sprite, palette and archive library
The shared library of tavrick: sprites with collision maps, hit tests and
zoom, palettes, .qar archives, and a software model of the unchained VGA
that they are drawn through.")
set(CPACK_DEBIAN_DEV_DESCRIPTION
   "Mode X sprite, palette and archive library (development files)
Headers, static libraries, the CMake package and pkg-config files of the
tavrick library, and the file formats' manual page.")
set(CPACK_DEBIAN_GAME_DESCRIPTION
   "Example Mode X game of the tavrick library
A small shooter whose sprites and palette are tavrick's files, drawn through
the library's software Mode X kit in a window.")

# The Windows release: one zip of the tools, their manual pages as HTML
# (rendered from a native build's pages), the licence and a README that says
# what this build lacks.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL tools)
  set(CPACK_PACKAGE_FILE_NAME "tavrick-${PROJECT_VERSION}-windows-x86_64")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
          COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows/README.txt DESTINATION .
          COMPONENT tools)
endif()
include(CPack)
