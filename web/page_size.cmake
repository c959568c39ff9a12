# Writes and prints the size of what a browser loads for the page's code:
# page.js + page.wasm + png.js (the PNG decoder), against its 400,000-byte
# target. Run by the build after those files are made:
#   cmake -DPAGE_DIR=DIR -P page_size.cmake
set(target_bytes 400000)
set(total 0)
set(parts)
foreach(file page.js page.wasm png.js)
  file(SIZE ${PAGE_DIR}/${file} bytes)
  math(EXPR total "${total} + ${bytes}")
  list(APPEND parts "${file} ${bytes}")
endforeach()
list(JOIN parts " + " sum)
set(line "web-size: ${sum} = ${total} bytes; target ${target_bytes}")
file(WRITE ${PAGE_DIR}/page-size.txt "${line}\n")
message(STATUS "${line}")
