/*
 * Builds small PCX files from pixel rows and computes the bytes that converting them should give.
 * `encodePcx` joins the header from `pcxHeaderBytes` to rows packed by `encodeRuns` and an
 * optional palette. The `expected...` functions work from the `Picture` itself and not from the
 * encoded file, so an encoding mistake cannot carry over into the expected result. Words are
 * written low byte first throughout, and `expectedSpriteFile` wraps the result of
 * `expectedUnrolled`.
 */
#include "pictures.h"

#include <stdexcept>

namespace tavrick_test {

namespace {

void appendWord(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

// Overwrites two bytes in place, so the string must already reach `offset + 1`.
void putWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Rounds up to whole groups of four columns: a width of 5 gives 2.
int quadsOf(const Picture& picture) { return (picture.width + 3) / 4; }

}  // namespace

Picture pictureOf(const std::vector<std::vector<unsigned char>>& rows) {
  Picture picture;
  picture.height = static_cast<int>(rows.size());
  // The first row sets the width and any row that differs throws. No rows at all give a 0 x 0
  // picture.
  picture.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  for (const auto& row : rows) {
    if (static_cast<int>(row.size()) != picture.width)
      throw std::invalid_argument("rows of different lengths");
    picture.pixels.insert(picture.pixels.end(), row.begin(), row.end());
  }
  return picture;
}

std::string pcxHeaderBytes(const PcxHeaderFields& fields) {
  std::string header(128, '\0');
  header[0] = 10;  // maker
  header[1] = 5;   // version
  header[2] = 1;   // run-length encoding
  header[3] = 8;   // bits per pixel
  putWord(header, 4, fields.x1);
  putWord(header, 6, fields.y1);
  putWord(header, 8, fields.x2);
  putWord(header, 10, fields.y2);
  putWord(header, 12, 72);
  putWord(header, 14, 72);
  header[65] = static_cast<char>(fields.numPlanes);
  putWord(header, 66, fields.bpl);
  putWord(header, 68, 1);
  return header;
}

PcxHeaderFields headerFieldsOf(const Picture& picture) {
  PcxHeaderFields fields;
  // PCX corners are inclusive, so a width of 320 is stored as 319. The picture needs at least one
  // row and one column, since 0 - 1 would wrap to 65,535.
  fields.x2 = static_cast<std::uint16_t>(picture.width - 1);
  fields.y2 = static_cast<std::uint16_t>(picture.height - 1);
  fields.bpl = static_cast<std::uint16_t>(picture.width);
  return fields;
}

std::string encodeRuns(const std::vector<unsigned char>& bytes) {
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = 1;
    // The count shares its byte with the two top bits 0xC0, which leaves six bits and a longest
    // run of 63.
    while (i + run < bytes.size() && run < 63 && bytes[i + run] == bytes[i])
      ++run;
    // A lone byte from 0xC0 up needs a count too, or a decoder would take it for one: 0xC8 becomes
    // C1 C8.
    if (run > 1 || bytes[i] >= 0xC0) encoded += static_cast<char>(0xC0 | run);
    encoded += static_cast<char>(bytes[i]);
    i += run;
  }
  return encoded;
}

std::string encodePcx(const Picture& picture, const std::string& palette) {
  std::string file = pcxHeaderBytes(headerFieldsOf(picture));
  // Encoding row by row keeps a run from crossing into the next line, even when both have the same
  // colour.
  for (int y = 0; y < picture.height; ++y) {
    const auto row =
        picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
    file += encodeRuns(std::vector<unsigned char>(row, row + picture.width));
  }
  if (!palette.empty()) {
    file += '\x0C';
    file += palette;
  }
  return file;
}

std::string expectedRolled(const Picture& picture) {
  std::string rolled;
  appendWord(rolled, static_cast<std::uint16_t>(picture.width));
  appendWord(rolled, static_cast<std::uint16_t>(picture.height));
  rolled.append(picture.pixels.begin(), picture.pixels.end());
  return rolled;
}

std::string expectedUnrolled(const Picture& picture) {
  const int quads = quadsOf(picture);
  const std::size_t plane = static_cast<std::size_t>(quads) * picture.height;
  // The zero fill also supplies the padding. A 5 x 1 picture has 2 quads and 10 bytes; its pixel 4
  // lands in plane 0 at byte 3, and the places for columns 5 to 7 stay 0.
  std::string unrolled(2 + 4 * plane, '\0');
  // Each size takes a single byte here, which holds up to 255 quads and 255 rows.
  unrolled[0] = static_cast<char>(quads);
  unrolled[1] = static_cast<char>(picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      unrolled[2 + static_cast<std::size_t>(x % 4) * plane +
               static_cast<std::size_t>(y) * quads + x / 4] =
          static_cast<char>(picture.at(x, y));
  return unrolled;
}

std::string expectedSpriteFile(const Picture& picture) {
  // The true width is stored here because the unrolled part keeps just the rounded number of
  // quads.
  std::string file = "QARFILE   ";
  appendWord(file, static_cast<std::uint16_t>(picture.width));
  appendWord(file, static_cast<std::uint16_t>(picture.height));
  return file + expectedUnrolled(picture);
}

// Pixel 9 of a row sets bit 0x40 of that row's second byte. Unused low bits of the last byte stay
// 0.
std::string expectedCollisionMap(const Picture& picture) {
  const int rowBytes = (picture.width + 7) / 8;
  std::string map(static_cast<std::size_t>(rowBytes) * picture.height, '\0');
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (picture.at(x, y) != 0)
        map[static_cast<std::size_t>(y) * rowBytes + x / 8] |=
            static_cast<char>(0x80 >> (x % 8));
  return map;
}

}  // namespace tavrick_test
