#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavrick_test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern =
      (fs::temp_directory_path() / "tavrick-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  root_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::string& path) { return fs::exists(path); }

namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Exit status of a child that could not become the user asked for.
constexpr int cannotBecome = 124;

bool become(const Identity& who) {
  if (!who.change) return true;
  std::vector<gid_t> groups(who.groups.begin(), who.groups.end());
  return ::setgroups(groups.size(), groups.data()) == 0 &&
         ::setgid(who.gid) == 0 && ::setuid(who.uid) == 0;
}

// Runs in the forked child: streams, directory, user and limits, then the
// program.
[[noreturn]] void execInChild(const std::vector<std::string>& argv,
                              const std::string& cwd, int inFd, int outFd,
                              int errFd, long long fileSizeLimit,
                              const Identity* who = nullptr) {
  ::dup2(inFd, 0);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  if (who != nullptr && !become(*who)) ::_exit(cannotBecome);
  if (fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                       static_cast<rlim_t>(fileSizeLimit)};
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

int startQuietly(const std::vector<std::string>& argv, const std::string& cwd) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int nullFd = ::open("/dev/null", O_RDWR);
    execInChild(argv, cwd, nullFd, nullFd, nullFd, -1);
  }
  return child;
}

Identity unprivileged() {
  Identity who;
  if (::geteuid() != 0) return who;
  constexpr unsigned nobody = 65534;
  who.uid = who.gid = nobody;
  who.change = true;
  return who;
}

int exitOrSignal(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

int runAs(const Identity& who, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!become(who)) ::_exit(cannotBecome);
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const int result = exitOrSignal(status);
  return result == cannotBecome || result < 0 ? -1 : result;
}

bool canBecome(const Identity& who) {
  return runAs(who, [] { return 0; }) == 0;
}

RunResult run(const std::vector<std::string>& argv, const std::string& cwd,
              long long fileSizeLimit, const Identity* who) {
  // Output goes to files rather than pipes, so a chatty program cannot
  // block on a full pipe while we wait for it.
  char outName[] = "/tmp/tavrick-out-XXXXXX";
  char errName[] = "/tmp/tavrick-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(outName);
  ::unlink(errName);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int nullFd = ::open("/dev/null", O_RDONLY);
    execInChild(argv, cwd, nullFd, outFd, errFd, fileSizeLimit, who);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxResidentKilobytes = usage.ru_maxrss;
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  result.out = drain(outFd);
  result.err = drain(errFd);
  return result;
}

}  // namespace tavrick_test
