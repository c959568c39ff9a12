# Composes a manual page: the .TH line and NAME from the arguments, the other
# sections from a docs/ Markdown page turned into roff by pandoc (BODY), and
# the OPTIONS section from the tool's own option table (OPTIONS, the output
# of TOOL --generate man; none for a page without a tool). The Markdown
# page's own Options section, when it has one, gives way to the table's; the
# text before its first section opens the DESCRIPTION.
#   cmake -DNAME=tavrick -DSECTION=1 -DSUMMARY=... -DVERSION=... -DBODY=...
#         [-DOPTIONS=...] -DOUT=... -P ManPage.cmake
cmake_policy(VERSION 3.25)
foreach(var NAME SECTION SUMMARY VERSION BODY OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
  endif()
endforeach()

file(STRINGS ${BODY} body_lines ENCODING UTF-8)
set(options "")
if(OPTIONS)
  file(READ ${OPTIONS} options)
endif()

# The sections in order: their headings in `headings`, each one's roff in
# section_<i>. The text before the first heading is section_0.
set(headings "")
set(index 0)
set(section_0 "")
set(after_heading OFF)
foreach(line IN LISTS body_lines)
  # pandoc's verbatim font V is its own; man pages know bold and roman.
  string(REPLACE "\\f[V]" "\\f[B]" line "${line}")
  string(REPLACE "\\f[C]" "\\f[R]" line "${line}")
  if(line MATCHES "^\\.SH (.*)$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(REPLACE "\"" "" heading "${heading}")
    # The escapes pandoc writes keep their lower-case names.
    foreach(escape aq dq em en lq rq oq cq rs)
      string(TOUPPER "${escape}" upper)
      string(REPLACE "\\[${upper}]" "\\[${escape}]" heading "${heading}")
    endforeach()
    string(REPLACE "\\F[" "\\f[" heading "${heading}")
    list(APPEND headings "${heading}")
    math(EXPR index "${index} + 1")
    set(section_${index} "")
    set(after_heading ON)
    continue()
  endif()
  if(line MATCHES "^\\.SS ")
    set(after_heading ON)
    string(APPEND section_${index} "${line}\n")
    continue()
  endif()
  # A paragraph break right after a heading is one mandoc skips.
  if(after_heading AND line STREQUAL ".PP")
    set(after_heading OFF)
    continue()
  endif()
  set(after_heading OFF)
  string(APPEND section_${index} "${line}\n")
endforeach()

set(page "")
set(intro "${section_0}")
string(REGEX REPLACE "^\\.PP\n" "" intro "${intro}")
set(options_placed OFF)
set(i 0)
foreach(heading IN LISTS headings)
  math(EXPR i "${i} + 1")
  if(heading STREQUAL "OPTIONS" AND options)
    string(APPEND page "${options}")
    set(options_placed ON)
    continue()
  endif()
  # Without an Options section of their own, the options follow the
  # synopsis and the description.
  if(options AND NOT options_placed AND NOT heading MATCHES "^(SYNOPSIS|DESCRIPTION)$")
    if(intro)
      string(APPEND page ".SH DESCRIPTION\n${intro}")
      set(intro "")
    endif()
    string(APPEND page "${options}")
    set(options_placed ON)
  endif()
  if(heading STREQUAL "DESCRIPTION" AND intro)
    string(APPEND page ".SH DESCRIPTION\n${intro}.PP\n${section_${i}}")
    set(intro "")
    continue()
  endif()
  if(intro AND NOT heading STREQUAL "SYNOPSIS")
    string(APPEND page ".SH DESCRIPTION\n${intro}")
    set(intro "")
  endif()
  string(APPEND page ".SH ${heading}\n${section_${i}}")
endforeach()
if(intro)
  string(APPEND page ".SH DESCRIPTION\n${intro}")
endif()
if(options AND NOT options_placed)
  string(APPEND page "${options}")
endif()

string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name_roff "${NAME}")
# The date of the build, or SOURCE_DATE_EPOCH's for a reproducible one.
string(TIMESTAMP date "%Y-%m-%d" UTC)
file(WRITE ${OUT}
  "'\\\" t\n"
  ".TH \"${title}\" \"${SECTION}\" \"${date}\" \"tavrick ${VERSION}\" \"tavrick\"\n"
  ".SH NAME\n${name_roff} \\- ${SUMMARY}\n${page}")
