// Sprite files as PNG pictures: the library and the qub2png tool, checked by
// decoding the PNG again with libpng.
#include "qubimage.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "test_support.h"

namespace {

using qub::ImageStatus;
using qub::PngLayout;
using tavrick_test::ScratchDir;

// A picture given row by row, as the test's own source of truth.
struct Rows {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  unsigned char at(int x, int y) const { return pixels[y * width + x]; }
};

Rows patterned(int width, int height, unsigned seed) {
  Rows rows{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rows.pixels.push_back(
          static_cast<unsigned char>((x * 7 + y * 13 + seed * x * y) % 256));
  return rows;
}

void putWord(std::string& bytes, int value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

// The sprite file of `rows`: magic, width, height, then the four planes,
// column x in plane x mod 4 and fill columns up to a multiple of 4 as 0.
std::string spriteFile(const Rows& rows) {
  const int quads = (rows.width + 3) / 4;
  std::string bytes = "QARFILE   ";
  putWord(bytes, rows.width);
  putWord(bytes, rows.height);
  bytes += static_cast<char>(quads & 0xFF);
  bytes += static_cast<char>(rows.height & 0xFF);
  for (int plane = 0; plane < 4; ++plane)
    for (int y = 0; y < rows.height; ++y)
      for (int c = 0; c < quads; ++c) {
        const int x = 4 * c + plane;
        bytes += static_cast<char>(x < rows.width ? rows.at(x, y) : 0);
      }
  return bytes;
}

// 256 VGA colours that use the whole range 0..63 in each channel.
std::string vgaPalette() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i % 64);
    bytes += static_cast<char>((i * 3 + 5) % 64);
    bytes += static_cast<char>(63 - i % 64);
  }
  return bytes;
}

unsigned char eightBit(const std::string& palette, int index, int channel) {
  const auto v = static_cast<unsigned char>(palette[3 * index + channel]);
  return static_cast<unsigned char>(std::lround(v * 255.0 / 63.0));
}

// --- decoding with libpng --------------------------------------------------

struct DecodedPng {
  bool ok = false;
  int width = 0;
  int height = 0;
  int colourType = -1;
  int bitDepth = 0;
  std::vector<png_color> palette;
  std::vector<std::vector<unsigned char>> rows;
};

// Holds only plain values, so the long jump of a libpng error skips no
// destructor.
bool readPng(std::FILE* file, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

DecodedPng decodePng(const std::string& path) {
  DecodedPng decoded;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return decoded;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (readPng(file, png, info)) {
    decoded.ok = true;
    decoded.width = static_cast<int>(png_get_image_width(png, info));
    decoded.height = static_cast<int>(png_get_image_height(png, info));
    decoded.colourType = png_get_color_type(png, info);
    decoded.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
      decoded.palette.assign(colours, colours + count);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < decoded.height; ++y)
      decoded.rows.emplace_back(rows[y], rows[y] + rowBytes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return decoded;
}

// Every pixel of a decoded PNG against the picture, zoomed, in colours.
void expectPicture(const DecodedPng& png, const Rows& rows,
                   const std::string& palette, PngLayout layout, int zoom) {
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, rows.width * zoom);
  ASSERT_EQ(png.height, rows.height * zoom);
  EXPECT_EQ(png.bitDepth, 8);
  if (layout == PngLayout::paletted) {
    ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(png.palette[i].red, eightBit(palette, i, 0)) << i;
      EXPECT_EQ(png.palette[i].green, eightBit(palette, i, 1)) << i;
      EXPECT_EQ(png.palette[i].blue, eightBit(palette, i, 2)) << i;
    }
  } else {
    ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
  }
  int wrong = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const unsigned char index = rows.at(x / zoom, y / zoom);
      const auto& row = png.rows[y];
      const bool same =
          layout == PngLayout::paletted
              ? row[x] == index
              : row[3 * x] == eightBit(palette, index, 0) &&
                    row[3 * x + 1] == eightBit(palette, index, 1) &&
                    row[3 * x + 2] == eightBit(palette, index, 2);
      if (!same && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
}

// --- the library -----------------------------------------------------------

TEST(QubImage, VgaValuesScaleToEightBitsRounded) {
  const struct {
    unsigned vga, eight;
  } known[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& k : known) EXPECT_EQ(qub::vgaToEightBit(k.vga), k.eight);
  for (unsigned v = 0; v <= 63; ++v)
    EXPECT_EQ(qub::vgaToEightBit(v), std::lround(v * 255.0 / 63.0)) << v;
}

TEST(QubImage, PngShowsEverySpritePixel) {
  const struct {
    const char* name;
    Rows rows;
  } pictures[] = {
      {"5x2", {5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
      {"1x1 high colour", {1, 1, {0xC7}}},
      {"4x3", patterned(4, 3, 1)},
      {"7x5", patterned(7, 5, 2)},
      {"320x200", patterned(320, 200, 3)},
      {"320x204, the largest planar block", patterned(320, 204, 4)},
  };
  const std::string palette = vgaPalette();
  ScratchDir dir;
  tavrick_test::writeFile(dir.path("p.qpl"), palette);
  for (const auto& picture : pictures)
    for (const PngLayout layout : {PngLayout::paletted, PngLayout::rgb})
      for (const int zoom : {1, 3}) {
        SCOPED_TRACE(std::string(picture.name) + " zoom " +
                     std::to_string(zoom) +
                     (layout == PngLayout::rgb ? " rgb" : " paletted"));
        tavrick_test::writeFile(dir.path("s.qub"), spriteFile(picture.rows));
        ASSERT_EQ(qub::writeSpritePng(dir.path("s.qub").c_str(),
                                      dir.path("p.qpl").c_str(),
                                      dir.path("s.png").c_str(), layout, zoom),
                  ImageStatus::ok);
        expectPicture(decodePng(dir.path("s.png")), picture.rows, palette,
                      layout, zoom);
      }
}

// A copy on the heap of exactly `bytes.size()` bytes, so the sanitizer
// notices any read past the end.
std::unique_ptr<unsigned char[]> exactCopy(const std::string& bytes) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

std::string withByte(std::string bytes, std::size_t offset, int value) {
  bytes[offset] = static_cast<char>(value);
  return bytes;
}

TEST(QubImage, MalformedSpriteFilesAreRefused) {
  const std::string good = spriteFile(patterned(5, 2, 0));  // 32 bytes
  // 400 x 200: a consistent header whose picture needs 80,002 bytes.
  std::string huge = "QARFILE   ";
  putWord(huge, 400);
  putWord(huge, 200);
  huge += static_cast<char>(100);
  huge += static_cast<char>(200);
  huge.resize(16 + 400 * 200, '\0');
  const struct {
    const char* name;
    std::string bytes;
    ImageStatus fromMemory, fromFile;
  } cases[] = {
      {"empty", "", ImageStatus::notSpriteFile, ImageStatus::notSpriteFile},
      {"header only", good.substr(0, 14), ImageStatus::notSpriteFile,
       ImageStatus::notSpriteFile},
      {"wrong magic", withByte(good, 9, 'X'), ImageStatus::notSpriteFile,
       ImageStatus::notSpriteFile},
      {"width 0", withByte(good, 10, 0), ImageStatus::spriteEmpty,
       ImageStatus::spriteEmpty},
      {"negative width", withByte(good, 11, 0xFF), ImageStatus::spriteEmpty,
       ImageStatus::spriteEmpty},
      {"height 0", withByte(good, 12, 0), ImageStatus::spriteEmpty,
       ImageStatus::spriteEmpty},
      {"quads byte wrong", withByte(good, 14, 3), ImageStatus::spriteHeader,
       ImageStatus::spriteHeader},
      {"height byte wrong", withByte(good, 15, 1), ImageStatus::spriteHeader,
       ImageStatus::spriteHeader},
      {"height word larger than the planes", withByte(good, 12, 3),
       ImageStatus::spriteHeader, ImageStatus::spriteHeader},
      {"one byte short", good.substr(0, good.size() - 1),
       ImageStatus::spriteCutShort, ImageStatus::spriteCutShort},
      {"planes missing", good.substr(0, 16), ImageStatus::spriteCutShort,
       ImageStatus::spriteCutShort},
      {"one byte extra", good + '\x01', ImageStatus::spriteTooLong,
       ImageStatus::spriteTooLong},
      {"larger than one block", huge, ImageStatus::spriteTooLarge,
       ImageStatus::notSpriteFile},
  };
  ScratchDir dir;
  tavrick_test::writeFile(dir.path("p.qpl"), vgaPalette());
  const std::string keep = "an older picture";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qub::SpritePicture picture;
    const auto copy = exactCopy(c.bytes);
    EXPECT_EQ(qub::spriteFromFileImage(copy.get(), c.bytes.size(), picture),
              c.fromMemory);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 0);

    tavrick_test::writeFile(dir.path("s.qub"), c.bytes);
    tavrick_test::writeFile(dir.path("s.png"), keep);
    EXPECT_EQ(qub::writeSpritePng(
                  dir.path("s.qub").c_str(), dir.path("p.qpl").c_str(),
                  dir.path("s.png").c_str(), PngLayout::paletted, 1),
              c.fromFile);
    EXPECT_EQ(tavrick_test::readFile(dir.path("s.png")), keep);
  }
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"p.qpl", "s.png", "s.qub"}));
}

TEST(QubImage, BadPalettesAndUnreadableFilesAreRefused) {
  ScratchDir dir;
  const std::string palette = vgaPalette();
  tavrick_test::writeFile(dir.path("s.qub"), spriteFile(patterned(5, 2, 0)));
  const struct {
    const char* name;
    std::string bytes;
    ImageStatus status;
  } cases[] = {
      {"767 bytes", palette.substr(0, 767), ImageStatus::notPaletteFile},
      {"769 bytes", palette + '\0', ImageStatus::notPaletteFile},
      {"empty", "", ImageStatus::notPaletteFile},
      {"a value of 64", withByte(palette, 767, 64), ImageStatus::paletteRange},
      {"a value of 255", withByte(palette, 0, 255), ImageStatus::paletteRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavrick_test::writeFile(dir.path("p.qpl"), c.bytes);
    unsigned char loaded[768] = {};
    EXPECT_EQ(qub::loadPaletteFile(dir.path("p.qpl").c_str(), loaded),
              c.status);
    EXPECT_EQ(qub::writeSpritePng(
                  dir.path("s.qub").c_str(), dir.path("p.qpl").c_str(),
                  dir.path("s.png").c_str(), PngLayout::paletted, 1),
              c.status);
    EXPECT_FALSE(tavrick_test::fileExists(dir.path("s.png")));
  }
  tavrick_test::writeFile(dir.path("p.qpl"), palette);
  qub::SpritePicture picture;
  EXPECT_EQ(qub::loadSpriteFile(dir.path("missing.qub").c_str(), picture),
            ImageStatus::cannotRead);
  EXPECT_EQ(qub::loadSpriteFile(dir.root().c_str(), picture),
            ImageStatus::cannotRead);
  unsigned char loaded[768];
  EXPECT_EQ(qub::loadPaletteFile(dir.root().c_str(), loaded),
            ImageStatus::cannotRead);
  EXPECT_EQ(qub::writeSpritePng(
                dir.path("s.qub").c_str(), dir.path("p.qpl").c_str(),
                dir.path("no/such/dir/s.png").c_str(), PngLayout::rgb, 1),
            ImageStatus::cannotWrite);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.qpl", "s.qub"}));
}

TEST(QubImage, ZoomOutsideItsRangeIsRefused) {
  ScratchDir dir;
  unsigned char palette[768] = {};
  qub::SpritePicture small;
  const std::string bytes = spriteFile(patterned(5, 2, 0));
  ASSERT_EQ(
      qub::spriteFromFileImage(exactCopy(bytes).get(), bytes.size(), small),
      ImageStatus::ok);
  // 32,000 x 2 fits one block; zoomed 32 times it is wider than libpng
  // writes.
  qub::SpritePicture wide;
  const std::string wideBytes = spriteFile(patterned(32000, 2, 0));
  ASSERT_EQ(qub::spriteFromFileImage(exactCopy(wideBytes).get(),
                                     wideBytes.size(), wide),
            ImageStatus::ok);
  const struct {
    const qub::SpritePicture* picture;
    int zoom;
  } cases[] = {{&small, 0},
               {&small, -3},
               {&small, qub::maxZoom + 1},
               {&wide, qub::maxZoom}};
  for (const auto& c : cases) {
    EXPECT_EQ(qub::writePng(dir.path("z.png").c_str(), *c.picture, palette,
                            PngLayout::paletted, c.zoom),
              ImageStatus::badZoom)
        << c.zoom;
  }
  EXPECT_EQ(qub::writePng(dir.path("z.png").c_str(), small, palette,
                          PngLayout::paletted, qub::maxZoom),
            ImageStatus::ok);
  EXPECT_EQ(decodePng(dir.path("z.png")).width, 5 * qub::maxZoom);
  EXPECT_EQ(qub::writePng(dir.path("e.png").c_str(), qub::SpritePicture{},
                          palette, PngLayout::paletted, 1),
            ImageStatus::spriteEmpty);
  EXPECT_FALSE(tavrick_test::fileExists(dir.path("e.png")));
}

TEST(QubImage, EachFailedAllocationIsReportedAndWritesNothing) {
  ScratchDir dir;
  tavrick_test::writeFile(dir.path("s.qub"), spriteFile(patterned(7, 5, 1)));
  tavrick_test::writeFile(dir.path("p.qpl"), vgaPalette());
  const auto convert = [&] {
    return qub::writeSpritePng(dir.path("s.qub").c_str(),
                               dir.path("p.qpl").c_str(),
                               dir.path("s.png").c_str(), PngLayout::rgb, 2);
  };
  qub::failAllocation(0);
  ASSERT_EQ(convert(), ImageStatus::ok);
  const unsigned long allocations = qub::allocationCount();
  ASSERT_GE(allocations, 4u);  // sprite file, pixels, palette file, row
  std::remove(dir.path("s.png").c_str());
  for (unsigned long k = 1; k <= allocations; ++k) {
    qub::failAllocation(k);
    EXPECT_EQ(convert(), ImageStatus::outOfMemory) << k;
    EXPECT_FALSE(tavrick_test::fileExists(dir.path("s.png"))) << k;
  }
  qub::failAllocation(0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.qpl", "s.qub"}));
}

// --- the qub2png tool -----------------------------------------------------

TEST(Qub2png, WritesTheScaledPicture) {
  ScratchDir dir;
  const Rows rows = patterned(7, 5, 2);
  const std::string palette = vgaPalette();
  tavrick_test::writeFile(dir.path("s.qub"), spriteFile(rows));
  tavrick_test::writeFile(dir.path("p.qpl"), palette);
  const struct {
    std::vector<std::string> options;
    PngLayout layout;
    int zoom;
  } cases[] = {{{}, PngLayout::paletted, 1},
               {{"--scale", "3"}, PngLayout::paletted, 3},
               {{"--rgb", "--scale", "2"}, PngLayout::rgb, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    std::vector<std::string> argv = {QUB2PNG_BIN, "s.qub", "p.qpl", "s.png"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const auto result = tavrick_test::run(argv, dir.root());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    expectPicture(decodePng(dir.path("s.png")), rows, palette, c.layout,
                  c.zoom);
  }
}

TEST(Qub2png, RefusalsAndUsageErrors) {
  ScratchDir dir;
  const std::string good = spriteFile(patterned(5, 2, 0));
  tavrick_test::writeFile(dir.path("s.qub"), good);
  tavrick_test::writeFile(dir.path("short.qub"),
                          good.substr(0, good.size() - 3));
  tavrick_test::writeFile(dir.path("p.qpl"), vgaPalette());
  tavrick_test::writeFile(dir.path("bad.qpl"), "too short");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error, or its start for usage
  } cases[] = {
      {{}, 2, "usage: qub2png"},
      {{"s.qub", "p.qpl"}, 2, "usage: qub2png"},
      {{"s.qub", "p.qpl", "o.png", "extra"}, 2, "usage: qub2png"},
      {{"s.qub", "p.qpl", "o.png", "--zoom", "2"},
       2,
       "qub2png: unknown option --zoom\nusage: qub2png"},
      {{"s.qub", "p.qpl", "o.png", "--scale"},
       2,
       "qub2png: --scale takes a whole number from 1 to 32\n"},
      {{"s.qub", "p.qpl", "o.png", "--scale", "0"},
       2,
       "qub2png: --scale takes a whole number from 1 to 32\n"},
      {{"s.qub", "p.qpl", "o.png", "--scale", "33"},
       2,
       "qub2png: --scale takes a whole number from 1 to 32\n"},
      {{"s.qub", "p.qpl", "o.png", "--scale", "2x"},
       2,
       "qub2png: --scale takes a whole number from 1 to 32\n"},
      {{"short.qub", "p.qpl", "o.png"},
       1,
       "qub2png: short.qub: is cut short: fewer bytes than its width and "
       "height need\n"},
      {{"missing.qub", "p.qpl", "o.png"},
       1,
       "qub2png: missing.qub: cannot be read\n"},
      {{"s.qub", "bad.qpl", "o.png"},
       1,
       "qub2png: bad.qpl: is not a palette file (768 bytes)\n"},
      {{"s.qub", "p.qpl", "none/o.png"},
       1,
       "qub2png: none/o.png: cannot be written\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QUB2PNG_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = tavrick_test::run(argv, dir.root());
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u);
    EXPECT_FALSE(tavrick_test::fileExists(dir.path("o.png")));
  }
}

}  // namespace
