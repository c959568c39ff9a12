// Throughput of the PCX import of a 320 x 200 picture: decoding, unrolling
// into planes and building the collision map, in bytes of decoded pixels per
// second. Two pictures: flat areas (long runs) and noise with mostly high
// colours (most pixels stored as 2-byte runs). Reading the file whole and
// copying the pixels once are measured alongside as the references.
#include <benchmark/benchmark.h>
#include <tavrick/icon.h>
#include <tavrick/qubpcx.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "block.h"

namespace {

constexpr int pictureWidth = 320;
constexpr int pictureHeight = 200;
constexpr std::int64_t pixelCount = pictureWidth * pictureHeight;

using Pixels = std::vector<unsigned char>;

// Flat rectangles of 40 x 25 pixels: every row is 8 runs of 40.
Pixels flatAreas() {
  Pixels pixels(pixelCount);
  for (int y = 0; y < pictureHeight; ++y)
    for (int x = 0; x < pictureWidth; ++x)
      pixels[y * pictureWidth + x] =
          static_cast<unsigned char>((y / 25) * 8 + x / 40 + 1);
  return pixels;
}

// Noise in which `highShare` of the pixels (out of 256) take a colour from
// 0xC0 up, which the format can store only as a run of one.
Pixels noise(unsigned highShare) {
  Pixels pixels(pixelCount);
  std::uint32_t state = 0x2545F491;
  for (auto& pixel : pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const unsigned low = state & 0xFF;
    const unsigned pick = (state >> 8) & 0x3F;
    pixel = static_cast<unsigned char>(
        low < highShare ? 0xC0 + pick : 1 + (state >> 16) % 0xBF);
  }
  return pixels;
}

void appendWord(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// Runs of equal bytes, at most 63 long, within each row; single bytes below
// 0xC0 are stored as themselves.
std::string encodeRows(const Pixels& pixels) {
  std::string out;
  for (int y = 0; y < pictureHeight; ++y) {
    const unsigned char* row = &pixels[y * pictureWidth];
    for (int x = 0; x < pictureWidth;) {
      int end = x + 1;
      while (end < pictureWidth && end - x < 63 && row[end] == row[x]) ++end;
      if (end - x == 1 && row[x] < 0xC0) {
        out += static_cast<char>(row[x]);
      } else {
        out += static_cast<char>(0xC0 | (end - x));
        out += static_cast<char>(row[x]);
      }
      x = end;
    }
  }
  return out;
}

std::string pcxFile(const Pixels& pixels) {
  std::string out;
  out += "\x0a\x05\x01\x08";
  for (unsigned word : {0u, 0u, unsigned(pictureWidth - 1),
                        unsigned(pictureHeight - 1), 72u, 72u})
    appendWord(out, word);
  out.append(48, '\0');
  out += '\0';  // reserved
  out += '\1';  // one plane
  appendWord(out, pictureWidth);
  appendWord(out, 1);
  out.append(128 - out.size(), '\0');
  out += encodeRows(pixels);
  out += '\x0c';
  for (int i = 0; i < 768; ++i) out += static_cast<char>(i * 7);
  return out;
}

// The pictures live in files in a private directory, written once.
class Pictures {
 public:
  Pictures() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrick-bench-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
    longRuns_ = write("long_runs.pcx", pcxFile(flatAreas()));
    // As many high colours as the whole file still fits one block.
    literalHeavy_ = write("literal_heavy.pcx", pcxFile(noise(literalShare)));
  }
  ~Pictures() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  const std::string& path(int which) const {
    return which == 0 ? longRuns_ : literalHeavy_;
  }
  std::size_t fileSize(int which) const {
    return std::filesystem::file_size(path(which));
  }

  // Share (out of 256) of pixels in colours from 0xC0 up in the noisy
  // picture.
  static constexpr unsigned literalShare = 192;

 private:
  std::string write(const char* name, const std::string& bytes) {
    const std::string path = directory_ + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
      std::abort();
    std::fclose(file);
    return path;
  }

  std::string directory_;
  std::string longRuns_;
  std::string literalHeavy_;
};

const Pictures& pictures() {
  static const Pictures instance;
  return instance;
}

void describe(benchmark::State& state, int which) {
  state.SetBytesProcessed(state.iterations() * pixelCount);
  state.counters["file_bytes"] =
      static_cast<double>(pictures().fileSize(which));
  state.SetLabel(which == 0 ? "long runs" : "literal-heavy");
}

struct PictureRelease {
  void operator()(pcxPicture* picture) const { releasePCXPic(picture); }
};
using Picture = std::unique_ptr<pcxPicture, PictureRelease>;

Picture decoded(int which, benchmark::State& state) {
  Picture picture(decodedPCXPic(pictures().path(which).c_str()));
  if (!picture) state.SkipWithError("the picture was not decoded");
  return picture;
}

// Reference: the file read whole, the part of decoding that is not the
// decoder's own work.
void BM_ReadWholeFile(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> bytes(
        loadDosToMem(pictures().path(which).c_str()));
    benchmark::DoNotOptimize(bytes.get());
  }
  describe(state, which);
}

// Reference: one copy of the decoded pixels.
void BM_CopyPixels(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Pixels source(pixelCount, 1);
  Pixels target(pixelCount);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), pixelCount);
    benchmark::ClobberMemory();
  }
  describe(state, which);
}

void BM_Decode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Picture picture = decoded(which, state);
    benchmark::DoNotOptimize(picture.get());
  }
  describe(state, which);
}

// The decoder's own work: the file's bytes already in memory.
void BM_DecodeInMemory(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::size_t size = pictures().fileSize(which);
  const std::unique_ptr<unsigned char[]> bytes(
      loadDosToMem(pictures().path(which).c_str()));
  for (auto _ : state) {
    Picture picture(decodedPCXPic(bytes.get(), size));
    benchmark::DoNotOptimize(picture.get());
  }
  describe(state, which);
}

void BM_Unroll(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Picture picture = decoded(which, state);
  if (!picture) return;
  const char* rolled = reinterpret_cast<const char*>(picture->pictureData);
  for (auto _ : state) {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::unique_ptr<char[]> unrolled(unRollBlt(rolled, width, height));
    benchmark::DoNotOptimize(unrolled.get());
  }
  describe(state, which);
}

void BM_DecodeUnroll(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Picture picture = decoded(which, state);
    if (!picture) break;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::unique_ptr<char[]> unrolled(unRollBlt(
        reinterpret_cast<const char*>(picture->pictureData), width, height));
    benchmark::DoNotOptimize(unrolled.get());
  }
  describe(state, which);
}

// The whole import: decode, unroll and the collision map.
void BM_LoadPCX(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  icon sprite;
  for (auto _ : state) {
    if (sprite.loadPCX(pictures().path(which).c_str()) == nullptr) {
      state.SkipWithError("the picture was not imported");
      break;
    }
    benchmark::DoNotOptimize(sprite.unrolledPic);
  }
  describe(state, which);
}

void BM_MakeCollisionMap(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  icon sprite;
  if (sprite.loadPCX(pictures().path(which).c_str()) == nullptr) {
    state.SkipWithError("the picture was not imported");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(sprite.makeCollisionMap());
    benchmark::DoNotOptimize(sprite.collisionMap);
  }
  describe(state, which);
}

// Argument 0: the long-run picture; 1: the literal-heavy one.
BENCHMARK(BM_ReadWholeFile)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyPixels)->Arg(0);
BENCHMARK(BM_DecodeInMemory)->Arg(0)->Arg(1);
BENCHMARK(BM_Decode)->Arg(0)->Arg(1);
BENCHMARK(BM_Unroll)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeUnroll)->Arg(0)->Arg(1);
BENCHMARK(BM_LoadPCX)->Arg(0)->Arg(1);
BENCHMARK(BM_MakeCollisionMap)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
