// The waiting for a lock, the same on every platform; taking it once and
// letting it go are in filelock_posix.cpp and filelock_windows.cpp.
#include "filelock.h"

#include <algorithm>
#include <thread>

namespace qub {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waiting starts short, for the common case of a small archive's rewrite,
// and grows to this between attempts.
constexpr milliseconds longestPause{20};

}  // namespace

FileLock::FileLock(const std::string& target, milliseconds patience)
    : path_(lockFileName(target)) {
  const auto deadline = steady_clock::now() + patience;
  milliseconds pause{1};
  for (;;) {
    const attempt result = tryOnce();
    if (result != attempt::busy) return;
    const auto now = steady_clock::now();
    if (now >= deadline) {
      timedOut_ = true;
      return;
    }
    std::this_thread::sleep_for(
        std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, longestPause);
  }
}

}  // namespace qub
