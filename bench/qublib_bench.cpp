// Looking a member up in a full archive and loading it, in process; and what
// a change pays for the lock that serialises it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tavrick/qublib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int memberCount = 1424;
constexpr std::size_t memberSize = 600;

void appendLong(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string memberName(int i) { return "spr" + std::to_string(i) + ".qub"; }

// An archive of `members` members in a fresh directory, written directly
// rather than by as many rewrites.
class FullArchive {
 public:
  explicit FullArchive(int members = memberCount) {
    char pattern[] = "/tmp/qublib-bench-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    path_ = directory_ + "/full.qar";
    std::string data;
    std::string records;
    for (int i = 0; i < members; ++i) {
      std::string name = memberName(i);
      name.resize(15, '\0');
      records += name;
      appendLong(records, static_cast<std::uint32_t>(data.size()), 4);
      appendLong(records, memberSize, 4);
      data.append(memberSize, static_cast<char>(i));
    }
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    const std::string bytes = data + records;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::string count;
    appendLong(count, static_cast<std::uint32_t>(members), 2);
    std::fwrite(count.data(), 1, count.size(), file);
    std::fclose(file);
  }
  ~FullArchive() {
    std::remove(path_.c_str());
    std::remove(source().c_str());
    ::rmdir(directory_.c_str());
  }
  std::string path() const { return path_; }
  std::string directory() const { return directory_; }
  // A file to add, beside the archive; a member name is a relative path.
  std::string source() const { return directory_ + "/" + sourceName(); }
  static std::string sourceName() { return "added.bin"; }

 private:
  std::string directory_;
  std::string path_;
};

void loadMember(benchmark::State& state, int member) {
  const FullArchive full;
  std::string path = full.path();
  qubLib archive(path.data());
  for (auto _ : state) {
    std::string name = memberName(member);
    const std::unique_ptr<unsigned char[]> data(archive.loadToMem(name.data()));
    benchmark::DoNotOptimize(data.get());
    if (!data) state.SkipWithError("member not found");
  }
}

void BM_LoadLastOf1424(benchmark::State& state) {
  loadMember(state, memberCount - 1);
}
void BM_LoadFirstOf1424(benchmark::State& state) { loadMember(state, 0); }

// Opening the archive as well, as a program that loads one sprite does.
void BM_OpenAndLoadLastOf1424(benchmark::State& state) {
  const FullArchive full;
  for (auto _ : state) {
    std::string path = full.path();
    qubLib archive(path.data());
    std::string name = memberName(memberCount - 1);
    const std::unique_ptr<unsigned char[]> data(archive.loadToMem(name.data()));
    benchmark::DoNotOptimize(data.get());
  }
}

// A whole change: adding a member (replacing it from the second time on),
// under the lock, with the archive read again under it and flushed to disk.
void BM_AddMember(benchmark::State& state) {
  const FullArchive archiveFile(static_cast<int>(state.range(0)));
  std::FILE* file = std::fopen(archiveFile.source().c_str(), "wb");
  const std::string bytes(memberSize, 'x');
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  std::string path = archiveFile.path();
  qubLib archive(path.data());
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
  if (::chdir(archiveFile.directory().c_str()) != 0)
    state.SkipWithError("cannot enter the archive's directory");
  for (auto _ : state) {
    std::string name = FullArchive::sourceName();
    archive.addFile(name.data());
    if (archive.lastChangeFailed()) state.SkipWithError("adding failed");
  }
  if (previous < 0) return;
  if (::fchdir(previous) != 0) state.SkipWithError("cannot go back");
  ::close(previous);
}

// What a change pays before it writes anything: taking the lock, reading
// the archive again under it and letting go. Deleting an absent member
// does exactly that and stops.
void BM_LockAndRereadOnly(benchmark::State& state) {
  const FullArchive archiveFile(static_cast<int>(state.range(0)));
  std::string path = archiveFile.path();
  qubLib archive(path.data());
  for (auto _ : state) {
    char name[] = "absent.bin";
    benchmark::DoNotOptimize(archive.deleteFile(name));
  }
}

BENCHMARK(BM_AddMember)
    ->Arg(10)
    ->Arg(memberCount - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockAndRereadOnly)
    ->Arg(10)
    ->Arg(memberCount - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLastOf1424)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFirstOf1424)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndLoadLastOf1424)->Unit(benchmark::kMicrosecond);

}  // namespace
