// The file layer in a browser (emscripten), beside the POSIX one it builds
// on: what the browser's C library lacks or sets otherwise than a POSIX
// system, for files in the page's in-memory file system.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

// There is getentropy (over the page's crypto source) but no getrandom,
// which the file layer asks for the names of its temporary files.
extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned) {
  // getentropy serves at most 256 bytes a call.
  constexpr std::size_t most = 256;
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::size_t done = 0; done < length; done += most) {
    const std::size_t part = length - done < most ? length - done : most;
    if (getentropy(bytes + done, part) != 0) return -1;
  }
  return static_cast<ssize_t>(length);
}

namespace {

// The file mask starts as 0777 there, so every file made with a mode drawn
// from it would be unreadable even to the page: start with a system's usual
// 022 instead.
const bool usualFileMask = [] {
  ::umask(022);
  return true;
}();

}  // namespace
