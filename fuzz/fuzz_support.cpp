/*
 * Gives fuzz targets files to hand to code that takes paths, and one way to stop on a broken rule.
 * Asking for a path makes the scratch directory on first use; its name stays in scratchRoot, which
 * later calls reuse and the exit handler reads. Failures go through require, which aborts, and
 * abort runs no exit handlers, so a failed run leaves its scratch files behind.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrick_fuzz {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Input files hold bytes, never text.
constexpr int binaryMode = O_BINARY;
constexpr const char* nullDevice = "NUL";
#else
constexpr int binaryMode = 0;
constexpr const char* nullDevice = "/dev/null";
#endif

#ifdef _WIN32
std::string makeScratchDirectory() {
  const fs::path base = fs::temp_directory_path();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("tavrick-fuzz-" + std::to_string(std::rand()) + "-" +
                std::to_string(attempt));
    std::error_code error;
    // False means either an error or a name already taken, and both move on to the next number. A
    // directory that already existed is therefore not adopted, nor later deleted.
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
  require(false, "cannot make a scratch directory");
  return "";
}
#else
std::string makeScratchDirectory() {
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error)
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
  std::string pattern = (base / "tavrick-fuzz-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern must be writable and afterwards holds the real
  // name.
  require(::mkdtemp(pattern.data()) != nullptr,
          "cannot make a scratch directory");
  return pattern;
}
#endif

std::string scratchRoot;

void removeScratch() {
  std::error_code ignored;
  if (!scratchRoot.empty()) fs::remove_all(scratchRoot, ignored);
}

}  // namespace

const std::string& scratchDirectory() {
  if (scratchRoot.empty()) {
    scratchRoot = makeScratchDirectory();
    // Registered once, because scratchRoot is no longer empty on later calls.
    std::atexit(removeScratch);
  }
  return scratchRoot;
}

std::string scratchPath(const std::string& name) {
  return scratchDirectory() + "/" + name;
}

void writeBytes(const std::string& path, const std::uint8_t* data,
                std::size_t size) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | binaryMode, 0644);
  require(fd >= 0, "cannot create an input file");
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. A size of 0
  // leaves an empty file.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    require(written > 0, "cannot write an input file");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

long long fileLength(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void silenceStandardOutput() {
  // Text still buffered must leave before the descriptor changes, or it would go to the null
  // device.
  std::fflush(stdout);
  const int fd = ::open(nullDevice, O_WRONLY);
  require(fd >= 0, "cannot open the null device");
  ::dup2(fd, ::fileno(stdout));
  ::close(fd);
}

}  // namespace tavrick_fuzz
