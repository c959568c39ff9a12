// PNG files made for the tests with libpng, from samples as they are to be
// stored, and the chunk surgery that damages them.
#ifndef TAVRICK_TESTS_PNGFIXTURE_H
#define TAVRICK_TESTS_PNGFIXTURE_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick_test {

// What to store: a colour type and bit depth of the PNG standard
// (colourType 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA) and
// width x height pixels of `channels` samples each, as stored.
struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 0;
  int depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;
  std::vector<std::array<std::uint8_t, 3>> plte;
  std::vector<std::uint8_t> trnsAlpha;
  // The tRNS colour of a grey ([0]) or RGB picture, at the stored depth.
  std::optional<std::array<std::uint16_t, 3>> trnsKey;
  std::optional<double> gamma;
};

int channelsOf(int colourType);

// The file's bytes.
std::string encodePng(const PngImage& image);

// A chunk of a PNG file: where its length word starts, and its data size.
struct ChunkPlace {
  std::size_t offset = 0;
  std::uint32_t length = 0;
};
// The first chunk of that type; offset 0 when there is none.
ChunkPlace findChunk(const std::string& png, const char* type);

// A file of a signature, one IHDR chunk with a correct CRC and nothing else,
// declaring any size.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height, int depth,
                          int colourType);

// The CRC of a chunk's type and data, recomputed after they were changed.
void fixChunkCrc(std::string& png, const ChunkPlace& chunk);

}  // namespace tavrick_test

#endif
