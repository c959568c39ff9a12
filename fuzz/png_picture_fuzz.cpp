// Fuzz target: any bytes as a PNG picture, with and without an alpha
// threshold, and as a PNG palette file; then the same bytes with every
// chunk's CRC made right, so that mutations reach past the CRC checks. A
// decode either fails with a reason of one line or gives a picture that
// keeps every promise of the picture type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "picture.h"

namespace {

using tavrick_fuzz::require;

// Pictures beyond this are refused from the header: large ones cost
// seconds each and reach no code a small one does not.
constexpr std::uint64_t fuzzMaxPixels = std::uint64_t{1} << 20;

void checkReason(const std::string& reason) {
  require(!reason.empty(), "a failure without a reason");
  require(reason.find('\n') == std::string::npos, "a reason of two lines");
}

void checkPalette(const image::Palette& palette) {
  require(palette.count >= 0 && palette.count <= image::paletteEntries,
          "palette count out of range");
  for (int i = 0; i < image::paletteEntries; ++i) {
    const image::Colour& c = palette.colours[i];
    require(c.red <= 63 && c.green <= 63 && c.blue <= 63,
            "a colour outside the registers' 6 bits");
    if (i >= palette.count)
      require(c == image::Colour{}, "an entry beyond the count is not black");
  }
}

void checkPicture(const image::IndexedPicture& picture) {
  require(picture.indices.size() == std::size_t{picture.width} * picture.height,
          "indices and size disagree");
  require(std::uint64_t{picture.width} * picture.height <= fuzzMaxPixels,
          "a picture over the pixel limit");
  std::array<bool, image::paletteEntries> used{};
  for (const std::uint8_t index : picture.indices) used[index] = true;
  require(used == picture.used, "the used entries are wrong");
  for (int i = 1; i < image::paletteEntries; ++i)
    require(!(picture.used[i] && picture.transparent[i]),
            "a transparent entry other than 0 keeps pixels");
  checkPalette(picture.palette);
}

void decodeWith(const std::uint8_t* data, std::size_t size,
                std::optional<std::uint8_t> threshold) {
  image::DecodeOptions options;
  options.maxPixels = fuzzMaxPixels;
  options.alphaThreshold = threshold;
  const auto picture = image::decodePng(data, size, options);
  if (!picture) return checkReason(picture.message());
  checkPicture(*picture);
}

// The CRC of the PNG standard (and zlib's crc32) over `size` bytes.
std::uint32_t pngCrc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t bigEndianWord(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | p[3];
}

// The input with the CRC of every whole chunk after the signature
// recomputed.
std::vector<std::uint8_t> withCrcsMadeRight(const std::uint8_t* data,
                                            std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = bigEndianWord(bytes.data() + at);
    if (length > bytes.size() - at - 12) break;
    const std::uint32_t crc = pngCrc(bytes.data() + at + 4, 4 + length);
    for (int i = 0; i < 4; ++i)
      bytes[at + 8 + length + i] =
          static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return bytes;
}

void decodeAll(const std::uint8_t* data, std::size_t size) {
  decodeWith(data, size, std::nullopt);
  decodeWith(data, size, std::uint8_t{128});
  const auto palette =
      image::parsePalette(image::PaletteFormat::png, data, size);
  if (!palette) {
    checkReason(palette.message());
  } else {
    checkPalette(*palette);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  decodeAll(data, size);
  const std::vector<std::uint8_t> mended = withCrcsMadeRight(data, size);
  decodeAll(mended.data(), mended.size());
  return 0;
}
