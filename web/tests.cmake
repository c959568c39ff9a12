# The page's tests in headless Chromium, driven by playwright-core from
# web/test (npm ci there; it downloads no browser) with the chromium found on
# PATH, each against a static server on 127.0.0.1 that it starts and stops.
option(TAVRICK_WEB_TESTS "Test the page in headless Chromium" ON)

set(TAVRICK_WEB_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/test)

# Appends to the list named `out_list` what the browser tests need and this
# machine lacks.
function(tavrick_find_web_tools out_list)
  set(lacking ${${out_list}})
  find_program(TAVRICK_NODE node)
  find_program(TAVRICK_CHROMIUM NAMES chromium chromium-browser)
  if(NOT TAVRICK_NODE)
    list(APPEND lacking "node")
  endif()
  if(NOT TAVRICK_CHROMIUM)
    list(APPEND lacking "chromium")
  endif()
  foreach(package playwright-core fast-png esbuild)
    if(NOT EXISTS ${TAVRICK_WEB_TEST_DIR}/node_modules/${package}/package.json)
      list(APPEND lacking "${package} (npm ci in web/test)")
    endif()
  endforeach()
  set(${out_list} ${lacking} PARENT_SCOPE)
endfunction()

# Registers the browser tests of the page built in `page_dir`, compared with
# the native tools of the build folder `tools_dir`. They carry the label
# "web"; CI counts them, so a run without them fails.
function(tavrick_web_tests page_dir tools_dir)
  set(missing)
  tavrick_find_web_tools(missing)
  if(missing)
    list(JOIN missing ", " missing_text)
    message(STATUS "Browser tests of the page skipped: needs ${missing_text}")
    return()
  endif()
  set(artefacts ${CMAKE_BINARY_DIR}/web-artefacts)
  set(environment
      TAVRICK_PAGE=${page_dir}
      TAVRICK_TOOLS=${tools_dir}
      TAVRICK_SOURCE=${PROJECT_SOURCE_DIR}
      TAVRICK_ARTEFACTS=${artefacts}
      CHROMIUM=${TAVRICK_CHROMIUM})
  foreach(test game_frames archive convert damaged palettes png_corpus)
    add_test(NAME web_${test}
             COMMAND ${TAVRICK_NODE} ${TAVRICK_WEB_TEST_DIR}/${test}.test.mjs)
    set_tests_properties(web_${test} PROPERTIES
      LABELS web
      ENVIRONMENT "${environment}"
      # One browser at a time: the machine has two cores.
      RESOURCE_LOCK chromium
      TIMEOUT 300)
  endforeach()
  add_custom_target(web-screenshot
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            ${TAVRICK_NODE} ${TAVRICK_WEB_TEST_DIR}/screenshot.mjs
            ${PROJECT_SOURCE_DIR}/docs/web-page.png
    USES_TERMINAL)
  add_custom_target(web-bench
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            ${TAVRICK_NODE} ${TAVRICK_WEB_TEST_DIR}/bench.mjs
    USES_TERMINAL)
endfunction()
