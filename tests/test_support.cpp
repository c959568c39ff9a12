/*
 * Gives tests scratch directories, whole-file reads and writes, a time factor, and ways to run
 * other programs or act as another user. The process code exists twice, once for Windows and once
 * for POSIX, largely behind the same functions. On both, run() starts a child with its output sent
 * to temporary files, waits for it to end, then rewinds those files and collects them through
 * drain(). A change of user happens on POSIX only and in a forked child, so the test process keeps
 * its own identity; canBecome() and canRunAs() tell beforehand whether it would work.
 */
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tavrick_test {

namespace fs = std::filesystem;

#ifdef _WIN32
ScratchDir::ScratchDir() {
  // Static, so it is seeded once and later directories in the same process draw fresh numbers.
  static std::mt19937_64 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = fs::temp_directory_path() /
                          ("tavrick-test-" + std::to_string(generator()));
    std::error_code error;
    // True only when this call made the directory. A name already taken gives false, so two tests
    // never share one; other errors also give false and use up an attempt.
    if (fs::create_directory(path, error)) {
      root_ = path.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}
#else
ScratchDir::ScratchDir() {
  std::string pattern =
      (fs::temp_directory_path() / "tavrick-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  root_ = pattern;
}
#endif

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do. A
  // directory that cannot be removed is left behind.
  fs::remove_all(root_, ignored);
}

// Bare names of the top level only; subdirectories are listed but not entered. The iterator's
// order is unspecified, so sorting lets tests compare against a fixed list.
std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line endings as given on Windows, so the bytes on disk match the string.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one check covers both the open
  // and the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::string& path) { return fs::exists(path); }

// Factor by which tests can stretch their time limits. The environment variable wins over the
// build setting, and is held to at least 1: "8" gives 8, while "0", "-3" or text that is no number
// gives 1.
int slowdown() {
  if (const char* set = std::getenv("TAVRICK_TEST_SLOWDOWN"))
    return std::max(1, std::atoi(set));
#if TAVRICK_TEST_EMULATED
  // valgrind's memcheck, the slowest, runs programs 20 to 50 times slower;
  // on a machine of two cores many of them share each.
  return 30;
#else
  return 1;
#endif
}

#ifdef _WIN32
namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string quoted(const std::string& arg) {
  // An empty argument must go on to be quoted as "", or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

// A handle the child inherits: a new temporary file (removed when the last
// handle goes), or NUL when `name` is null.
HANDLE inheritableFile(const char* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (name == nullptr)
    return ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
  return ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                       nullptr);
}

// The child wrote through the same file object and moved its position to the end, so the rewind is
// needed before reading. Takes over the handle and closes it, which lets the temporary file go.
std::string drain(HANDLE file) {
  std::string text;
  ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

// Failures to start that a loaded machine gives for a moment (wine's server
// refuses a start of many at once with ERROR_INTERNAL_ERROR): the start is
// tried again a few times. A program that is not there fails at once.
constexpr int startAttempts = 5;

bool isTransientStartFailure(DWORD code) {
  return code == ERROR_INTERNAL_ERROR || code == ERROR_NOT_ENOUGH_MEMORY ||
         code == ERROR_NO_SYSTEM_RESOURCES || code == ERROR_COMMITMENT_LIMIT;
}

// Joins the quoted arguments into one command line and starts it with the given streams. With no
// separate application name passed, the program is found from the first argument on that line. The
// stream handles stay the caller's to close, as does the returned process handle; the thread
// handle is closed here.
PROCESS_INFORMATION start(const std::vector<std::string>& argv,
                          const std::string& cwd, HANDLE in, HANDLE out,
                          HANDLE err) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += quoted(arg);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  for (int attempt = 1;
       !::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                         nullptr, cwd.c_str(), &startup, &process);
       ++attempt) {
    const DWORD code = ::GetLastError();
    // Waits of 100, 200, 300 and 400 ms separate the five attempts, so a lasting shortage is
    // reported after about a second.
    if (!isTransientStartFailure(code) || attempt == startAttempts)
      throw std::runtime_error("cannot start " + argv[0] +
                               ": CreateProcess error " + std::to_string(code));
    ::Sleep(static_cast<DWORD>(100 * attempt));
  }
  ::CloseHandle(process.hThread);
  return process;
}

}  // namespace

// The caller owns the returned handle and must close it. While it is open, Windows does not give
// the process id to another process.
void* startQuietlyKeepingHandle(const std::vector<std::string>& argv,
                                const std::string& cwd) {
  HANDLE null = inheritableFile(nullptr);
  const PROCESS_INFORMATION process = start(argv, cwd, null, null, null);
  ::CloseHandle(null);
  return process.hProcess;
}

int startQuietly(const std::vector<std::string>& argv, const std::string& cwd) {
  const HANDLE process = startQuietlyKeepingHandle(argv, cwd);
  const int id = static_cast<int>(::GetProcessId(process));
  ::CloseHandle(process);
  return id;
}

// Windows has no POSIX users to become: the tests that need another user
// find canBecome() false and skip.
Identity unprivileged() { return Identity{}; }

bool canBecome(const Identity& who) { return !who.change; }

bool canRunAs(const Identity& who, const std::string&) { return !who.change; }

// Runs body in this process, unlike the POSIX version, which forks. Both keep the low 8 bits of
// the result, so 256 becomes 0 and -1 becomes 255.
int runAs(const Identity& who, const std::function<int()>& body) {
  return who.change ? -1 : body() & 0xFF;
}

RunResult run(const std::vector<std::string>& argv, const std::string& cwd,
              long long fileSizeLimit, const Identity* who) {
  if (fileSizeLimit >= 0)
    throw std::runtime_error("a file size limit needs POSIX resource limits");
  if (who != nullptr && who->change)
    throw std::runtime_error("another user needs POSIX user ids");
  const std::string base =
      (fs::temp_directory_path() / "tavrick-run-").string() +
      std::to_string(::GetCurrentProcessId()) + "-" +
      std::to_string(::GetTickCount64());
  HANDLE in = inheritableFile(nullptr);
  HANDLE out = inheritableFile((base + ".out").c_str());
  HANDLE err = inheritableFile((base + ".err").c_str());
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE ||
      err == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make the output files");
  const PROCESS_INFORMATION process = start(argv, cwd, in, out, err);
  ::CloseHandle(in);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  RunResult result;
  // GetExitCodeProcess gives a meaningful code only once the process has ended, hence the wait
  // before it.
  if (::GetExitCodeProcess(process.hProcess, &code))
    result.status = static_cast<int>(code);
  ::CloseHandle(process.hProcess);
  result.out = drain(out);
  result.err = drain(err);
  return result;
}
#else
namespace {

// Reads from the current offset, so the caller rewinds first, and closes the descriptor when done.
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

// The order matters: setgroups and setgid need root's rights, which setuid gives up for good, so
// the user id goes last. Stops at the first step that fails, leaving earlier ones in force, so the
// caller should then exit.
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
  // Entered before the change of user, so the new user need not have the right to reach cwd. Each
  // step that fails has its own exit status: 126 here, 125 for the limit, 127 when the program
  // cannot be executed.
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  if (who != nullptr && !become(*who)) ::_exit(cannotBecome);
  // A limit of 0 is a real one and allows no file to grow; a negative value means none.
  if (fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                       static_cast<rlim_t>(fileSizeLimit)};
    // An ignored signal stays ignored across execv, so a write past the limit fails with EFBIG in
    // the program and does not kill it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

// Returns without waiting; the child stays a zombie after it ends until the caller reaps it by the
// returned id.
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
  // Only root can switch to another user, so anyone else gets the default Identity back.
  if (::geteuid() != 0) return who;
  constexpr unsigned nobody = 65534;
  who.uid = who.gid = nobody;
  who.change = true;
  return who;
}

// Folds a wait status into one number: an exit with 3 gives 3, death by SIGKILL gives -9, and
// -1000 stands for neither.
int exitOrSignal(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

// body runs in a forked copy of the process, so what it changes in memory is lost and only its low
// 8 bits return. The result is -1 when the user could not be changed or a signal ended the child.
// As 124 marks the first case, body should not return it.
int runAs(const Identity& who, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // would otherwise write their contents twice.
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

bool canRunAs(const Identity& who, const std::string& program) {
  // access() checks the real user id, not the effective one. setuid called by root changes both,
  // so the answer is for the new user.
  return runAs(who, [&] {
           return ::access(program.c_str(), X_OK) == 0 ? 0 : 1;
         }) == 0;
}

RunResult run(const std::vector<std::string>& argv, const std::string& cwd,
              long long fileSizeLimit, const Identity* who) {
  // Output goes to files rather than pipes, so a chatty program cannot
  // block on a full pipe while we wait for it.
  char outName[] = "/tmp/tavrick-out-XXXXXX";
  char errName[] = "/tmp/tavrick-err-XXXXXX";
  // The names are unlinked at once while the descriptors stay open, so the files disappear by
  // themselves when the last descriptor closes, even if the test dies.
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
  // A child ended by a signal gives -1. The statuses 124 to 127 from execInChild() arrive here
  // like the program's own exit codes.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // wait4 reports usage for this one child, where getrusage would mix in other children already
  // waited for. Linux gives ru_maxrss in kilobytes.
  result.maxResidentKilobytes = usage.ru_maxrss;
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  result.out = drain(outFd);
  result.err = drain(errFd);
  return result;
}

#endif

}  // namespace tavrick_test
