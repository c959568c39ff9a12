#include "fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>

#include "fileio_platform.h"

namespace qub {

// Devices, pipes and directories are refused without waiting on them
// (O_NONBLOCK), so a read never blocks or fails half way for reasons of the
// file's kind.
int openRegularDescriptor(const char* name, bool create, int& error,
                          long long& length) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(name, flags);
  if (fd < 0 && errno == ENOENT && create)
    fd = ::open(name, flags | O_CREAT, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  length = status.st_size;
  return fd;
}

int openAnyForReading(const char* name, int& error, bool& seekable) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(fd);
    return -1;
  }
  seekable = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  return fd;
}

bool seekTo(int fd, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return false;
  }
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

long long readSome(int fd, unsigned char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int closeDescriptor(int fd) { return ::close(fd); }

std::FILE* readingStream(int fd) { return ::fdopen(fd, "rb"); }

bool readAt(int fd, unsigned char* data, std::size_t size,
            std::uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

long long fileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

namespace {

// The stat of a name, links followed: 0, or the reason it failed.
int statusOf(const std::string& name, struct stat& status) {
  return ::stat(name.c_str(), &status) == 0 ? 0 : errno;
}

// resolvedPath(), with the stat of the path it gives in `status` and 0 in
// `error`, or the reason the stat failed. The last lstat of the walk is that
// stat, the path being no link, so the path is examined only once.
std::string resolvedWithStatus(const std::string& name, struct stat& status,
                               int& error) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int maxLinks = 40;
  std::string path = name;
  for (int hop = 0; hop < maxLinks; ++hop) {
    if (::lstat(path.c_str(), &status) != 0) {
      error = errno;
      return path;
    }
    if (!S_ISLNK(status.st_mode)) {
      error = 0;
      return path;
    }
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length =
        ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      error = statusOf(name, status);
      return name;
    }
    target.resize(static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    if (target.front() != '/' && slash != std::string::npos)
      target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  error = statusOf(name, status);
  return name;
}

}  // namespace

std::string resolvedPath(const std::string& name) {
  struct stat ignored {};
  int error = 0;
  return resolvedWithStatus(name, ignored, error);
}

ResolvedName resolvedName(const std::string& name) {
  struct stat status {};
  int error = 0;
  ResolvedName resolved{resolvedWithStatus(name, status, error), std::nullopt};
  if (error == 0)
    resolved.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                     static_cast<std::uint64_t>(status.st_ino)};
  return resolved;
}

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Twelve letters and digits from the system's random source, so the name
// cannot be guessed ahead; creation is exclusive, so a weak source would
// cost only retries.
std::string randomSuffix() {
  static std::uint64_t fallback = 0;
  // Drawn for many names at once, each name taking bytes of its own: a sheet
  // of frames makes thousands of files. Up to 256 bytes, getrandom is never
  // cut short.
  constexpr std::size_t namesDrawn = 16;
  thread_local unsigned char drawn[12 * namesDrawn];
  thread_local std::size_t used = sizeof drawn;
  unsigned char random[12];
  if (used == sizeof drawn &&
      ::getrandom(drawn, sizeof drawn, 0) == static_cast<ssize_t>(sizeof drawn))
    used = 0;
  if (used < sizeof drawn) {
    std::memcpy(random, drawn + used, sizeof random);
    used += sizeof random;
  } else {
    fallback = fallback * 6364136223846793005ull +
               static_cast<std::uint64_t>(::getpid()) * 2 + 1;
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(fallback >> (4 * i));
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (const unsigned char byte : random) suffix += letters[byte % 36];
  return suffix;
}

void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The mode a new file gets from open(..., 0666).
unsigned newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

// The temporary files that a signal must not leave behind, however many a
// batch holds at once. The handler reads only the names published in the
// table: a name is complete before its pointer is stored, and its pointer
// is cleared before the name is freed. The table grows by chunks that are
// linked in whole and never freed, so the handler never meets one half made.
namespace interrupted {

constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};

struct Chunk {
  static constexpr int slots = 64;
  std::atomic<const char*> names[slots] = {};
  std::atomic<Chunk*> next{nullptr};
  int taken = 0;  // for guard's search only: a full chunk is passed over
};
Chunk table;
bool handlersInstalled = false;

extern "C" void removeTemporariesAndDie(int signalNumber) {
  for (const Chunk* chunk = &table; chunk != nullptr;
       chunk = chunk->next.load(std::memory_order_acquire))
    for (const auto& slot : chunk->names)
      if (const char* name = slot.load(std::memory_order_acquire))
        ::unlink(name);
  // SA_RESETHAND has put the default action back: the signal, blocked while
  // this handler runs, ends the process as soon as it returns.
  ::raise(signalNumber);
}

// Installed once, and only over the default action: a program that ignores
// or handles one of these signals itself keeps doing so.
void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (const int signalNumber : signals) {
    struct sigaction existing {};
    if (::sigaction(signalNumber, nullptr, &existing) != 0 ||
        existing.sa_handler != SIG_DFL || (existing.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (const int other : signals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signalNumber, &action, nullptr);
  }
}

// The chunk of the slot numbered `slot`; `index` receives its place there.
Chunk* chunkOf(int slot, int& index) {
  Chunk* chunk = &table;
  for (; slot >= Chunk::slots; slot -= Chunk::slots)
    chunk = chunk->next.load(std::memory_order_acquire);
  index = slot;
  return chunk;
}

// A free slot's number, a new chunk linked in when every one is taken; -1
// when no memory is left for one.
int freeSlot() {
  int first = 0;
  for (Chunk* chunk = &table;; first += Chunk::slots) {
    if (chunk->taken < Chunk::slots)
      for (int i = 0; i < Chunk::slots; ++i)
        if (chunk->names[i].load(std::memory_order_relaxed) == nullptr)
          return first + i;
    Chunk* next = chunk->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      next = new (std::nothrow) Chunk;
      if (next == nullptr) return -1;
      chunk->next.store(next, std::memory_order_release);
    }
    chunk = next;
  }
}

// The slot now holding `name`, or -1 when no memory is left for it (the
// file is then left unguarded, as it would be without this).
int guard(const std::string& name) {
  installHandlers();
  const int slot = freeSlot();
  if (slot < 0) return -1;
  char* const copy = new (std::nothrow) char[name.size() + 1];
  if (copy == nullptr) return -1;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  int index = 0;
  Chunk* const chunk = chunkOf(slot, index);
  chunk->names[index].store(copy, std::memory_order_release);
  ++chunk->taken;
  return slot;
}

void release(int& slot) {
  if (slot >= 0) {
    int index = 0;
    Chunk* const chunk = chunkOf(slot, index);
    delete[] chunk->names[index].exchange(nullptr, std::memory_order_acq_rel);
    --chunk->taken;
  }
  slot = -1;
}

// Holds the signals back while a temporary file is created and guarded, so
// none can strike between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : signals) sigaddset(&held, signalNumber);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace interrupted

}  // namespace

// Writes every byte of the two pieces, in one call when the system takes
// them whole.
bool writeAll(int fd, const unsigned char* first, std::size_t firstSize,
              const unsigned char* second, std::size_t secondSize) {
  iovec pieces[2] = {{const_cast<unsigned char*>(first), firstSize},
                     {const_cast<unsigned char*>(second), secondSize}};
  iovec* piece = pieces;
  int count = 2;
  while (count > 0) {
    if (piece->iov_len == 0) {
      ++piece;
      --count;
      continue;
    }
    const ssize_t written = ::writev(fd, piece, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    auto left = static_cast<std::size_t>(written);
    while (left > 0 && left >= piece->iov_len) {
      left -= piece->iov_len;
      piece->iov_len = 0;
      ++piece;
      --count;
    }
    if (left > 0) {
      piece->iov_base = static_cast<unsigned char*>(piece->iov_base) + left;
      piece->iov_len -= left;
    }
  }
  return true;
}

namespace {

// Renames `temporary` over `target` in one step. A plain rename over an
// existing file is what keeps a replacement whole through a power failure
// too: ext4 and its like write the new file out before the rename is
// stored, so the target is the old file or the new one.
bool moveIntoPlace(const std::string& temporary, const std::string& target) {
  return std::rename(temporary.c_str(), target.c_str()) == 0;
}

}  // namespace

namespace {

#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
// The browser's file system has no unnamed files.
#define TAVRICK_UNNAMED_FILES 1
#endif

// Gives the unnamed file `fd` the name `target`, which must not exist yet.
// The descriptor itself is linked where the system lets its owner do so,
// else its /proc name, which older kernels demand of the unprivileged.
bool linkUnnamed(int fd, const std::string& target) {
  if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0)
    return true;
  if (errno != ENOENT && errno != EPERM) return false;
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, target.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Puts the unnamed file's bytes in place the named way, with every check of
// an existing target: for a name another process made since the target was
// examined, or a system that lets no unnamed file be linked (an old kernel
// without /proc).
bool replaceByCopy(int unnamed, const std::string& target,
                   Durability durability) {
  ReplacementFile copy(target.c_str(), durability, ReplacementFile::named);
  unsigned char chunk[chunkSize];
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t got =
        ::pread(unnamed, chunk, sizeof chunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    copy.write(chunk, static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  PreparedReplacement prepared;
  return copy.prepare(prepared) && prepared.install();
}

}  // namespace

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

// A batch's unnamed files wait open for their links all together: they are
// made only while the descriptor they get leaves this many free below the
// process's limit, for the reads and locks that follow and the named way.
int descriptorCeiling() {
  constexpr rlim_t spared = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  const rlim_t most = std::min<rlim_t>(limit.rlim_cur, INT_MAX);
  return most > spared ? static_cast<int>(most - spared) : -1;
}

void releaseGuard(int& slot) { interrupted::release(slot); }

bool PreparedReplacement::install() {
  if (unnamed >= 0) {
    const bool linked = linkUnnamed(unnamed, target) ||
                        replaceByCopy(unnamed, target, durability);
    const int error = errno;
    discard();
    if (!linked) {
      errno = error;
      return false;
    }
    if (durability == Durability::onDisk) syncDirectory(directoryOf(target));
    return true;
  }
  if (temporary.empty()) return true;
  if (!moveIntoPlace(temporary, target)) {
    const int error = errno;
    discard();
    errno = error;
    return false;
  }
  temporary.clear();
  discard();
  if (durability == Durability::onDisk) syncDirectory(directoryOf(target));
  return true;
}

// The lock is taken on a file of this name that is still that file when
// locked; a writer that holds it makes the attempt fail at once.
bool removeIfAbandoned(const std::string& path) {
  const int fd = ::open(
      path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {};
  struct stat named {};
  const bool removed =
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
      S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
      ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// Readers of a removed file read it on; its name is free at once.
void removeNow(const std::string& path, const std::string&) {
  ::unlink(path.c_str());
}

ReplacementFile::ReplacementFile(const char* target, Durability durability,
                                 Naming naming)
    : durability_(durability) {
  // A name the batch's listing knows to be free is no link to follow.
  FolderListing* const listing = batchListing();
  if (naming == unnamedWhereNew && listing != nullptr &&
      listing->surelyFree(target) && createUnnamed(directoryOf(target))) {
    target_ = target;
    return;
  }
  struct stat existing {};
  int statError = 0;
  target_ = resolvedWithStatus(target, existing, statError);
  if (statError != 0) {
    if (statError != ENOENT)
      fail(statError);
    else if (naming == named || !createUnnamed(directoryOf(target_)))
      createTemporary(directoryOf(target_));
    return;
  }
  if (S_ISDIR(existing.st_mode)) {
    fail(EISDIR);
    return;
  }
  // Replacing is refused where writing into the file would be.
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    fail(errno);
    return;
  }
  if (!S_ISREG(existing.st_mode)) {
    // A device or a pipe cannot be renamed over; it takes the bytes itself.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat opened {};
    if (fd_ < 0 || ::fstat(fd_, &opened) != 0) {
      fail(errno);
    } else if (S_ISREG(opened.st_mode)) {
      // Swapped for a regular file since the stat: never write into that.
      fail(EAGAIN);
    }
    return;
  }
  targetExists_ = true;
  targetMode_ = existing.st_mode & 07777;
  targetOwner_ = existing.st_uid;
  targetGroup_ = existing.st_gid;
  createTemporary(directoryOf(target_));
}

// Only a replacement onDisk (an archive's) has temporary files that cleaners
// look for and that need their lock.
void ReplacementFile::createTemporary(const std::string& directory) {
  const bool cleaned = durability_ == Durability::onDisk;
  const std::string prefix =
      directory + "/" +
      (cleaned ? temporaryPrefix(target_) : uncleanedTemporaryPrefix(target_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + randomSuffix() + ".tmp";
    int openError = 0;
    {
      const interrupted::SignalsHeld held;
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      openError = errno;
      if (fd_ >= 0) signalSlot_ = interrupted::guard(name);
    }
    if (fd_ < 0 && openError == EEXIST) continue;
    if (fd_ < 0) {
      fail(openError);
      return;
    }
    tempName_ = std::move(name);
    if (cleaned) holdLock();
    if (targetExists_) keepOwnerAndGroup();
    return;
  }
  fail(EEXIST);
}

// A new file with no name in `directory`, its mode 0666 less the umask from
// the start (no one can open it before it is linked). Open for reading too,
// for the copy a name made meanwhile takes (replaceByCopy). False, with nothing
// made, where the system or the file system has no such files, or where the
// descriptor would take one the process must keep free.
bool ReplacementFile::createUnnamed(const std::string& directory) {
#ifdef TAVRICK_UNNAMED_FILES
  const int fd =
      ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (fd > unnamedCeiling()) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  unnamed_ = true;
  return true;
#else
  static_cast<void>(directory);
  return false;
#endif
}

// The lock on the new file that tells it from a killed writer's: an flock,
// which stays with the duplicate when the writing descriptor is closed. No
// one else can hold it yet (the file was just made exclusively), so it never
// waits; without it the file is only unguarded, as it would be without this.
void ReplacementFile::holdLock() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
    hold_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

// A group-shared file stays shared: the owner can only be kept by a
// privileged process, the group by any member of it. A file of this
// process's own user and group needs nothing.
void ReplacementFile::keepOwnerAndGroup() {
  if (targetOwner_ == ::geteuid() && targetGroup_ == ::getegid()) return;
  if (::fchown(fd_, targetOwner_, targetGroup_) != 0)
    static_cast<void>(::fchown(fd_, static_cast<uid_t>(-1), targetGroup_));
}

bool ReplacementFile::finishNewFile() {
  if (unnamed_)
    return durability_ != Durability::onDisk || ::fdatasync(fd_) == 0;
  if (tempName_.empty()) return true;
  const unsigned mode = targetExists_ ? targetMode_ : newFileMode();
  // fdatasync writes the data and the length, which is all a reader of
  // the new file needs; the times it leaves may come later.
  return (durability_ != Durability::onDisk || ::fdatasync(fd_) == 0) &&
         (mode == 0600 || ::fchmod(fd_, mode) == 0);
}

}  // namespace qub
