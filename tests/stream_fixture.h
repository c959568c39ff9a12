// Sources that are not regular files, for the readers that take them: an
// anonymous pipe reachable by name, holding bytes and then its end, and a
// named pipe fed by a thread. POSIX only.
#ifndef TAVRICK_TESTS_STREAM_FIXTURE_H
#define TAVRICK_TESTS_STREAM_FIXTURE_H

#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>

namespace tavrick_test {

// A pipe that holds `bytes` and whose writing end is closed. Its name,
// /dev/fd/N, opens the same pipe, so rest() tells what a reader left in it.
class FilledPipe {
 public:
  explicit FilledPipe(const std::string& bytes) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe(ends), 0);
    readEnd_ = ends[0];
    // Far below the pipe's capacity: the write does not wait for a reader.
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
  }
  ~FilledPipe() { ::close(readEnd_); }
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;

  std::string name() const { return "/dev/fd/" + std::to_string(readEnd_); }

  // What the pipe still holds, read to its end.
  std::string rest() {
    std::string bytes;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(readEnd_, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }

 private:
  int readEnd_ = -1;
};

// A named pipe at `path` and a thread that opens it for writing (waiting
// for a reader), writes `bytes` in pieces of `piece` bytes and closes it. A
// reader that leaves early makes the writes fail, never the process die
// (SIGPIPE is blocked in the thread), and one that never comes does not keep
// the test waiting: going, the object opens the pipe itself to let the
// writer finish.
class FedFifo {
 public:
  FedFifo(const std::string& path, const std::string& bytes, std::size_t piece)
      : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([this, bytes, piece] {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t size = std::min(piece, bytes.size() - at);
        if (::write(fd, bytes.data() + at, size) != static_cast<ssize_t>(size))
          break;
      }
      ::close(fd);
    });
  }
  ~FedFifo() {
    const int unblock =
        ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (unblock >= 0) ::close(unblock);
  }
  FedFifo(const FedFifo&) = delete;
  FedFifo& operator=(const FedFifo&) = delete;

 private:
  std::string path_;
  std::thread writer_;
};

}  // namespace tavrick_test

#endif
#endif
