// PNG pictures of kit pages, and the qubview tool that draws sprite files
// with the library and the kit; checked by decoding the PNG again with
// libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <tavrick/modex.h>
#include <tavrick/pagepng.h>
#include <tavrick/qubstatus.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "block.h"
#include "picture.h"
#include "pictures.h"
#include "tavrick_version.h"
#include "test_support.h"

namespace {

using image::PngLayout;
using qub::Status;
using tavrick_test::expectedSpriteFile;
using tavrick_test::Picture;
using tavrick_test::pictureOf;
using tavrick_test::ScratchDir;

// Tests the PNG writer in the process and the qubview tool as a separate program. For the writer,
// paint() puts a picture on a page and writePagePng turns it into a file; for the tool, sprite and
// palette files in a scratch directory take the place of the page. In both cases decodePng() reads
// the result back and expectPicture() compares it with the source picture, allowing for zoom,
// colours and layout. The tool's exit status is part of what is checked: 0 for success, 1 for a
// file it cannot use, 2 for a faulty command line.
Picture patterned(int width, int height, unsigned seed) {
  return pictureOf(width, height, [seed](int x, int y) {
    return (x * 7 + y * 13 + seed * x * y) % 256;
  });
}

// 256 VGA colours that use the whole range 0..63 in each channel.
std::string vgaPalette() {
  std::string bytes;
  // Entry 0 is 0, 5, 63 and entry 1 is 1, 8, 62. As 3 and 64 share no factor, green passes through
  // all 64 values too. The colours repeat every 64 entries, so entries 64 apart differ in their
  // index but not in their colour.
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i % 64);
    bytes += static_cast<char>((i * 3 + 5) % 64);
    bytes += static_cast<char>(63 - i % 64);
  }
  return bytes;
}

// The grey ramp qubview uses without a palette: colour i at i / 4.
std::string greyRamp() {
  std::string bytes;
  // Dividing by 4 brings 0..255 into the VGA range: colour 200 becomes 50 and colour 255 becomes
  // 63, the same in all three channels.
  for (int i = 0; i < 256; ++i) bytes.append(3, static_cast<char>(i / 4));
  return bytes;
}

// Works out the expected 8-bit channel in floating point, apart from the library's own conversion:
// 32 x 255 / 63 = 129.5 and a little more, so 130. The channel is 0, 1 or 2 for red, green or
// blue.
unsigned char eightBit(const std::string& palette, int index, int channel) {
  const auto v = static_cast<unsigned char>(palette[3 * index + channel]);
  return static_cast<unsigned char>(std::lround(v * 255.0 / 63.0));
}

// --- decoding with libpng --------------------------------------------------

struct DecodedPng {
  // Stays false when the file cannot be opened or libpng reports an error; the other fields then
  // keep their defaults and must not be used.
  bool ok = false;
  int width = 0;
  int height = 0;
  // Starts at -1 because 0 is a real PNG colour type, plain grey.
  int colourType = -1;
  int bitDepth = 0;
  std::vector<png_color> palette;
  // One byte per pixel for a paletted PNG, three for RGB, exactly as stored.
  std::vector<std::vector<unsigned char>> rows;
};

// Holds only plain values, so the long jump of a libpng error skips no
// destructor.
bool readPng(std::FILE* file, png_structp png, png_infop info) {
  // setjmp returns 0 the first time. An error in the calls below jumps back here with another
  // value, so the calls must stay in this function, while its frame is alive.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // The identity transform leaves palette indices as they are; expanding them to colours would
  // hide a wrong index.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

DecodedPng decodePng(const std::string& path) {
  DecodedPng decoded;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return decoded;
  // With no handlers given, libpng uses its own, which print the error and take the long jump that
  // readPng() catches.
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (readPng(file, png, info)) {
    decoded.ok = true;
    decoded.width = static_cast<int>(png_get_image_width(png, info));
    decoded.height = static_cast<int>(png_get_image_height(png, info));
    decoded.colourType = png_get_color_type(png, info);
    decoded.bitDepth = png_get_bit_depth(png, info);
    // The palette and the rows belong to libpng's structures, so both are copied into the result
    // before those are destroyed.
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0)
      decoded.palette.assign(colours, colours + count);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < decoded.height; ++y)
      decoded.rows.emplace_back(rows[y], rows[y] + rowBytes);
  }
  // Reached after a failed read as well, so the structures and the file are released either way.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return decoded;
}

// Every pixel of a decoded PNG against the picture, zoomed, in colours.
void expectPicture(const DecodedPng& png, const Picture& picture,
                   const std::string& palette, PngLayout layout, int zoom) {
  // A failed ASSERT leaves just this function, and the calling test goes on. The size checks come
  // first because the loops below index the rows and the palette without further checks.
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, picture.width * zoom);
  ASSERT_EQ(png.height, picture.height * zoom);
  EXPECT_EQ(png.bitDepth, 8);
  // In the paletted layout all 256 entries are compared, also those that no pixel uses.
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
  // Reports at most five wrong pixels; a shifted 320x200 picture at zoom 3 could otherwise print
  // 576,000 messages.
  int wrong = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      // Integer division maps each zoomed block to its source pixel: at zoom 3 the output columns
      // 0 to 2 show column 0, and 3 to 5 show column 1.
      const unsigned char index = picture.at(x / zoom, y / zoom);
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

// --- the PNG writer --------------------------------------------------------

// A screen whose registers hold `palette` and whose page `page` shows
// `picture` at (x, y).
void paint(modex::Screen& screen, const Picture& picture,
           const std::string& palette, int x, int y, std::uint16_t page) {
  // Copies registerBytes bytes, so the palette string must be at least that long.
  std::memcpy(screen.registers(), palette.data(), modex::registerBytes);
  for (int row = 0; row < picture.height; ++row)
    for (int column = 0; column < picture.width; ++column)
      screen.setPixel(x + column, y + row, page, picture.at(column, row));
}

TEST(PagePng, VgaValuesScaleToEightBitsRounded) {
  const struct {
    unsigned vga, eight;
  } known[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  // The exact value is v x 85 / 21, which cannot end in one half, so rounding has a single right
  // answer for each of the 64 values.
  for (const auto& k : known) EXPECT_EQ(image::vgaToEightBit(k.vga), k.eight);
  for (unsigned v = 0; v <= 63; ++v)
    EXPECT_EQ(image::vgaToEightBit(v), std::lround(v * 255.0 / 63.0)) << v;
}

TEST(PagePng, ShowsEveryPixelOfTheRegionInTheRegistersColours) {
  // Covers widths that are not multiples of 4, a start away from the corner and a page other than
  // 0, where a mistake in plane or address arithmetic would move pixels.
  const struct {
    const char* name;
    Picture picture;
    int x, y;
    std::uint16_t page;
  } regions[] = {
      {"5x2", pictureOf({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}), 0, 0, 0},
      {"1x1 high colour", pictureOf({{0xC7}}), 3, 1, 0},
      {"7x5 on another page", patterned(7, 5, 2), 5, 9, 0x4B00},
      {"320x200", patterned(320, 200, 3), 0, 0, 0},
      {"320x204", patterned(320, 204, 4), 0, 0, 0},
  };
  const std::string palette = vgaPalette();
  ScratchDir dir;
  for (const auto& r : regions)
    for (const PngLayout layout : {PngLayout::paletted, PngLayout::rgb})
      for (const int zoom : {1, 3}) {
        SCOPED_TRACE(std::string(r.name) + " zoom " + std::to_string(zoom) +
                     (layout == PngLayout::rgb ? " rgb" : " paletted"));
        // A new screen for each combination, so that no pixels or colours of an earlier one can
        // make a later one pass.
        modex::Screen screen;
        paint(screen, r.picture, palette, r.x, r.y, r.page);
        const image::PageRegion region{r.x, r.y, r.picture.width,
                                       r.picture.height, r.page};
        // The same file is written again and again; asserting the status first makes sure that the
        // picture decoded next is the new one.
        ASSERT_EQ(image::writePagePng(dir.path("s.png").c_str(), screen, region,
                                      layout, zoom),
                  Status::done);
        expectPicture(decodePng(dir.path("s.png")), r.picture, palette, layout,
                      zoom);
      }
}

TEST(PagePng, RefusalsLeaveAnExistingFileAsItWas) {
  ScratchDir dir;
  modex::Screen screen;
  const std::string keep = "an older picture";
  const image::PageRegion small{0, 0, 5, 2, 0};
  // For the wide region the zoom is the largest allowed, so it is the width multiplied by the zoom
  // that is refused, not the zoom by itself.
  const struct {
    const char* name;
    image::PageRegion region;
    int zoom;
    Status status;
  } cases[] = {
      {"zoom 0", small, 0, Status::badZoom},
      {"negative zoom", small, -3, Status::badZoom},
      {"zoom past the largest", small, image::maxZoom + 1, Status::badZoom},
      {"wider than a PNG takes",
       {0, 0, 40000, 1, 0},
       image::maxZoom,
       Status::badZoom},
      {"no width", {0, 0, 0, 2, 0}, 1, Status::spriteEmpty},
      {"negative height", {0, 0, 5, -1, 0}, 1, Status::spriteEmpty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back before each case, so one case that damages the file does not make the following
    // ones fail.
    tavrick_test::writeFile(dir.path("s.png"), keep);
    EXPECT_EQ(image::writePagePng(dir.path("s.png").c_str(), screen, c.region,
                                  PngLayout::paletted, c.zoom),
              c.status);
    EXPECT_EQ(tavrick_test::readFile(dir.path("s.png")), keep);
  }
  // The largest zoom itself is accepted; only one step more was refused above.
  EXPECT_EQ(image::writePagePng(dir.path("z.png").c_str(), screen, small,
                                PngLayout::paletted, image::maxZoom),
            Status::done);
  EXPECT_EQ(decodePng(dir.path("z.png")).width, 5 * image::maxZoom);
  EXPECT_EQ(image::writePagePng(dir.path("no/such/dir/s.png").c_str(), screen,
                                small, PngLayout::rgb, 1),
            Status::writeFailed);
  // The directory holds exactly the two expected files: the refusals and the failed write left no
  // partial or temporary file behind.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"s.png", "z.png"}));
}

TEST(PagePng, FailedAllocationIsReportedAndWritesNothing) {
  ScratchDir dir;
  modex::Screen screen;
  const image::PageRegion region{0, 0, 7, 5, 0};
  // 0 means that no allocation fails; the call also starts the count again. This first run finds
  // out how many allocations one picture takes.
  qub::failAllocation(0);
  ASSERT_EQ(image::writePagePng(dir.path("s.png").c_str(), screen, region,
                                PngLayout::rgb, 2),
            Status::done);
  const unsigned long allocations = qub::allocationCount();
  ASSERT_GE(allocations, 1u);  // the row
  // Without this, the file from the counting run would still be there and the check for a missing
  // file below would fail.
  std::remove(dir.path("s.png").c_str());
  // Fails each allocation in turn, the first to the last, so that every error path is taken once.
  for (unsigned long k = 1; k <= allocations; ++k) {
    qub::failAllocation(k);
    EXPECT_EQ(image::writePagePng(dir.path("s.png").c_str(), screen, region,
                                  PngLayout::rgb, 2),
              Status::outOfMemory)
        << k;
    EXPECT_FALSE(tavrick_test::fileExists(dir.path("s.png"))) << k;
  }
  qub::failAllocation(0);
}

// --- the qubview tool -------------------------------------------------------

// What the page shows for `picture` drawn over `background`: colour 0 is the
// background when the sprite is drawn transparently.
Picture onBackground(const Picture& picture, bool transparent,
                     unsigned char background) {
  // Works on a copy, as the same sprite serves many cases. When the sprite is not transparent,
  // colour 0 is drawn as colour 0 and the background does not show.
  Picture shown = picture;
  if (transparent)
    for (unsigned char& pixel : shown.pixels)
      if (pixel == 0) pixel = background;
  return shown;
}

// Each test gets a new scratch directory with the same sprite and palette as loose files and
// inside game.qar. The tool runs in that directory, so the cases can use short names and the
// expected messages contain no scratch path.
class Qubview : public ::testing::Test {
 protected:
  // The sprite and the palette are members with initialisers of their own, so they are ready when
  // this body writes them to files.
  Qubview() {
    tavrick_test::writeFile(dir_.path("s.qub"), expectedSpriteFile(sprite_));
    tavrick_test::writeFile(dir_.path("p.qpl"), palette_);
    // The palette lies after 19 other bytes and is followed by a tail, so reading from the start
    // or from the end of the file would give wrong colours.
    tavrick_test::writeFile(dir_.path("p.dm"),
                            std::string(19, 'D') + palette_ + "tail");
    tavrick_test::writeFile(
        dir_.path("game.qar"),
        tavrick_test::archiveOf(
            {{"s.qub", expectedSpriteFile(sprite_)}, {"p.qpl", palette_}}));
  }
  // The arguments go to the program as a list, without a shell, so names need no quoting.
  tavrick_test::RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUBVIEW_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return tavrick_test::run(argv, dir_.root());
  }

  ScratchDir dir_;
  // Colour 0 inside and a width that is not a multiple of 4.
  const Picture sprite_ = pictureOf(
      7, 5, [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 1 + x * 9 + y; });
  const std::string palette_ = vgaPalette();
};

TEST_F(Qubview, DrawsTheSpriteAsEachOptionAsks) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string palette;
    // What the picture should look like, not which option was given: both --masked and --fast let
    // the background show through colour 0, while the plain form covers it.
    bool transparent;
    unsigned char background;
    PngLayout layout;
    int zoom;
  } cases[] = {
      {"plain",
       {"--palette", "p.qpl"},
       palette_,
       false,
       0,
       PngLayout::paletted,
       1},
      {"scaled",
       {"--palette", "p.qpl", "--scale", "3"},
       palette_,
       false,
       0,
       PngLayout::paletted,
       3},
      {"rgb",
       {"--rgb", "--scale", "2", "--palette", "p.qpl"},
       palette_,
       false,
       0,
       PngLayout::rgb,
       2},
      {"masked",
       {"--masked", "--background", "200", "--palette", "p.qpl"},
       palette_,
       true,
       200,
       PngLayout::paletted,
       1},
      {"background under show",
       {"--background", "9", "--palette", "p.qpl"},
       palette_,
       false,
       9,
       PngLayout::paletted,
       1},
      {"fast",
       {"--fast", "--background", "77", "--palette", "p.qpl"},
       palette_,
       true,
       77,
       PngLayout::paletted,
       1},
      {"fast, masked asked too",
       {"--fast", "--masked", "--background", "5"},
       greyRamp(),
       true,
       5,
       PngLayout::paletted,
       1},
      {"grey ramp", {}, greyRamp(), false, 0, PngLayout::rgb, 1},
      {"DM256",
       {"--dm256", "p.dm"},
       palette_,
       false,
       0,
       PngLayout::paletted,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    // Adds --rgb where a case expects that layout but does not name the option, as the grey ramp
    // case does.
    if (c.layout == PngLayout::rgb &&
        std::find(args.begin(), args.end(), "--rgb") == args.end())
      args.push_back("--rgb");
    args.push_back("s.qub");
    args.push_back("o.png");
    const auto result = run(args);
    EXPECT_EQ(result.status, 0);
    // A successful run is silent on both streams.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    expectPicture(decodePng(dir_.path("o.png")),
                  onBackground(sprite_, c.transparent, c.background), c.palette,
                  c.layout, c.zoom);
  }
}

TEST_F(Qubview, ReadsSpriteAndPaletteFromAnArchive) {
  for (const char* form : {"--masked", "--fast"}) {
    SCOPED_TRACE(form);
    // "game" gets .qar added, and member names match in any case: P.QPL finds p.qpl and S.qub
    // finds s.qub.
    const auto result = run({"--archive", "game", "--palette", "P.QPL", form,
                             "--background", "3", "S.qub", "o.png"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    expectPicture(decodePng(dir_.path("o.png")), onBackground(sprite_, true, 3),
                  palette_, PngLayout::paletted, 1);
  }
}

// --palette reads every format the converter reads, from a file or from a
// member of an archive named as GAME.QAR:MEMBER.
TEST_F(Qubview, PaletteInEveryFormatTheConverterReads) {
  image::Palette colours;
  // Entry i takes the three bytes from 3 x i on, still in the VGA range 0..63.
  for (int i = 0; i < 256; ++i)
    colours.colours[i] = {static_cast<std::uint8_t>(palette_[3 * i]),
                          static_cast<std::uint8_t>(palette_[3 * i + 1]),
                          static_cast<std::uint8_t>(palette_[3 * i + 2])};
  // The ending chooses the format, in either case, as p.PCX shows.
  for (const char* name : {"p.gpl", "p.pal", "p.act", "p.hex", "p.PCX"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(image::writePaletteFile(dir_.path(name).c_str(), colours));
    // A picture left from the previous format would pass the comparison, so it goes first.
    std::remove(dir_.path("o.png").c_str());
    const auto result = run({"--palette", name, "s.qub", "o.png"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Compared with the original palette_, so the colours must come back unchanged from writing
    // and reading in each format.
    expectPicture(decodePng(dir_.path("o.png")), sprite_, palette_,
                  PngLayout::paletted, 1);
  }
  const std::string gpl = tavrick_test::readFile(dir_.path("p.gpl"));
  // One archive with a good palette, one that breaks off after its first word, and a raw one of
  // 768 bytes.
  tavrick_test::writeFile(
      dir_.path("pals.qar"),
      tavrick_test::archiveOf(
          {{"game.gpl", gpl}, {"bad.gpl", "GIMP"}, {"game.qpl", palette_}}));
  const struct {
    std::vector<std::string> args;
    std::string err;  // empty when drawn
  } cases[] = {
      {{"--palette", "pals.qar:game.gpl", "s.qub", "o.png"}, ""},
      // A .qpl member of another archive is read there, not as a file.
      {{"--palette", "pals.qar:game.qpl", "s.qub", "o.png"}, ""},
      {{"--archive", "game", "--palette", "pals.qar:GAME.GPL", "s.qub",
        "o.png"},
       ""},
      {{"--palette", "pals.qar:bad.gpl", "s.qub", "o.png"},
       "qubview: pals.qar:bad.gpl: "},
      {{"--palette", "pals.qar:gone.gpl", "s.qub", "o.png"},
       "qubview: pals.qar:gone.gpl: no such member\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::remove(dir_.path("o.png").c_str());
    const auto result = run(c.args);
    if (!c.err.empty()) {
      EXPECT_EQ(result.status, 1);
      // rfind with position 0 tests whether the message starts with the text. For bad.gpl just the
      // name is fixed here; the reason that follows may be worded freely.
      EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    expectPicture(decodePng(dir_.path("o.png")), sprite_, palette_,
                  PngLayout::paletted, 1);
  }
  // The archive a palette is read from is an input like any other.
  std::remove(dir_.path("o.png").c_str());
  // A hard link gives the archive a second name that ends in .png. It passes the check of the
  // ending, so only comparing the files themselves can stop the write. The name must be free,
  // hence the removal before it.
  std::filesystem::create_hard_link(dir_.path("pals.qar"), dir_.path("o.png"));
  const auto refused =
      run({"--palette", "pals.qar:game.gpl", "s.qub", "o.png"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "qubview: refusing to write o.png: it is the same file as the "
            "archive of the palette pals.qar\n");
}

TEST_F(Qubview, DashWritesThePngToStandardOutput) {
  const auto result = run({"--palette", "p.qpl", "s.qub", "-"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // decodePng() reads from a path, so the captured output is stored in a file first.
  tavrick_test::writeFile(dir_.path("captured.png"), result.out);
  expectPicture(decodePng(dir_.path("captured.png")), sprite_, palette_,
                PngLayout::paletted, 1);
  // The dash must not be taken as a file name as well.
  EXPECT_FALSE(tavrick_test::fileExists(dir_.path("-")));
}

TEST_F(Qubview, HelpGoesToStandardOutput) {
  const auto result = run({"--help"});
  // Help that was asked for is no error: status 0, and nothing on standard error.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("Usage: qubview", 0), 0u);
  EXPECT_EQ(result.err, "");
}

TEST_F(Qubview, RefusalsAndUsageErrors) {
  const std::string good = expectedSpriteFile(sprite_);
  // Cut by three bytes, so the header is whole and only the pixels are incomplete.
  tavrick_test::writeFile(dir_.path("short.qub"),
                          good.substr(0, good.size() - 3));
  // Changes the last of the seven bytes that mark a sprite file and keeps the rest valid.
  tavrick_test::writeFile(dir_.path("magic.qub"), "QARFILX" + good.substr(7));
  // Byte 14 follows the width and height words and is part of the plane header, which then no
  // longer agrees with them.
  tavrick_test::writeFile(dir_.path("header.qub"),
                          good.substr(0, 14) + "\x03" + good.substr(15));
  tavrick_test::writeFile(dir_.path("empty.qub"),
                          expectedSpriteFile(pictureOf({})));
  // 256 x 2 is just 512 pixels, far below the pixel limit of the fast form; it is the width, one
  // over 255, that rules it out.
  const Picture wide = pictureOf(256, 2, [](int x, int) { return x; });
  tavrick_test::writeFile(dir_.path("wide.qub"), expectedSpriteFile(wide));
  tavrick_test::writeFile(dir_.path("short.qpl"), palette_.substr(0, 767));
  std::string bright = palette_;
  // The blue value of entry 1 becomes 64, the first number outside the VGA range; the length stays
  // right.
  bright[5] = 64;
  tavrick_test::writeFile(dir_.path("bright.qpl"), bright);
  tavrick_test::writeFile(dir_.path("bad.qar"), "not an archive at all");
  // Status 2 goes with a faulty command line and a pointer to --help, status 1 with a file that
  // cannot be read, used or written. Giving p.qpl to --dm256 fails on length: it has 768 bytes,
  // while a palette after 19 bytes needs 787.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  } cases[] = {
      {{},
       2,
       "qubview: needs a sprite file and an output file (try 'qubview "
       "--help')\n"},
      {{"s.qub"},
       2,
       "qubview: needs a sprite file and an output file (try 'qubview "
       "--help')\n"},
      {{"s.qub", "o.png", "extra"},
       2,
       "qubview: too many arguments (try 'qubview --help')\n"},
      {{"--zoom", "2", "s.qub", "o.png"},
       2,
       "qubview: unknown option --zoom (try 'qubview --help')\n"},
      {{"s.qub", "o.png", "--scale"},
       2,
       "qubview: --scale takes a whole number from 1 to 32 (try 'qubview "
       "--help')\n"},
      {{"--scale", "0", "s.qub", "o.png"},
       2,
       "qubview: --scale takes a whole number from 1 to 32 (try 'qubview "
       "--help')\n"},
      {{"--scale", "33", "s.qub", "o.png"},
       2,
       "qubview: --scale takes a whole number from 1 to 32 (try 'qubview "
       "--help')\n"},
      {{"--scale", "2x", "s.qub", "o.png"},
       2,
       "qubview: --scale takes a whole number from 1 to 32 (try 'qubview "
       "--help')\n"},
      {{"--background", "256", "s.qub", "o.png"},
       2,
       "qubview: --background takes a colour from 0 to 255 (try 'qubview "
       "--help')\n"},
      {{"--palette", "p.qpl", "--dm256", "p.dm", "s.qub", "o.png"},
       2,
       "qubview: --palette and --dm256 exclude each other (try 'qubview "
       "--help')\n"},
      {{"--archive"},
       2,
       "qubview: --archive needs a file name (try 'qubview --help')\n"},
      {{"short.qub", "o.png"},
       1,
       "qubview: short.qub: is cut short: fewer bytes than its width and "
       "height need\n"},
      {{"magic.qub", "o.png"}, 1, "qubview: magic.qub: is not a sprite file\n"},
      {{"header.qub", "o.png"},
       1,
       "qubview: header.qub: is inconsistent: its plane header disagrees with "
       "its size\n"},
      {{"empty.qub", "o.png"},
       1,
       "qubview: empty.qub: holds no pixels (width or height not above 0)\n"},
      {{"--fast", "wide.qub", "o.png"},
       1,
       "qubview: wide.qub: is too large for the fast form (over 255 wide or "
       "high, or over 18,717 pixels)\n"},
      {{"missing.qub", "o.png"},
       1,
       "qubview: missing.qub: cannot be read: No such file or directory\n"},
      {{"--palette", "short.qpl", "s.qub", "o.png"},
       1,
       "qubview: short.qpl: is shorter than a palette\n"},
      {{"--dm256", "p.qpl", "s.qub", "o.png"},
       1,
       "qubview: p.qpl: is shorter than a palette\n"},
      {{"--palette", "bright.qpl", "s.qub", "o.png"},
       1,
       "qubview: bright.qpl: holds a value above 63, outside the VGA range\n"},
      {{"--palette", "none.qpl", "s.qub", "o.png"},
       1,
       "qubview: none.qpl: cannot be read: No such file or directory\n"},
      {{"--archive", "game", "gone.qub", "o.png"},
       1,
       "qubview: gone.qub in game.qar: no such member\n"},
      {{"--archive", "game", "--palette", "gone.qpl", "s.qub", "o.png"},
       1,
       "qubview: gone.qpl in game.qar: no such member\n"},
      {{"--archive", "nothing", "s.qub", "o.png"},
       1,
       "qubview: nothing.qar: cannot be read: No such file or directory\n"},
      {{"--archive", "bad.qar", "s.qub", "o.png"},
       1,
       "qubview: bad.qar: damaged archive\n"},
      {{"s.qub", "none/o.png"},
       1,
       "qubview: none/o.png: cannot be written: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.args);
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    // The scratch directory starts without o.png, and no case may create it, not even one that
    // fails after the sprite was read.
    EXPECT_FALSE(tavrick_test::fileExists(dir_.path("o.png")));
  }
  // No archive was created for the missing one.
  EXPECT_FALSE(tavrick_test::fileExists(dir_.path("nothing.qar")));
}

// The command line as a shell runs it in the scratch directory: for
// standard input and output sent to files and pipes.
tavrick_test::RunResult shell(const ScratchDir& dir, const std::string& line) {
  // The line is split and expanded by the shell, so paths put into it must not contain spaces or
  // special characters.
  return tavrick_test::run({"/bin/sh", "-c", line}, dir.root());
}

TEST_F(Qubview, HelpVersionAndOptionValuesAfterAnEqualsSign) {
  for (const char* flag : {"-h", "--help"}) {
    const auto result = run({flag});
    EXPECT_EQ(result.status, 0) << flag;
    EXPECT_EQ(result.out.rfind("Usage: qubview", 0), 0u) << flag;
  }
  // The version text comes from the same macro that the tests are built with, so the expected line
  // follows a version change by itself.
  const auto version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("qubview ") + TAVRICK_VERSION + "\n");

  // Long options also take their value after an equals sign, options may stand before "--", and
  // the .png ending is accepted in upper case.
  const auto result = run({"--palette=p.qpl", "--scale=2", "--background=4",
                           "--masked", "s.qub", "--", "o.PNG"});
  EXPECT_EQ(result.status, 0) << result.err;
  expectPicture(decodePng(dir_.path("o.PNG")), onBackground(sprite_, true, 4),
                palette_, PngLayout::paletted, 2);
  // After "--" a name may start with '-'.
  tavrick_test::writeFile(dir_.path("-s.qub"), expectedSpriteFile(sprite_));
  // Without the "--" this name would be read as an option and refused.
  EXPECT_EQ(run({"--", "-s.qub", "o.png"}).status, 0);
  expectPicture(decodePng(dir_.path("o.png")), sprite_, greyRamp(),
                PngLayout::paletted, 1);
}

// Each of these would have replaced an input with a PNG. Nothing is written
// and the input keeps its bytes.
TEST_F(Qubview, OutputsThatWouldReplaceAnInputAreRefused) {
  // Bytes kept from before the runs, to compare with after each refusal.
  const std::string sprite = tavrick_test::readFile(dir_.path("s.qub"));
  const std::string archive = tavrick_test::readFile(dir_.path("game.qar"));
  // A sprite under a .png name, so that it gets past the check of the ending and meets the check
  // for the same file.
  tavrick_test::writeFile(dir_.path("shot.png"), sprite);
  namespace fs = std::filesystem;
  // Hard links make two names for one file. Comparing names would miss them; the tool has to
  // compare what the names lead to.
  fs::create_hard_link(dir_.path("p.qpl"), dir_.path("colours.png"));
  fs::create_hard_link(dir_.path("p.dm"), dir_.path("dm.png"));
  fs::create_hard_link(dir_.path("game.qar"), dir_.path("game.png"));
#ifndef _WIN32
  // The target is relative to the directory of the link, so it leads to s.qub in the scratch
  // directory.
  fs::create_symlink("s.qub", dir_.path("link.png"));
#endif
  const std::string pngOnly =
      ": the output must be a name ending in .png, or - for standard output "
      "(try 'qubview --help')\n";
  // The first three cases fail on the ending of the output name with status 2. The others have a
  // fitting name and are refused with status 1 because the output is one of the inputs, and the
  // message says which one.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      // The palette option forgotten.
      {{"s.qub", "p.qpl"}, 2, "qubview: p.qpl" + pngOnly},
      {{"--palette", "p.qpl", "s.qub", "s.qub"}, 2, "qubview: s.qub" + pngOnly},
      {{"--archive", "game", "s.qub", "game.qar"},
       2,
       "qubview: game.qar" + pngOnly},
      {{"./shot.png", "shot.png"},
       1,
       "qubview: refusing to write shot.png: it is the same file as the "
       "sprite file ./shot.png\n"},
      {{"--palette", "p.qpl", "s.qub", "colours.png"},
       1,
       "qubview: refusing to write colours.png: it is the same file as the "
       "palette file p.qpl\n"},
      {{"--dm256", "p.dm", "s.qub", "dm.png"},
       1,
       "qubview: refusing to write dm.png: it is the same file as the DM256 "
       "file p.dm\n"},
      {{"--archive", "game", "s.qub", "game.png"},
       1,
       "qubview: refusing to write game.png: it is the same file as the "
       "archive game.qar\n"},
#ifndef _WIN32
      {{"s.qub", "link.png"},
       1,
       "qubview: refusing to write link.png: it is the same file as the "
       "sprite file s.qub\n"},
#endif
  };
  for (const auto& c : cases) {
    const auto result = run(c.args);
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    // The inputs are read back after each case, since a right message alone would not show that
    // nothing was written.
    EXPECT_EQ(tavrick_test::readFile(dir_.path("s.qub")), sprite);
    EXPECT_EQ(tavrick_test::readFile(dir_.path("shot.png")), sprite);
    EXPECT_EQ(tavrick_test::readFile(dir_.path("p.qpl")), palette_);
    EXPECT_EQ(tavrick_test::readFile(dir_.path("game.qar")), archive);
  }
}

// Standard input and output sent to files by the shell are files too.
TEST_F(Qubview, RedirectedStreamsThatMeetAnInputAreRefused) {
  TAVRICK_SKIP_ON_WINDOWS("the check asks /dev/fd, which Windows lacks");
  const std::string sprite = tavrick_test::readFile(dir_.path("s.qub"));
  // The same bytes under a .png name, for the case where the sprite comes from standard input and
  // the output has a name.
  tavrick_test::writeFile(dir_.path("s.png"), sprite);
  const std::string bin = QUBVIEW_BIN;
  // The output is appended with >> because a plain > would have the shell empty s.qub before the
  // tool starts. The input would then be gone whatever the tool decides.
  const struct {
    std::string line, err;
  } cases[] = {
      {bin + " s.qub - >>s.qub",
       "qubview: refusing to write standard output: it is the same file as "
       "the sprite file s.qub\n"},
      {bin + " - s.png <s.png",
       "qubview: refusing to write s.png: it is the same file as the sprite "
       "on standard input\n"},
      {bin + " - - <s.qub >>s.qub",
       "qubview: refusing to write standard output: it is the same file as "
       "the sprite on standard input\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = shell(dir_, c.line);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    // Both files are checked after each line, as appended bytes would change them too.
    EXPECT_EQ(tavrick_test::readFile(dir_.path("s.qub")), sprite);
    EXPECT_EQ(tavrick_test::readFile(dir_.path("s.png")), sprite);
  }
}

TEST_F(Qubview, PngIsNotWrittenToATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "a pseudo-terminal needs POSIX";
#else
  // Opens the controlling side of a new pseudo-terminal; O_NOCTTY keeps it from becoming the
  // terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // Access must be granted and the other side unlocked before the shell can open it by name.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // Copied at once, since ptsname may return a buffer that a later call overwrites.
  const std::string terminal = ::ptsname(master);
  // The controlling side stays open until the run is over; closing it earlier would hang up the
  // terminal that the tool is looking at.
  const auto result = shell(
      dir_, std::string(QUBVIEW_BIN) + " --palette p.qpl s.qub - >" + terminal);
  ::close(master);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "qubview: standard output: is a terminal: refusing to write PNG "
            "data to it (redirect it, or name a .png file)\n");
#endif
}

// Standard input, a pipe or a device as the sprite: read up to the largest
// sprite file, so a stream that never ends still gives an answer.
TEST_F(Qubview, SpriteFromStandardInputPipesAndDevices) {
  TAVRICK_SKIP_ON_WINDOWS("the streams are made with /bin/sh");
  // Stops a run after 20 seconds with a failing status, so a tool that waits for ever on a stream
  // fails its case and does not block the tests.
  const std::string bin = "/usr/bin/timeout 20 " + std::string(QUBVIEW_BIN);
  // One named pipe serves both cases that use it. Its writer runs in the background because
  // opening a pipe for writing waits until a reader opens it.
  ASSERT_EQ(::mkfifo(dir_.path("fifo").c_str(), 0600), 0);
  // Each line must give the same picture, whichever way the bytes arrive. In the endless case
  // zeros follow the sprite, so the tool has to stop reading by itself and ignore what comes after
  // the pixels.
  const struct {
    const char* what;
    std::string line;
  } drawn[] = {
      {"dash, a file", bin + " --palette p.qpl - o.png <s.qub"},
      {"dash, a pipe", "cat s.qub | " + bin + " --palette p.qpl - o.png"},
      {"/dev/stdin, a pipe",
       "cat s.qub | " + bin + " --palette p.qpl /dev/stdin o.png"},
      {"the palette from a pipe",
       "cat p.qpl | " + bin + " --palette /dev/stdin s.qub o.png"},
      {"a named pipe",
       "cat s.qub >fifo & " + bin + " --palette p.qpl fifo o.png"},
      // Its writer already waits when the viewer starts: looking at the
      // pipe before reading it must not take the bytes away.
      {"a named pipe whose writer waits",
       "cat s.qub >fifo & sleep 0.3; " + bin + " --palette p.qpl fifo o.png"},
      {"a stream that never ends",
       "(cat s.qub; cat /dev/zero) | " + bin + " --palette p.qpl - o.png"},
  };
  for (const auto& c : drawn) {
    SCOPED_TRACE(c.what);
    // Removed before each line, as the picture of the line before is the same and would pass for a
    // new one.
    std::remove(dir_.path("o.png").c_str());
    const auto result = shell(dir_, c.line);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expectPicture(decodePng(dir_.path("o.png")), sprite_, palette_,
                  PngLayout::paletted, 1);
  }
  // Three different answers: endless zeros lack the opening mark, /dev/null gives no byte at all,
  // and the seven bytes QARFILE are the right start with nothing after them.
  const struct {
    std::string line, err;
  } refused[] = {
      {bin + " /dev/zero o.png", "qubview: /dev/zero: is not a sprite file\n"},
      {bin + " - o.png </dev/null", "qubview: standard input: empty\n"},
      {"printf QARFILE | " + bin + " - o.png",
       "qubview: standard input: is cut short: fewer bytes than its width "
       "and height need\n"},
  };
  // The last drawn picture would make the check for a missing output fail.
  std::remove(dir_.path("o.png").c_str());
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    const auto result = shell(dir_, c.line);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(tavrick_test::fileExists(dir_.path("o.png")));
  }
}

// An archive name from a DOS disk is taken as it is, and a viewer makes no
// archive file.
TEST_F(Qubview, ArchivesAreOnlyReadUnderTheirNamesInAnyCase) {
  // The name already ends in .QAR, so nothing is added to it; a second ending would give
  // GAME.QAR.qar, which is checked for below.
  std::filesystem::rename(dir_.path("game.qar"), dir_.path("GAME.QAR"));
  const auto result =
      run({"--archive", "GAME.QAR", "--palette", "p.qpl", "s.qub", "o.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  expectPicture(decodePng(dir_.path("o.png")), sprite_, palette_,
                PngLayout::paletted, 1);
  // Here .qar is added in lower case and the upper-case archive is not used in its place. Members
  // match in any case, but the archive's own name does not.
  const auto missing = run({"--archive", "game", "s.qub", "x.png"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "qubview: game.qar: cannot be read: No such file or directory\n");
  EXPECT_FALSE(tavrick_test::fileExists(dir_.path("game.qar")));
  EXPECT_FALSE(tavrick_test::fileExists(dir_.path("GAME.QAR.qar")));
}

#ifdef QUBVIEW_WINDOW
// The window reads what the PNG output reads, the same way, and says what
// it cannot use before it opens: these runs need no display.
TEST_F(Qubview, WindowRefusesInputsAsThePngOutputDoes) {
  tavrick_test::writeFile(dir_.path("zero.qub"), "");
  tavrick_test::writeFile(dir_.path("zero.qpl"), "");
  // Its one .qub member is empty and the other is a palette. Named directly the member is reported
  // as empty; when the archive is opened as a whole, it counts as holding no sprite.
  tavrick_test::writeFile(
      dir_.path("e.qar"),
      tavrick_test::archiveOf({{"e.qub", ""}, {"p.qpl", palette_}}));
  // Each case must end with an error before a window is opened; a case that got through would need
  // a display and would wait for keys.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"GAME.QAR"},
       "qubview: GAME.QAR: cannot be read: No such file or directory\n"},
      {{"--archive", "Other"},
       "qubview: Other.qar: cannot be read: No such file or directory\n"},
      {{"--archive", "game", "none.qub"},
       "qubview: none.qub in game.qar: no such member\n"},
      {{"--archive", "game", "p.qpl"},
       "qubview: p.qpl in game.qar: is not a sprite file\n"},
      {{"--archive", "game", "--palette", "none.qpl"},
       "qubview: none.qpl in game.qar: no such member\n"},
      {{"--archive", "e", "e.qub"}, "qubview: e.qub in e.qar: empty\n"},
      {{"e.qar"}, "qubview: e.qar: holds no sprite\n"},
      {{"zero.qub"}, "qubview: zero.qub: empty\n"},
      {{"--palette", "zero.qpl", "s.qub"}, "qubview: zero.qpl: empty\n"},
      {{"--dm256", "zero.qpl", "s.qub"}, "qubview: zero.qpl: empty\n"},
  };
  for (const auto& c : cases) {
    // The option goes in front here, so the cases list just the inputs.
    std::vector<std::string> args = {"--window"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = run(args);
    SCOPED_TRACE(c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
  // A viewer makes no archive under any spelling.
  for (const char* made : {"GAME.QAR", "GAME.QAR.qar", "Other.qar"})
    EXPECT_FALSE(tavrick_test::fileExists(dir_.path(made))) << made;
}
#endif

// Outside the condition on QUBVIEW_WINDOW, so the help has to name the window in a build without
// it too. Looks for fragments, which leaves the rest of the wording free.
TEST_F(Qubview, HelpListsTheWindowAndItsKeys) {
  const auto result = run({"-h"});
  EXPECT_EQ(result.status, 0);
  for (const char* text :
       {"qubview --window [OPTION...] SPRITE|ARCHIVE.qar", "  --window ",
        "Right or Down the next sprite", "f the fast form", "+ and - the scale",
        "c the collision map", "Escape"})
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
}

TEST_F(Qubview, EmptyInputsAndNegativeSizesAreSaidSo) {
  const std::string good = expectedSpriteFile(sprite_);
  // A good sprite and palette stand beside the empty members, so in each case just one input is at
  // fault and the message must name that one.
  tavrick_test::writeFile(dir_.path("e.qar"),
                          tavrick_test::archiveOf({{"s.qub", good},
                                                   {"e.qpl", ""},
                                                   {"e.qub", ""},
                                                   {"p.qpl", palette_}}));
  tavrick_test::writeFile(dir_.path("zero.qub"), "");
  tavrick_test::writeFile(dir_.path("zero.qpl"), "");
  // The width word is at offset 10. FF FF is 65,535 without a sign but -1 as a signed 16-bit
  // number.
  tavrick_test::writeFile(dir_.path("wide.qub"),
                          good.substr(0, 10) + "\xFF\xFF" + good.substr(12));
  // The height word follows at offset 12, low byte first: 00 80 is 0x8000, the lowest signed
  // value, -32,768. The length 2 is given because the text starts with a zero byte, which would
  // otherwise end it.
  tavrick_test::writeFile(
      dir_.path("high.qub"),
      good.substr(0, 12) + std::string("\x00\x80", 2) + good.substr(14));
  // An empty input has a message of its own, different from that for a file that is merely too
  // short, and a missing member is told apart from an empty one.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--archive", "e", "--palette", "e.qpl", "s.qub", "o.png"},
       "qubview: e.qpl in e.qar: empty\n"},
      {{"--archive", "e", "e.qub", "o.png"},
       "qubview: e.qub in e.qar: empty\n"},
      {{"zero.qub", "o.png"}, "qubview: zero.qub: empty\n"},
      {{"--palette", "zero.qpl", "s.qub", "o.png"},
       "qubview: zero.qpl: empty\n"},
      {{"wide.qub", "o.png"},
       "qubview: wide.qub: has a negative width: its width word 0xFFFF is -1 "
       "as the signed 16-bit number it is read as\n"},
      {{"high.qub", "o.png"},
       "qubview: high.qub: has a negative height: its height word 0x8000 is "
       "-32768 as the signed 16-bit number it is read as\n"},
      {{"--archive", "e", "--palette", "none.qpl", "s.qub", "o.png"},
       "qubview: none.qpl in e.qar: no such member\n"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.args);
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(tavrick_test::fileExists(dir_.path("o.png")));
  }
}

TEST_F(Qubview, OptionProblemsAreUsageErrors) {
  // The window cases are not tied to QUBVIEW_WINDOW, so their options must be checked in the same
  // way in a build without the window. Every case stops at the command line, before a file is
  // opened.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--scale=2x", "s.qub", "o.png"},
       "--scale takes a whole number from 1 to 32"},
      {{"--fast=yes", "s.qub", "o.png"}, "--fast takes no value"},
      {{"-x", "s.qub", "o.png"}, "unknown option -x"},
      {{"--palette=", "s.qub", "o.png"}, "--palette needs a file name"},
      {{"s.qub", "o.png", "--dm256"}, "--dm256 needs a file name"},
      {{"s.qub", "picture.pn"},
       "picture.pn: the output must be a name ending in .png, or - for "
       "standard output"},
      // The window takes the same options, through the same parser.
      {{"--window", "--bogus", "s.qub"}, "unknown option --bogus"},
      {{"--window", "--scale=0", "s.qub"},
       "--scale takes a whole number from 1 to 32"},
      {{"--window", "--palette", "p.qpl", "--dm256", "p.dm", "s.qub"},
       "--palette and --dm256 exclude each other"},
      {{"--window", "--rgb", "s.qub"}, "--rgb is for PNG output, not --window"},
      {{"--window"}, "--window needs a sprite file or an archive"},
      {{"--window", "s.qub", "o.png"},
       "--window shows one sprite file or archive"},
      {{"--window=yes", "s.qub"}, "--window takes no value"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.args);
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(result.status, 2);
    // The cases hold just the middle of the message; the program name and the pointer to the help
    // are the same for all.
    EXPECT_EQ(result.err,
              "qubview: " + c.problem + " (try 'qubview --help')\n");
  }
  // Checked once after the loop: no run removes these files, so one written by any case would
  // still be there.
  EXPECT_FALSE(tavrick_test::fileExists(dir_.path("o.png")));
  EXPECT_FALSE(tavrick_test::fileExists(dir_.path("picture.pn")));
}

}  // namespace
