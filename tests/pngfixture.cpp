/*
 * Encodes sample arrays as PNG files in memory with libpng and edits such files byte by byte.
 * encodePng packs each row into its stored layout and lets libpng append everything it writes to
 * one string. findChunk walks the chunks of such a string, and the place it returns tells
 * fixChunkCrc which CRC to recompute once a caller has changed the type or data. pngHeaderOnly
 * lays its bytes out by hand and shares that CRC step, so it can declare a size with no pixels
 * behind it.
 */
#include "pngfixture.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrick_test {

namespace {

// A fixture libpng cannot write is a fault of the test itself.
[[noreturn]] void abortOnError(png_structp, png_const_charp message) {
  std::fprintf(stderr, "pngfixture: libpng: %s\n", message);
  // libpng does not allow its error handler to return. Ending the process here spares encodePng
  // any setjmp recovery.
  std::abort();
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// One row packed as stored: samples of less than 8 bits from the high bits
// of each byte on, 16-bit samples big-endian.
std::vector<png_byte> packedRow(const PngImage& image, std::uint32_t y) {
  const std::size_t count =
      std::size_t{image.width} * channelsOf(image.colourType);
  const std::uint16_t* samples = image.samples.data() + y * count;
  // The bit count is rounded up to whole bytes: 3 samples of 1 bit take (3 + 7) / 8 = 1 byte. The
  // zero fill matters, because short samples are ORed in.
  std::vector<png_byte> row((count * image.depth + 7) / 8, 0);
  for (std::size_t k = 0; k < count; ++k) {
    if (image.depth == 16) {
      row[2 * k] = static_cast<png_byte>(samples[k] >> 8);
      row[2 * k + 1] = static_cast<png_byte>(samples[k] & 0xFF);
    } else if (image.depth == 8) {
      row[k] = static_cast<png_byte>(samples[k]);
    } else {
      const std::size_t bit = k * image.depth;
      // At depth 2, sample 1 starts at bit 2 and is shifted by 8 - 2 - 2 = 4, so the value 3
      // becomes 0x30. A value too large for the depth would spill into its neighbour's bits.
      row[bit / 8] |=
          static_cast<png_byte>(samples[k] << (8 - image.depth - bit % 8));
    }
  }
  return row;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Big-endian, as PNG stores its integers. The four bytes must exist already, since this
  // overwrites and never extends.
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Without the unsigned cast, a byte such as 0x89 could be sign-extended and set all the higher
  // bits.
  for (int i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

int channelsOf(int colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

std::string encodePng(const PngImage& image) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                            abortOnError, nullptr);
  png_infop info = png_create_info_struct(png);
  {
    png_set_write_fn(png, &bytes, appendToString, flushNothing);
    // Pixels of entries the PLTE lacks are written, for the reader to meet.
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, image.width, image.height, image.depth,
                 image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (const auto& c : image.plte) plte.push_back({c[0], c[1], c[2]});
    if (!plte.empty())
      png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    png_color_16 key{};
    // The first value goes to both gray and red, so one array serves grey and RGB pictures alike.
    if (image.trnsKey) {
      key.gray = (*image.trnsKey)[0];
      key.red = (*image.trnsKey)[0];
      key.green = (*image.trnsKey)[1];
      key.blue = (*image.trnsKey)[2];
    }
    if (!image.trnsAlpha.empty() || image.trnsKey)
      png_set_tRNS(png, info,
                   image.trnsAlpha.empty() ? nullptr : image.trnsAlpha.data(),
                   static_cast<int>(image.trnsAlpha.size()),
                   image.trnsKey ? &key : nullptr);
    if (image.gamma) png_set_gAMA(png, info, *image.gamma);
    png_write_info(png, info);
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> pointers;
    for (std::uint32_t y = 0; y < image.height; ++y)
      rows.push_back(packedRow(image, y));
    for (auto& row : rows) pointers.push_back(row.data());
    // Passing all rows at once lets libpng make the seven Adam7 passes itself when the picture is
    // interlaced.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return bytes;
}

ChunkPlace findChunk(const std::string& png, const char* type) {
  // The first chunk follows the 8-byte signature, so a found chunk never has offset 0.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = get32(png, at);
    if (png.compare(at + 4, 4, type) == 0) return {at, length};
    // The 12 bytes are length word, type and CRC. An IHDR at 8 with 13 data bytes leads on to 8 +
    // 12 + 13 = 33.
    at += 12 + std::size_t{length};
  }
  return {};
}

void fixChunkCrc(std::string& png, const ChunkPlace& chunk) {
  const auto* start =
      reinterpret_cast<const Bytef*>(png.data() + chunk.offset + 4);
  // The CRC covers the type and the data but not the length word, hence the start at offset + 4
  // and the 4 extra bytes. The whole chunk must lie inside the string.
  const uLong crc = crc32(0, start, 4 + chunk.length);
  put32(png, chunk.offset + 8 + chunk.length, static_cast<std::uint32_t>(crc));
}

std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height, int depth,
                          int colourType) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // Length word 4, type 4, data 13 and CRC 4 make 25 bytes. The last three data bytes stay zero:
  // compression, filter and no interlacing.
  std::string chunk(25, '\0');
  put32(chunk, 0, 13);
  chunk.replace(4, 4, "IHDR");
  put32(chunk, 8, width);
  put32(chunk, 12, height);
  chunk[16] = static_cast<char>(depth);
  chunk[17] = static_cast<char>(colourType);
  png += chunk;
  // The chunk begins right after the signature, so its CRC lands at 8 + 8 + 13 = 29, the last four
  // bytes of the file.
  fixChunkCrc(png, {8, 13});
  return png;
}

}  // namespace tavrick_test
