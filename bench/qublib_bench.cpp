// Looking a member up in a full archive and loading it, in process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qublib.h"

namespace {

constexpr int memberCount = 1424;
constexpr std::size_t memberSize = 600;

void appendLong(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string memberName(int i) { return "spr" + std::to_string(i) + ".qub"; }

// A 1,424-member archive in a fresh directory, written directly rather than
// by 1,424 rewrites.
class FullArchive {
 public:
  FullArchive() {
    char pattern[] = "/tmp/qublib-bench-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    path_ = directory_ + "/full.qar";
    std::string data;
    std::string records;
    for (int i = 0; i < memberCount; ++i) {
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
    appendLong(count, memberCount, 2);
    std::fwrite(count.data(), 1, count.size(), file);
    std::fclose(file);
  }
  ~FullArchive() {
    std::remove(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  std::string path() const { return path_; }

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

BENCHMARK(BM_LoadLastOf1424)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFirstOf1424)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndLoadLastOf1424)->Unit(benchmark::kMicrosecond);

}  // namespace
