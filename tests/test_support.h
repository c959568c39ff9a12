// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, and running a program as a process.
#ifndef TAVRICK_TESTS_TEST_SUPPORT_H
#define TAVRICK_TESTS_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace tavrick_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // The names in the directory (not recursive), sorted.
  std::vector<std::string> entries() const;

 private:
  std::string root_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
  long maxResidentKilobytes = 0;  // the largest resident set it had
};

// A user to run something as. Tests of write protection run as a user that
// the protection binds: root may write any file.
struct Identity {
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;  // supplementary groups
  bool change = false;           // false: stay who the test is
};

// "nobody" (65534) when the tests run as root, else the test's own user.
Identity unprivileged();
// True when a child process can become `who` (a container may forbid it).
bool canBecome(const Identity& who);
// True when `who` can become itself and run `program`: a build folder others
// may not enter keeps "nobody" from the tools under test.
bool canRunAs(const Identity& who, const std::string& program);
// Runs `body` in a child process as `who` and returns its result as the
// child's exit status (0 to 255); -1 when the child could not become `who`
// or did not exit.
int runAs(const Identity& who, const std::function<int()>& body);

// Runs `argv` (argv[0] is the program's path) in directory `cwd` with no
// standard input, capturing standard output and standard error. A
// `fileSizeLimit` of 0 or more caps the size of every file the program
// writes (RLIMIT_FSIZE, with SIGXFSZ ignored so the write fails instead).
// With `who`, the program runs as that user.
RunResult run(const std::vector<std::string>& argv, const std::string& cwd,
              long long fileSizeLimit = -1, const Identity* who = nullptr);

// The child's exit status or -(signal) when a signal ended it, from a
// waitpid() status.
int exitOrSignal(int status);

// Starts `argv` in directory `cwd` with every standard stream on /dev/null
// and returns its process id, for a test that waits for it or kills it.
int startQuietly(const std::vector<std::string>& argv, const std::string& cwd);

#ifdef _WIN32
// startQuietly on Windows, giving the process's handle (the caller closes
// it), so that a child that ends at once is still there to be waited for.
void* startQuietlyKeepingHandle(const std::vector<std::string>& argv,
                                const std::string& cwd);
#endif

// How many times longer than natively things take here: the build's
// emulator (valgrind, qemu or wine) runs every program of the tests. Fixed
// waits and deadlines of tests are multiplied by it. TAVRICK_TEST_SLOWDOWN
// in the environment sets it.
int slowdown();

}  // namespace tavrick_test

#endif
