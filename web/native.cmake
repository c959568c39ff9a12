# In a native build: the page as a sub-build with emscripten, using this
# build's tavrick, qar and tavrick-game, and its tests in headless Chromium
# beside the others. Everything it needs or none of it: one message says
# what is missing.
option(TAVRICK_WEB_PAGE
       "Also build the browser page with emscripten and test it in headless Chromium"
       ${PROJECT_IS_TOP_LEVEL})
if(NOT TAVRICK_WEB_PAGE)
  return()
endif()

set(web_missing)
if(NOT TAVRICK_BUILD_TESTS)
  set(web_missing "the tests (TAVRICK_BUILD_TESTS is off)")
elseif(TAVRICK_SANITIZE OR TAVRICK_BUILD_FUZZ OR CMAKE_CROSSCOMPILING
       OR CMAKE_CROSSCOMPILING_EMULATOR)
  # The page is built and tested once, in the plain optimised build.
  set(web_missing "a plain native build (this one is instrumented, emulated or cross)")
else()
  tavrick_find_web_tools(web_missing)
  find_program(TAVRICK_EMCC emcc)
  if(NOT TAVRICK_EMCC)
    list(APPEND web_missing "emscripten's emcc")
  endif()
  if(NOT TARGET qubview)
    list(APPEND web_missing "libpng (qubview draws the tests' references)")
  endif()
  if(web_missing)
    list(APPEND web_missing "all of which scripts/install-test-tools.sh installs")
  endif()
endif()
if(web_missing)
  list(JOIN web_missing ", " web_missing_text)
  message(STATUS "Web page and its browser tests skipped: needs ${web_missing_text}")
  return()
endif()

include(ExternalProject)
set(web_page_dir ${CMAKE_BINARY_DIR}/web-page)
# The tools the page's archive and the tests' references come from.
set(web_page_tools)
foreach(tool tavrick qar qubview tavrick-game game_art)
  if(TARGET ${tool})
    list(APPEND web_page_tools ${tool})
  endif()
endforeach()
ExternalProject_Add(web_page
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${web_page_dir}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/emscripten.cmake
             -DCMAKE_BUILD_TYPE=Release -DTAVRICK_BUILD_TESTS=OFF
             -DTAVRICK_BUILD_BENCH=OFF -DTAVRICK_INSTALL=OFF
             -DTAVRICK_WERROR=${TAVRICK_WERROR}
             -DTAVRICK_HOST_TOOLS=${CMAKE_BINARY_DIR} -DTAVRICK_WEB_TESTS=OFF
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS ${web_page_tools})
tavrick_web_tests(${web_page_dir} ${CMAKE_BINARY_DIR})
