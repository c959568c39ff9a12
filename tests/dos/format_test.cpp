// The DOS loader's own copy of the formats against the library's, its
// refusal texts against the library's, and its compiler of the fast form
// against the kit's, byte for byte.
#include <gtest/gtest.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubstatus.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block.h"
#include "fileio.h"
#include "host_port.h"
#include "palettefile.h"
#include "planar.h"
#include "qubcomp.h"
#include "qubload.h"
#include "spritefile.h"

namespace {

// Holds the DOS loader to the library and the kit, so that a constant, a refusal text or a
// compiled order changed on one side alone fails here. Pixels from pixelsOf go two ways:
// kitCompiled gives them to x_compile_bitmap as a plain bitmap, while dosCompiled unrolls them
// into planes, copies those to far memory and runs qc_compile. The two byte strings must be equal.
// The far blocks are counted after the last comparison, so one that was not released shows there.
TEST(DosFormat, ConstantsAreTheLibrarys) {
  EXPECT_EQ(std::string(QL_MAGIC), std::string(qub::spriteMagic));
  EXPECT_EQ(std::size_t{QL_MAGIC_SIZE}, qub::spriteMagicSize);
  EXPECT_EQ(std::size_t{QL_MAGIC_TESTED}, qub::spriteMagicTested);
  EXPECT_EQ(std::size_t{QL_WIDTH_OFFSET}, qub::spriteWidthOffset);
  EXPECT_EQ(std::size_t{QL_HEIGHT_OFFSET}, qub::spriteHeightOffset);
  EXPECT_EQ(std::size_t{QL_SPRITE_HEADER}, qub::spriteHeaderSize);
  EXPECT_EQ(std::size_t{QL_PLANAR_HEADER}, qub::planar::headerSize);
  EXPECT_EQ(QL_MAX_QUADS, qub::planar::maxQuads);
  EXPECT_EQ(QL_MAX_HEIGHT, qub::planar::maxHeight);
  EXPECT_EQ(static_cast<std::uint32_t>(QL_MAX_BLOCK), qub::maxBlockSize);
  EXPECT_EQ(QL_MAX_FAST_SIDE, qub::maxFastSide);
  EXPECT_EQ(QL_MAX_FAST_PIXELS, qub::maxFastPixels);
  EXPECT_EQ(std::size_t{QL_PALETTE_BYTES}, qub::paletteBytes);
  EXPECT_EQ(std::size_t{QL_DM256_OFFSET}, qub::dm256PaletteOffset);
  EXPECT_EQ(std::size_t{QL_ENTRY_SIZE}, sizeof(directoryEntry));
  EXPECT_EQ(std::size_t{QL_NAME_FIELD}, sizeof(directoryEntry::filename));
  EXPECT_EQ(QL_MAX_MEMBERS, qubLib::maxMembers);
  EXPECT_EQ(std::size_t{QL_CHUNK}, qub::chunkSize);
}

TEST(DosFormat, RefusalsInTheLibrarysWords) {
  // Only the reasons paired here must read the same on both sides; a loader reason without a row
  // is not compared.
  const struct {
    int reason;
    qub::Status status;
  } same[] = {
      {QL_ABSENT, qub::Status::absent},
      {QL_UNREADABLE, qub::Status::sourceUnreadable},
      {QL_DAMAGED_ARCHIVE, qub::Status::damagedArchive},
      {QL_NOT_SPRITE, qub::Status::notSpriteFile},
      {QL_CUT_SHORT, qub::Status::spriteCutShort},
      {QL_NO_PIXELS, qub::Status::spriteEmpty},
      {QL_TOO_LARGE, qub::Status::spriteTooLarge},
      {QL_HEADER, qub::Status::spriteHeader},
      {QL_TOO_LARGE_FAST, qub::Status::tooLargeForFastForm},
      {QL_NOT_PALETTE, qub::Status::notPaletteFile},
      {QL_PALETTE_RANGE, qub::Status::paletteRange},
      {QL_OUT_OF_MEMORY, qub::Status::outOfMemory},
  };
  for (const auto& pair : same)
    EXPECT_STREQ(ql_describe(pair.reason), qub::describe(pair.status));
}

// A bitmap of one shape: what drives each kind of order.
enum class Shape { solid, checker, dots, runs, noise, frame };

// Solid pixels get a colour from 1 to 255, holes get 0. The generator's state runs on from picture
// to picture, and a colour is drawn even for a hole; dots and noise draw a second number for each
// pixel. One draw more or less changes all the pictures after it.
std::vector<unsigned char> pixelsOf(Shape shape, int w, int h,
                                    std::mt19937& random) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned colour = 1 + (random() % 255);
      bool solid = true;
      if (shape == Shape::checker) solid = (x + y) % 2 == 0;
      if (shape == Shape::dots) solid = random() % 23 == 0;
      // Row 0 is solid at x 0 to 5 and empty at 6 to 14, then repeats; each row down moves the
      // pattern three pixels to the left.
      if (shape == Shape::runs) solid = (x / 3 + y) % 5 < 2;
      if (shape == Shape::noise) solid = random() % 3 != 0;
      // The bottom row is left open between the sides.
      if (shape == Shape::frame) solid = x < 2 || y == 0 || x == w - 1;
      pixels[static_cast<std::size_t>(y) * w + x] =
          static_cast<unsigned char>(solid ? colour : 0);
    }
  return pixels;
}

// The kit's compiled picture of the pixels.
std::vector<unsigned char> kitCompiled(const std::vector<unsigned char>& pixels,
                                       int w, int h, unsigned rowBytes) {
  std::vector<char> bitmap(2 + pixels.size());
  // Each side has one byte here, so neither may be over 255.
  bitmap[0] = static_cast<char>(w);
  bitmap[1] = static_cast<char>(h);
  std::memcpy(bitmap.data() + 2, pixels.data(), pixels.size());
  std::vector<char> out(modex::compilerBufferBytes(w, h));
  const auto length = static_cast<std::uint16_t>(x_compile_bitmap(
      static_cast<std::uint16_t>(rowBytes), bitmap.data(), out.data()));
  return {out.begin(), out.begin() + length};
}

// The DOS compiler's, from the unrolled picture in far memory.
std::vector<unsigned char> dosCompiled(const std::vector<unsigned char>& pixels,
                                       int w, int h, unsigned rowBytes) {
  const qub::planar::Layout layout = qub::planar::layoutFor(w, h);
  std::vector<unsigned char> picture(layout.pictureBytes());
  qub::planar::unroll(pixels.data(), w, layout, picture.data());
  ql_sprite sprite{};
  sprite.width = static_cast<ql_s16>(w);
  sprite.height = static_cast<ql_s16>(h);
  sprite.pictureBytes = static_cast<ql_u16>(picture.size());
  // Rounds up to whole paragraphs of 16 bytes: 18 bytes need (18 + 15) / 16 = 2.
  sprite.picture = qp_alloc(static_cast<unsigned>((picture.size() + 15) / 16));
  qp_to_far(sprite.picture, 0, picture.data(),
            static_cast<unsigned>(picture.size()));
  unsigned segment = 0;
  ql_u16 length = 0;
  const int result = qc_compile(&sprite, rowBytes, &segment, &length);
  // The compiled form has a block of its own, so the picture can go before the result is looked
  // at, and a refusal leaves no picture behind.
  ql_sprite_free(&sprite);
  // An empty vector stands for a refusal and differs from whatever orders the kit made, so the
  // comparison fails.
  if (result != QL_DONE) return {};
  std::vector<unsigned char> compiled(length);
  qp_from_far(compiled.data(), segment, 0, length);
  qp_free(segment);
  return compiled;
}

struct Size {
  int w, h;
};

TEST(DosFastForm, OrdersEqualTheKits) {
  // The last two sizes are near the pixel limit: 18,615 and 18,632 pixels.
  const Size sizes[] = {{1, 1},   {2, 3},    {5, 2},    {7, 9},
                        {9, 4},   {33, 20},  {64, 64},  {255, 1},
                        {1, 255}, {255, 73}, {137, 136}};
  const Shape shapes[] = {Shape::solid, Shape::checker, Shape::dots,
                          Shape::runs,  Shape::noise,   Shape::frame};
  const unsigned rowLengths[] = {2, 80, 510};
  // The fixed seed makes the same pictures on each run, so a failure can be repeated.
  std::mt19937 random(21);
  for (const Size size : sizes)
    for (const Shape shape : shapes)
      for (const unsigned rowBytes : rowLengths) {
        const auto pixels = pixelsOf(shape, size.w, size.h, random);
        EXPECT_EQ(dosCompiled(pixels, size.w, size.h, rowBytes),
                  kitCompiled(pixels, size.w, size.h, rowBytes))
            << size.w << " x " << size.h << ", shape "
            << static_cast<int>(shape) << ", rows of " << rowBytes;
      }
  EXPECT_EQ(host_blocks_in_use(), 0);
}

TEST(DosFastForm, RefusesWhatTheLibraryRefuses) {
  const Size sizes[] = {{256, 1}, {1, 256}, {137, 137}, {-1, 4}};
  for (const Size size : sizes) {
    // The sprite has no picture and its segment is 0, where a far access aborts on the host. The
    // refusal must therefore come from the sides alone, before a pixel is read.
    ql_sprite sprite{};
    sprite.width = static_cast<ql_s16>(size.w);
    sprite.height = static_cast<ql_s16>(size.h);
    unsigned segment = 0;
    ql_u16 length = 0;
    EXPECT_EQ(qub::fitsFastForm(size.w, size.h), false);
    EXPECT_EQ(qc_compile(&sprite, 80, &segment, &length), QL_TOO_LARGE_FAST);
  }
  EXPECT_EQ(ql_fits_fast(255, 73), 1);
  EXPECT_TRUE(qub::fitsFastForm(255, 73));
}

}  // namespace
