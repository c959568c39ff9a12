# Installs the build tree into a scratch prefix, then builds and runs the
# consumer project against it twice: through find_package, and through
# pkg-config. Last it builds the consumer with tavrick's sources as a
# subdirectory of its own, with the tools beside it. A cross build passes its
# TOOLCHAIN file, the EMULATOR command that runs the programs built and
# their file names' suffix EXE; LINK_FLAGS are the build's own for programs.
# With IMAGE set (the build has the PNG page writer) every consumer also
# links tavrick::image and saves a page as a PNG; TARGET_DEPS is where a
# cross build finds libpng for its target.
foreach(var BUILD_DIR SOURCE_DIR TAVRICK_SOURCE_DIR SCRATCH CXX GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(configure_options -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DTAVRICK_PICTURES=${TAVRICK_SOURCE_DIR}/examples)
# The tools run at build time, through the emulator in a cross build. The
# emulator is a command with arguments, a list: an initial cache file keeps
# it whole where a -D option would be split at its semicolons.
if(EMULATOR)
  file(WRITE ${SCRATCH}/emulator.cmake
       "set(CMAKE_CROSSCOMPILING_EMULATOR \"${emulator}\" CACHE STRING \"\")\n")
  list(APPEND configure_options -C ${SCRATCH}/emulator.cmake)
endif()
if(TOOLCHAIN)
  list(APPEND configure_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

if(TARGET_DEPS)
  list(APPEND configure_options -DTAVRICK_TARGET_DEPS=${TARGET_DEPS})
endif()
if(IMAGE)
  list(APPEND configure_options -DCONSUMER_NEEDS_IMAGE=ON)
endif()

# The consumer's argument: where a consumer with the page writer saves a
# page.
function(run_consumer program)
  run(${emulator} ${program} ${program}.png)
  if(NOT last_output MATCHES "consumer ok")
    message(FATAL_ERROR "${program} printed: ${last_output}")
  endif()
endfunction()

# A cross build looks for packages in the target's root only; there the
# package's folder is named directly.
set(package_options -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  file(GLOB_RECURSE config_files ${prefix}/*/tavrickConfig.cmake)
  list(GET config_files 0 config_file)
  get_filename_component(config_dir ${config_file} DIRECTORY)
  set(package_options -Dtavrick_DIR=${config_dir})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build ${configure_options}
    ${package_options})
run(${CMAKE_COMMAND} --build ${SCRATCH}/build)
run_consumer(${SCRATCH}/build/consumer${EXE})

find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/*/tavrick.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
# A cross build's pkg-config would give the host's libpng: there the
# pkg-config consumer takes the core only.
set(pc_package tavrick)
set(pc_defines)
if(IMAGE AND NOT TOOLCHAIN)
  set(pc_package tavrick-image)
  set(pc_defines -DCONSUMER_WITH_IMAGE)
endif()
run(${PKG_CONFIG} --cflags --libs ${pc_package})
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
# The package asks for no language level of its own; the consumer picks one
# the headers accept.
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
# It reads the archives the find_package build made.
run(${CXX} -std=c++20 ${pc_defines} "-DCONSUMER_ARCHIVE=\"${SCRATCH}/build/art.qar\""
    "-DCONSUMER_SHEET=\"${SCRATCH}/build/sheet.qar\""
    ${SOURCE_DIR}/consumer.cpp ${flags} ${link_flags}
    -o ${SCRATCH}/consumer-pc${EXE})
# Where the build made the shared library, pkg-config's -ltavrick takes it.
set(ENV{LD_LIBRARY_PATH} ${pc_dir}/..)
run_consumer(${SCRATCH}/consumer-pc${EXE})
unset(ENV{LD_LIBRARY_PATH})

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/subdir ${configure_options}
    -DTAVRICK_SUBDIR=${TAVRICK_SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${SCRATCH}/subdir --parallel 4 --target consumer tavrick qar)
run_consumer(${SCRATCH}/subdir/consumer${EXE})
run(${emulator} ${SCRATCH}/subdir/tavrick/tavrick/tavrick${EXE})
if(NOT last_output MATCHES "tavrick")
  message(FATAL_ERROR "tavrick in a subdirectory build printed: ${last_output}")
endif()
message(STATUS "find_package, pkg-config and add_subdirectory consumers built and ran")
