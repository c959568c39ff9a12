# GoogleTest built with this project from the sources that Debian's
# libgtest-dev ships, for a build whose target has no GoogleTest installed
# (a cross build). find_package(GTest) takes this file when GTest_DIR names
# its folder.
if(NOT TARGET GTest::gtest)
  set(TAVRICK_GTEST_SOURCE_DIR /usr/src/googletest
      CACHE PATH "GoogleTest sources to build for the target")
  set(BUILD_GMOCK OFF CACHE BOOL "Builds the googlemock subproject")
  set(INSTALL_GTEST OFF CACHE BOOL "Enable installation of googletest")
  add_subdirectory(${TAVRICK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
