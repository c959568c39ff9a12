// File access shared by the units: an owning FILE handle, transfers in
// chunks of at most 32,000 bytes, and the replacement of a file as a whole.
#ifndef TAVRICK_UNITS_FILEIO_H
#define TAVRICK_UNITS_FILEIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileid.h"

namespace qub {

// Bulk transfers never move more than this in one read or write.
inline constexpr std::size_t chunkSize = 32000;

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading, creating it empty first when `create`
// is set and it is missing. Devices, pipes and directories are refused
// without waiting on them, so no read blocks or fails half way for reasons of
// the file's kind. Null on failure, with the reason in `error`.
File openRegularForReading(const char* name, bool create, int& error);

// The same as a descriptor, with the file's length in `length`; -1 on
// failure.
int openRegularDescriptor(const char* name, bool create, int& error,
                          long long& length);

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes from `offset` on of the file `name`, of any kind
// but a directory, into `data`. A regular file is read at that position; a
// pipe, a character device or another stream has its first `offset` bytes
// read and dropped, and no more than offset + size bytes are taken from it,
// so what follows stays for its next reader. Opening a named pipe waits for
// its writer, as any reader does. Returns how many bytes were stored (fewer
// at the end of the file), or -1 with the reason in `error` when the file
// cannot be opened or read.
long long readUpTo(const char* name, std::uint64_t offset, unsigned char* data,
                   std::size_t size, int& error);

// Reads exactly `size` bytes from `offset` on; false when fewer arrive.
bool readAt(int fd, unsigned char* data, std::size_t size,
            std::uint64_t offset);

// Reads `size` bytes in chunks; true when every byte came.
bool readChunked(std::FILE* file, unsigned char* data, std::size_t size);

// The length of an open file, leaving its position at the start; -1 when it
// cannot be told.
long long fileLength(std::FILE* file);

// The path a name finally refers to: symbolic links are followed, a
// relative link target taken from the link's directory, to the first name
// that is not a link (which may not exist yet). Replacing that path keeps
// the links pointing at the new file. A loop of links, or a link that
// cannot be read, gives the name itself.
std::string resolvedPath(const std::string& name);

// resolvedPath(), and the identity of the file there (none when no file has
// that name), found together.
struct ResolvedName {
  std::string path;
  std::optional<FileIdentity> identity;
};
ResolvedName resolvedName(const std::string& name);

// A whole file in memory. `data` is null when the file cannot be read whole
// or no buffer can be had.
struct LoadedFile {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};
LoadedFile loadWholeFile(const char* filename);

// How far a replacement goes before the rename. Either way the target is
// the old file or the whole new one, never a mixture, for any reader and after
// the writing process dies.
enum class Durability {
  // Flushed to disk before the rename, and the directory after it, so the
  // replacement also survives a power failure. For files that hold the only
  // copy of their data (archives).
  onDisk,
  // Renamed into place as soon as written, with no fsync: the file system
  // is left to write it out (ext4 and its like do so before storing a
  // rename over an existing file). For files made from data kept elsewhere
  // (converter outputs, extracted members), where an fsync would cost more
  // than the whole conversion.
  atomicOnly,
};

// A new file complete on disk under its temporary name, waiting to be renamed
// over its target, or complete and still unnamed, waiting to be linked under
// the target's name. With neither there is nothing to do (the target was
// written straight).
struct PreparedReplacement {
  std::string temporary;
  std::string target;
  Durability durability = Durability::atomicOnly;
  int signalSlot = -1;
  // A descriptor that holds the temporary file's lock until it is renamed
  // or removed, so no cleaner takes it for a killed writer's.
  int hold = -1;
  // The new file where it has no name yet (a target that did not exist): it
  // appears under the target's name whole, in one step, and goes with the
  // process if that never comes.
  int unnamed = -1;

  // Puts the new file in place; false, with errno set and the new file
  // removed, when that fails.
  bool install();
  // Removes the new file, if any.
  void discard();
};

// The name a replacement on Windows keeps the old file under while it
// renames the new one in, where the system has no one-step replacement of
// a file that others hold open: the target's name with a suffix.
std::string backupName(const std::string& target);

// Mends what a replacement cut off by a kill between its renames left: the
// backup without the target is renamed back (the old file), a backup beside
// the target is removed (the new one was in place). True when there was
// nothing to mend or it was mended; false, with the reason in `error`, when
// the backup could not be renamed back. For the holder of the target's lock.
bool repairInterruptedReplacement(const std::string& target, int& error);

// Whether a file (of any kind, a dangling link too) has this name.
bool nameTaken(const std::string& name);

// The start of the names of the temporary files that replacements of
// `target` make in its directory: ".tavrick-", a tag of the target's own
// name, and "-"; a random part and ".tmp" follow.
std::string temporaryPrefix(const std::string& target);

// The same for the temporary files that no cleaner removes, those of
// replacements that are not onDisk (no archive is written so): "." follows
// the tag instead, so that no search for temporaryPrefix's names meets them,
// and on POSIX they need no lock against cleaners.
std::string uncleanedTemporaryPrefix(const std::string& target);

// Removes the temporary files of replacements of `target` whose writers are
// gone (killed): each writer holds a lock on its own temporary file until it
// is renamed or removed, and only a file whose lock can be taken is
// removed. For the holder of the target's lock, under which no new one of
// these files appears. Returns how many were removed.
int removeAbandonedTemporaries(const std::string& target);

// The names in folders, each folder read once, so that whether a name is
// free is told without a system call per name: for the thousands of files a
// batch makes in a few folders. A folder is read only once it is asked about
// often; before that, and wherever the answer could be wrong (a name or an
// entry beyond ASCII, which a file system may fold or normalise; Windows,
// with its short names), it answers that it cannot tell, and the caller asks
// the system. Names made after a folder was read are not known to it.
class FolderListing {
 public:
  FolderListing();
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // True when no file had the name `path` (compared without case) when its
  // folder was read; false when one had, or it cannot tell.
  bool surelyFree(const std::string& path);

  // resolvedName(path), examined once for each name (and not at all for a
  // name surely free).
  const ResolvedName& resolved(const std::string& path);

 private:
  struct Folder;
  Folder& folderOf(const std::string& directory);
  std::map<std::string, std::unique_ptr<Folder>> folders_;
  std::map<std::string, ResolvedName> resolved_;
};

// Writes a new version of a file and puts it in place with one rename, so the
// old file stays whole until the new one is complete.
//
// - A symbolic link is followed to the file it finally names, and that file
//   is replaced: the links keep pointing at the new version. A hard link is
//   not followed: the other names keep the old file.
// - An existing target that is not a regular file (a device, a pipe) is
//   written straight instead; a directory is refused (EISDIR).
// - An existing target that this process could not open for writing is not
//   replaced: construction fails with the reason (EACCES, EROFS).
// - The temporary file is created exclusively, mode 0600, under an
//   unpredictable name in the target's directory. It takes the target's
//   owner and group where the process may, and its final mode (the target's,
//   or 0666 less the umask for a new file) only once every byte is written.
// - SIGINT, SIGTERM or SIGHUP while it exists remove it before the process
//   dies of the signal (unless the program handles or ignores the signal
//   itself); it never outlives the object unless installed.
// - Where the target does not exist, the new file is made without a name
//   (O_TMPFILE, mode 0666 less the umask) in the target's directory and
//   linked under the target's name once complete: it appears whole, and no
//   temporary name exists for a signal or a kill to leave behind. Where the
//   file system refuses such files, or the process has too few descriptors
//   to spare for a batch of them, the temporary name is taken instead; a
//   name that another process makes before the link is replaced as an
//   existing target is, with the same checks.
//
// On Windows names are taken as they are (no links are followed), there are
// no modes, owners or signals to keep, a read-only target is refused
// (EACCES), and readers of the old version read it on (see
// fileio_windows.cpp for how it is replaced while they hold it open).
//
// Every failing call leaves the reason in errno and in error().
class ReplacementFile {
 public:
  // Whether a new target's file may be made without a name (the default),
  // or always takes a temporary name.
  enum Naming { unnamedWhereNew, named };

  ReplacementFile(const char* target, Durability durability,
                  Naming naming = unnamedWhereNew);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when the new file could not be created or a write failed.
  bool good() const { return fd_ >= 0 && error_ == 0; }
  int error() const { return error_; }

  // Small writes are gathered, so a header and the data after it leave in
  // one system call; a failure is remembered and makes commit() fail.
  bool write(const unsigned char* data, std::size_t size);
  bool writeByte(unsigned char byte);

  // Completes the new file without touching the target: every byte written,
  // flushed (to disk, for onDisk), given its final mode and closed (an
  // unnamed file stays open for its link). On failure the new file is
  // removed.
  bool prepare(PreparedReplacement& prepared);

  // prepare(), then the rename over the target. Inside a ReplacementBatch
  // the rename waits for the batch's install().
  bool commit();

 private:
  // The listing of the innermost batch, if it has one.
  static FolderListing* batchListing();
  // The highest descriptor an unnamed file may have: a batch keeps them all
  // open until it installs; a file alone is closed at its commit.
  static int unnamedCeiling();
  void createTemporary(const std::string& directory);
  bool createUnnamed(const std::string& directory);
  void holdLock();
  void keepOwnerAndGroup();
  bool flushPending();
  // Flushes the complete new file as its durability asks and gives a named
  // one its final mode; false, with errno set, on failure.
  bool finishNewFile();
  bool fail(int error);
  void discard();

  std::string target_;
  Durability durability_;
  std::string tempName_;
  int fd_ = -1;
  // Whether fd_ is a new file without a name (see createUnnamed).
  bool unnamed_ = false;
  // The temporary file's lock, kept past the close of fd_ (see
  // PreparedReplacement::hold).
  int hold_ = -1;
  int signalSlot_ = -1;
  int error_ = 0;
  // Whether the target existed, and then its mode, owner and group.
  bool targetExists_ = false;
  unsigned targetMode_ = 0;
  unsigned targetOwner_ = 0;
  unsigned targetGroup_ = 0;
  // Writes not yet passed to the system.
  static constexpr std::size_t pendingCapacity = 4096;
  std::size_t pendingSize_ = 0;
  unsigned char pending_[pendingCapacity];
};

// Makes the files committed while it lives appear together: each commit()
// inside it completes its new file and leaves the target alone, and
// install() then renames them all, so when any of them cannot be written
// none of the targets changes. The files it has not installed are removed
// when it goes. Batches nest; commits go to the innermost.
class ReplacementBatch {
 public:
  // With a listing of the targets' folders, a target it knows to be free is
  // made unnamed at once, without examining its name first (a name made
  // since is still replaced as an existing target).
  explicit ReplacementBatch(FolderListing* listing = nullptr);
  ~ReplacementBatch();
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Renames every prepared file over its target in the order committed.
  // False, with errno set, at the first rename that fails; the files not
  // yet renamed are removed.
  bool install();

 private:
  friend class ReplacementFile;
  std::vector<PreparedReplacement> prepared_;
  FolderListing* listing_;
  int descriptorCeiling_;
  ReplacementBatch* outer_;
};

}  // namespace qub

#endif
