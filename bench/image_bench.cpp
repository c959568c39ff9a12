// PNG decode and palette mapping of a 320 x 200 picture, against references
// measured in the same run: libpng's own simplified read of the same file,
// the PCX decode of the same picture, and one table pass over its pixels.
// And a 2,000 x 2,000 sheet cut into frames by the converter, against the
// decode of the same PNG alone.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert.h"
#include "picture.h"

namespace {

// The PCX writer below relies on these sizes: 199, the last row, fits in one header byte, while
// 319, the last column, needs two.
constexpr std::uint32_t width = 320, height = 200;
constexpr std::size_t pixelCount = std::size_t{width} * height;

// A sheet-like picture: 200 colours in blocks with noise, a transparent
// border of 4 pixels around each 32 x 40 cell.
std::uint8_t indexAt(std::uint32_t x, std::uint32_t y) {
  // Index 0 is kept for transparent pixels; both PNG forms give it alpha 0.
  if (x % 32 < 4 || y % 40 < 4) return 0;
  // The remainder plus 1 stays in 1 to 200, so a solid pixel can never take the transparent index.
  // At (10, 10) the sum is 7 + 6 + 0 = 13, which gives index 14.
  return static_cast<std::uint8_t>(1 +
                                   (x / 8 * 7 + y / 5 * 3 + (x * y) % 5) % 200);
}

std::array<std::uint8_t, 3> colourOf(std::uint8_t index) {
  // Green alone differs for every index, so no two indices share a colour even though red wraps
  // every 64 entries. Index 70 gives red 280 % 256 = 24, green 185 and blue 64.
  return {static_cast<std::uint8_t>(index * 4 % 256),
          static_cast<std::uint8_t>(255 - index),
          static_cast<std::uint8_t>(index / 50 * 64)};
}

// The values travel through the benchmarks' integer Arg and are cast back, so the registrations at
// the end must pass these names.
enum Kind { indexed, rgba, rgbaInterlaced };

// Builds the pixels in memory and writes them with libpng's simplified API. The interlaced kind
// shares the RGBA branch, then goes through the full writer for a second file made from the same
// pixels.
std::vector<std::uint8_t> encodePng(Kind kind) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> colourMap;
  if (kind == indexed) {
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 256;
    for (int i = 0; i < 256; ++i) {
      const auto c = colourOf(static_cast<std::uint8_t>(i));
      // Four bytes per entry, as the colour map's format asks, with only entry 0 transparent.
      colourMap.insert(
          colourMap.end(),
          {c[0], c[1], c[2], static_cast<std::uint8_t>(i ? 255 : 0)});
    }
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) pixels.push_back(indexAt(x, y));
  } else {
    image.format = PNG_FORMAT_RGBA;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t index = indexAt(x, y);
        const auto c = colourOf(index);
        pixels.insert(
            pixels.end(),
            {c[0], c[1], c[2], static_cast<std::uint8_t>(index ? 255 : 0)});
      }
  }
  // With a null buffer the call only reports the room needed; the second call writes into a buffer
  // of that size.
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
                            colourMap.empty() ? nullptr : colourMap.data());
  std::vector<std::uint8_t> png(size);
  if (png_image_write_to_memory(
          &image, png.data(), &size, 0, pixels.data(), 0,
          colourMap.empty() ? nullptr : colourMap.data()) == 0)
    std::abort();
  // The second call leaves in size the bytes really written, so the buffer is cut to the file's
  // exact length.
  png.resize(size);
  if (kind != rgbaInterlaced) return png;
  // The simplified writer has no interlacing: decode and write again.
  const auto picture = image::decodePng(png.data(), png.size());
  // The decoded picture serves only as a check that the first file reads; the rows written below
  // come from pixels, which still holds the RGBA bytes.
  if (!picture) std::abort();
  png_structp write =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(write);
  std::vector<std::uint8_t> out;
  // libpng hands over the file piece by piece, and the callback appends each piece to out, reached
  // through the io pointer. So out must stay alive and in place until png_write_end returns.
  png_set_write_fn(
      write, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes =
            static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(write, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(write, info);
  std::vector<png_bytep> rows;
  // The rows point into pixels, 320 * 4 = 1280 bytes apart, so pixels must not grow or move before
  // they are written.
  for (std::uint32_t y = 0; y < height; ++y)
    rows.push_back(pixels.data() + std::size_t{y} * width * 4);
  // Adam7 visits the picture in seven passes, which this call runs itself; it therefore needs
  // every row at hand at once.
  png_write_image(write, rows.data());
  png_write_end(write, info);
  png_destroy_write_struct(&write, &info);
  return out;
}

// The same picture as a 256-colour PCX file.
std::vector<std::uint8_t> encodePcx() {
  // The header starts zeroed, so the fields not set below, the left and top edges among them, read
  // as 0.
  std::vector<std::uint8_t> pcx(128, 0);
  pcx[0] = 10;
  pcx[1] = 5;
  pcx[2] = 1;
  pcx[3] = 8;
  // Words are stored low byte first: the last column, 319, becomes 63 and 1. The row length of 320
  // bytes further down becomes 64 and 1.
  pcx[8] = (width - 1) & 0xFF;
  pcx[9] = (width - 1) >> 8;
  pcx[10] = height - 1;
  pcx[65] = 1;
  pcx[66] = width & 0xFF;
  pcx[67] = width >> 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    // The step is the run's length, so x advances at the foot of the loop, and a run never crosses
    // into the next row.
    for (std::uint32_t x = 0; x < width;) {
      const std::uint8_t value = indexAt(x, y);
      // A run stops at 63 because its length has only the low six bits of the count byte. A fully
      // transparent row of 320 pixels becomes five runs of 63 and one of 5.
      std::uint32_t run = 1;
      while (x + run < width && run < 63 && indexAt(x + run, y) == value) ++run;
      // A byte from 0xC0 up reads as a count, so a single pixel of such a value needs a count of 1
      // before it. Indices 192 to 200 are in that range; smaller single pixels are stored bare.
      if (run > 1 || value >= 0xC0)
        pcx.push_back(static_cast<std::uint8_t>(0xC0 | run));
      pcx.push_back(value);
      x += run;
    }
  }
  // This marker and the 768 colour bytes after it must end the file, since a reader finds the
  // palette by counting back from the end.
  pcx.push_back(0x0C);
  for (int i = 0; i < 256; ++i) {
    const auto c = colourOf(static_cast<std::uint8_t>(i));
    pcx.insert(pcx.end(), c.begin(), c.end());
  }
  return pcx;
}

void BM_LibpngSimplifiedRead(benchmark::State& state) {
  const auto png = encodePng(static_cast<Kind>(state.range(0)));
  // Allocated once outside the loop, so the reference's time holds no allocation of the output.
  std::vector<std::uint8_t> pixels(pixelCount * 4);
  for (auto _ : state) {
    // Reset for each pass, because begin fills the structure in and finish releases what it holds.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // Set between the two calls: begin stores the file's own format here, and changing it asks
    // finish to convert to four bytes per pixel, the size of the buffer.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * pixelCount);
}

void BM_DecodePng(benchmark::State& state) {
  const auto png = encodePng(static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    auto picture = image::decodePng(png.data(), png.size());
    if (!picture) state.SkipWithError(picture.message().c_str());
    benchmark::DoNotOptimize(picture->indices.data());
  }
  state.SetItemsProcessed(state.iterations() * pixelCount);
  state.counters["file_bytes"] = static_cast<double>(png.size());
}

void BM_DecodePcx(benchmark::State& state) {
  const auto pcx = encodePcx();
  for (auto _ : state) {
    auto picture = image::decodePcx(pcx.data(), pcx.size());
    if (!picture) state.SkipWithError(picture.message().c_str());
    benchmark::DoNotOptimize(picture->indices.data());
  }
  state.SetItemsProcessed(state.iterations() * pixelCount);
}

image::IndexedPicture decodedRgba() {
  const auto png = encodePng(rgba);
  return *image::decodePng(png.data(), png.size());
}

// The picture's colours at other entries; with `offset` none of them exact.
image::Palette targetFor(const image::IndexedPicture& picture, int offset) {
  image::Palette target;
  // Starts at 1 to leave out the transparent entry. Entry 1 moves to 254 and entry 200 to 55, so
  // the mapping has to change the indices.
  for (int i = 1; i < picture.palette.count; ++i) {
    image::Colour c = picture.palette.colours[i];
    // The remainder keeps red within 0 to 63: with an offset of 1, 63 wraps to 0.
    c.red = static_cast<std::uint8_t>((c.red + offset) % 64);
    target.colours[255 - i] = c;
  }
  return target;
}

void mapOnto(benchmark::State& state, int offset, image::Matching matching) {
  const image::IndexedPicture picture = decodedRgba();
  const image::Palette target = targetFor(picture, offset);
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass maps a fresh copy, made while the clock is stopped, so none starts from indices
    // that an earlier pass has moved.
    image::IndexedPicture copy = picture;
    state.ResumeTiming();
    auto moved = image::mapOntoPalette(copy, target, matching);
    if (!moved) state.SkipWithError(moved.message().c_str());
    benchmark::DoNotOptimize(copy.indices.data());
  }
  state.SetItemsProcessed(state.iterations() * pixelCount);
  // Entry 0 is not counted, matching targetFor, which skips it.
  state.counters["colours"] = picture.palette.count - 1;
}

void BM_MapNearest(benchmark::State& state) {
  mapOnto(state, 1, image::Matching::nearest);
}

void BM_MapExact(benchmark::State& state) {
  mapOnto(state, 0, image::Matching::exact);
}

// Reference: one pass of a 256-entry table over the pixels.
void BM_TablePass(benchmark::State& state) {
  image::IndexedPicture picture = decodedRgba();
  std::array<std::uint8_t, 256> table{};
  // The same reversal of entries that targetFor uses, so the pass moves indices as the mapping
  // does but without any colour search.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  for (auto _ : state) {
    state.PauseTiming();
    image::IndexedPicture copy = picture;
    state.ResumeTiming();
    for (std::uint8_t& index : copy.indices) index = table[index];
    benchmark::DoNotOptimize(copy.indices.data());
  }
  state.SetItemsProcessed(state.iterations() * pixelCount);
}

// ------------------------------------------------------------------ sheet

constexpr std::uint32_t sheetSide = 2000;

// A 2,000 x 2,000 RGBA sheet of 16 x 16 cells, each of one of 200 colours
// with a transparent gap of 2 pixels.
const std::vector<std::uint8_t>& sheetPng() {
  // Built on the first call and shared by every sheet benchmark, so callers touch it before they
  // start timing.
  static const std::vector<std::uint8_t> png = [] {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{sheetSide} * sheetSide * 4);
    for (std::uint32_t y = 0; y < sheetSide; ++y)
      for (std::uint32_t x = 0; x < sheetSide; ++x) {
        // The gap is the first two columns and rows of each cell. Its pixels keep the cell's
        // colour and differ only in alpha.
        const bool gap = x % 16 < 2 || y % 16 < 2;
        const auto c = colourOf(
            static_cast<std::uint8_t>(1 + (x / 16 * 3 + y / 16 * 7) % 200));
        pixels.insert(pixels.end(), {c[0], c[1], c[2],
                                     static_cast<std::uint8_t>(gap ? 0 : 255)});
      }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = sheetSide;
    image.height = sheetSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
                              nullptr);
    std::vector<std::uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(),
                                  0, nullptr) == 0)
      std::abort();
    out.resize(size);
    return out;
  }();
  return png;
}

// A fresh folder for one conversion's files.
std::filesystem::path scratchFolder() {
  std::string name =
      (std::filesystem::temp_directory_path() / "tavrick-sheet-XXXXXX")
          .string();
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and it creates
  // the folder under a name not yet in use. Removing the folder is left to the caller.
  if (mkdtemp(name.data()) == nullptr) std::abort();
  return name;
}

// The median of five decodes of the sheet alone, in seconds: the
// reference each conversion below is read against.
double sheetDecodeSeconds() {
  // Measured once and kept, so all the frame sizes are divided by the same reference.
  // BM_SheetFrames has already built the sheet when it calls this, which keeps the encoding out of
  // the first run.
  static const double seconds = [] {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto picture = image::decodePng(sheetPng().data(), sheetPng().size());
      if (!picture) std::abort();
      runs.push_back(std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
  }();
  return seconds;
}

void BM_SheetDecodeAlone(benchmark::State& state) {
  sheetPng();  // made before the clock runs
  for (auto _ : state) {
    auto picture = image::decodePng(sheetPng().data(), sheetPng().size());
    if (!picture) state.SkipWithError(picture.message().c_str());
    benchmark::DoNotOptimize(picture->indices.data());
  }
  state.SetItemsProcessed(state.iterations() * sheetSide * sheetSide);
}

enum SheetOutput { toFolder, toArchive };

// The converter's whole run on the sheet file: read, decode, cut into
// frames of range(0) pixels a side, and every sprite file written (into a
// folder, or as members of one archive). x_decode: the time of one run
// over the decode alone.
void BM_SheetFrames(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const bool archive = state.range(1) == toArchive;
  const std::filesystem::path input = scratchFolder();
  {
    // The inner block closes the file, so all its bytes are written out before the converter opens
    // it.
    std::ofstream file(input / "sheet.png", std::ios::binary);
    file.write(reinterpret_cast<const char*>(sheetPng().data()),
               static_cast<std::streamsize>(sheetPng().size()));
  }
  const double decode = sheetDecodeSeconds();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder for each pass, so no conversion meets the files of the one before.
    const std::filesystem::path output = scratchFolder();
    tavrick::conversionOptions options;
    options.pictures = {(input / "sheet.png").string()};
    options.frames = tavrick::frameGrid{side, side};
    if (archive)
      options.archive = (output / "sheet.qar").string();
    else
      options.outputDir = output.string();
    state.ResumeTiming();
    // A second clock beside the benchmark's own, because x_decode needs the summed seconds inside
    // this function.
    const auto start = std::chrono::steady_clock::now();
    const qub::Outcome run = tavrick::convertPictures(options);
    total +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    state.PauseTiming();
    if (!run) state.SkipWithError(run.message().c_str());
    // Deleted while the clock is stopped, which also keeps only one conversion's output on disk at
    // a time.
    std::filesystem::remove_all(output);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(input);
  // Whole-number division counts only full frames: 2000 / 16 = 125 a side gives 15,625, and 2000 /
  // 64 = 31 gives 961.
  const double frames = (sheetSide / side) * (sheetSide / side);
  state.counters["frames"] = frames;
  // Mean seconds per conversion over the decode's seconds: a total of 2 s in 4 passes against a
  // decode of 0.25 s gives 2.
  state.counters["x_decode"] =
      total / static_cast<double>(state.iterations()) / decode;
}

}  // namespace

BENCHMARK(BM_SheetDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetFrames)
    ->Args({16, toFolder})
    ->Args({64, toFolder})
    ->Args({64, toArchive})
    ->Unit(benchmark::kMillisecond);

// The same three kinds as BM_DecodePng below, so each of its results has a reference made from an
// identical file.
BENCHMARK(BM_LibpngSimplifiedRead)
    ->Arg(indexed)
    ->Arg(rgba)
    ->Arg(rgbaInterlaced);
BENCHMARK(BM_DecodePng)->Arg(indexed)->Arg(rgba)->Arg(rgbaInterlaced);
BENCHMARK(BM_DecodePcx);
BENCHMARK(BM_TablePass);
BENCHMARK(BM_MapExact);
BENCHMARK(BM_MapNearest);

BENCHMARK_MAIN();
