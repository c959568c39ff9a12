# Fails naming every C or C++ source of the tree that clang-format would lay
# out otherwise. The tree's folders are listed, so a build folder or npm's
# packages inside the checkout are never read.
set(folders bench dos examples formats fuzz game image include manual modex
            present qub tavrick tests tools view web)
set(sources)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(FILTER found EXCLUDE REGEX "/node_modules/")
  list(APPEND sources ${found})
endforeach()
list(LENGTH sources count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} sources found under ${ROOT}")
endif()
set(unformatted)
foreach(source IN LISTS sources)
  execute_process(COMMAND ${FORMAT} --dry-run --Werror ${source}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    file(RELATIVE_PATH name ${ROOT} ${source})
    list(APPEND unformatted ${name})
  endif()
endforeach()
if(unformatted)
  list(JOIN unformatted "\n  " lines)
  message(FATAL_ERROR "not laid out as .clang-format says (clang-format -i):\n  ${lines}")
endif()
message(STATUS "${count} sources laid out as .clang-format says")
