# Builds the page with the emscripten found on PATH (Debian's package puts
# emcc in /usr/bin and the rest under /usr/share/emscripten).
find_program(TAVRICK_EMCC emcc REQUIRED)
get_filename_component(tavrick_emcc_real "${TAVRICK_EMCC}" REALPATH)
get_filename_component(tavrick_emscripten_root "${tavrick_emcc_real}" DIRECTORY)
# Emscripten's platform file calls the target x86 for old projects' sake
# unless told otherwise; it is wasm32, whose float arithmetic is IEEE single
# and double already, so no x86-only options (SSE) may be chosen by the name.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include("${tavrick_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

# emcc runs its JavaScript optimiser with the node on PATH, which needs the
# acorn module. Debian's node-acorn puts it in Debian's node module folder;
# a node that is not Debian's own does not look there, so every link is run
# with NODE_PATH naming it.
set(TAVRICK_NODE_MODULES "/usr/share/nodejs" CACHE PATH
    "A folder holding the acorn module that emcc's optimiser needs")
set(CMAKE_CXX_LINKER_LAUNCHER
    "${CMAKE_COMMAND};-E;env;NODE_PATH=${TAVRICK_NODE_MODULES}")
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_CXX_LINKER_LAUNCHER}")
