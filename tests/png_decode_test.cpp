// PNG pictures as indexed pictures: every colour type and bit depth,
// transparency, interlacing and damaged files, all made by the test with
// libpng (pngfixture) apart from the committed regression files.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "picture.h"
#include "pngfixture.h"
#include "test_support.h"

namespace {

using image::Colour;
using image::DecodeOptions;
using image::IndexedPicture;
using qub::Result;
using tavrick_test::encodePng;
using tavrick_test::PngImage;

// The colour type codes of a PNG header. They are sums of flags, 1 for a palette, 2 for colour and
// 4 for alpha, so indexed is 1 + 2 and rgba is 2 + 4.
constexpr int grey = 0, rgb = 2, indexed = 3, greyAlpha = 4, rgba = 6;

// The string holds raw bytes, zeros among them, so its size is passed along with the pointer;
// reading it as a C string would stop at the first zero.
Result<IndexedPicture> decode(const std::string& png,
                              const DecodeOptions& options = {}) {
  return image::decodePng(reinterpret_cast<const std::uint8_t*>(png.data()),
                          png.size(), options);
}

// Encodes the image first, so a test that starts from samples still goes through real PNG bytes
// and the same decoder entry as the damaged files.
Result<IndexedPicture> decode(const PngImage& image,
                              const DecodeOptions& options = {}) {
  return decode(encodePng(image), options);
}

// Samples run row by row, one value for each channel of a pixel. Callers that leave them out
// append them afterwards, and must do so before encoding. Palette, tRNS, gamma and interlacing
// keep their defaults until a test sets them.
PngImage imageOf(std::uint32_t width, std::uint32_t height, int colourType,
                 int depth, std::vector<std::uint16_t> samples = {}) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colourType = colourType;
  image.depth = depth;
  image.samples = std::move(samples);
  return image;
}

// Follows the index into the palette, for tests where the visible colour matters and the index
// number it was given does not.
Colour colourAt(const IndexedPicture& picture, std::uint32_t x,
                std::uint32_t y) {
  return picture.palette.colours[picture.at(x, y)];
}

// Decoded palettes hold components of 0 to 63, so each 8-bit value loses its two low bits: 255
// gives 63, 200 gives 50, and 0 to 3 all give 0.
Colour sixBits(int red, int green, int blue) {
  return {static_cast<std::uint8_t>(red >> 2),
          static_cast<std::uint8_t>(green >> 2),
          static_cast<std::uint8_t>(blue >> 2)};
}

// Pixels of 8-bit red, green, blue and alpha, stored in `colourType` at
// `depth`; 16-bit samples get a low byte that must not matter.
PngImage truecolour(int colourType, int depth, std::uint32_t width,
                    std::uint32_t height,
                    const std::vector<std::array<int, 4>>& pixels) {
  PngImage image = imageOf(width, height, colourType, depth);
  // At 16 bits the value becomes the high byte: 40 is stored as 0x28A5. Alpha gets the same low
  // byte, so a fully transparent pixel is stored as 0x00A5 and still has to count as alpha 0.
  const auto stored = [depth](int value) {
    return static_cast<std::uint16_t>(depth == 16 ? value << 8 | 0xA5 : value);
  };
  for (const auto& p : pixels) {
    // Grey types take only the first component; the green and blue given for the pixel are
    // ignored.
    if (colourType == grey || colourType == greyAlpha) {
      image.samples.push_back(stored(p[0]));
    } else {
      for (int k = 0; k < 3; ++k) image.samples.push_back(stored(p[k]));
    }
    // Alpha comes last among a pixel's samples, as PNG orders them. For types without alpha the
    // fourth value is dropped, so one pixel list can serve every colour type.
    if (colourType == greyAlpha || colourType == rgba)
      image.samples.push_back(stored(p[3]));
  }
  return image;
}

// An indexed picture of `width` x 2 pixels of indices x + y.
PngImage indexedImage(int depth, std::uint32_t width, int plteSize) {
  PngImage image = imageOf(width, 2, indexed, depth);
  // Indices wrap at what the depth can hold: at depth 1, row 0 runs 0, 1, 0, 1 and row 1 runs 1,
  // 0, 1, 0. They are not limited by plteSize, so a test can ask for pixels beyond the palette.
  const int entries = 1 << depth;
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      image.samples.push_back(static_cast<std::uint16_t>((x + y) % entries));
  // The three components step differently so that swapped channels or entries show. Red wraps at
  // 256: entry 7 gives 7 * 37 + 3 = 262, stored as 6.
  for (int i = 0; i < plteSize; ++i)
    image.plte.push_back({static_cast<std::uint8_t>(i * 37 + 3),
                          static_cast<std::uint8_t>(255 - i * 11),
                          static_cast<std::uint8_t>(i * 5 + 2)});
  return image;
}

TEST(PngIndexed, EveryDepthKeepsTheIndicesAndReducesThePalette) {
  // At 11 pixels a row ends inside a byte for depths 1, 2 and 4, so row padding must be skipped
  // for the second row to come out right.
  for (const int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(depth);
    // Depth 8 gets 20 entries instead of 256, which leaves a tail to check for default colours.
    // The highest index is 10 + 1 = 11, so the pixels stay within the palette.
    const int plteSize = depth == 8 ? 20 : (1 << depth);
    const PngImage image = indexedImage(depth, 11, plteSize);
    const auto picture = decode(image);
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(picture->width, 11u);
    EXPECT_EQ(picture->height, 2u);
    for (std::size_t k = 0; k < image.samples.size(); ++k)
      ASSERT_EQ(picture->indices[k], image.samples[k]) << k;
    EXPECT_EQ(picture->palette.count, plteSize);
    for (int i = 0; i < plteSize; ++i)
      EXPECT_EQ(picture->palette.colours[i],
                sixBits(image.plte[i][0], image.plte[i][1], image.plte[i][2]))
          << i;
    for (int i = plteSize; i < image::paletteEntries; ++i)
      EXPECT_EQ(picture->palette.colours[i], Colour{}) << i;
    // The indices x + y run from 0 to 11 before wrapping, so 12 values occur unless the depth
    // holds fewer: 2 at depth 1, 4 at depth 2, 12 at depths 4 and 8.
    const int usedCount = std::min(1 << depth, 12);
    for (int i = 0; i < image::paletteEntries; ++i)
      EXPECT_EQ(picture->used[i], i < usedCount) << i;
  }
}

TEST(PngIndexed, PixelsOfEntriesThePlteLacksAreBlack) {
  PngImage image = indexedImage(4, 8, 4);  // indices up to 8, 4 entries
  const auto picture = decode(image);
  // An index past the PLTE is neither refused nor clamped: pixel (7, 0) keeps index 7, the entry
  // counts as used, and its colour is the default one.
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->at(7, 0), 7);
  EXPECT_TRUE(picture->used[7]);
  EXPECT_EQ(colourAt(*picture, 7, 0), Colour{});
}

TEST(PngGrey, SamplesAreScaledToEightBitsAsThePngStandardSays) {
  struct Case {
    int depth;
    std::uint16_t sample;
    int eightBits;
  };
  // Low depths scale so that the highest sample reaches 255: times 255 at 1 bit, 85 at 2 bits, 17
  // at 4 bits. A 16-bit sample gives its high byte, so 0x12FF becomes 0x12, or 18, and reaches the
  // palette as 4.
  const Case cases[] = {{1, 1, 255},        {2, 1, 85},        {2, 2, 170},
                        {4, 1, 17},         {4, 15, 255},      {8, 200, 200},
                        {16, 0x12FF, 0x12}, {16, 0xFF00, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "-bit " << c.sample);
    // The first pixel is black at each depth, and the second carries the sample under test.
    PngImage image = imageOf(2, 1, grey, c.depth, {0, c.sample});
    const auto picture = decode(image);
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(colourAt(*picture, 0, 0), Colour{});
    EXPECT_EQ(colourAt(*picture, 1, 0),
              sixBits(c.eightBits, c.eightBits, c.eightBits));
    EXPECT_NE(picture->at(0, 0), 0) << "opaque black takes index 0";
  }
}

TEST(PngTruecolour, ColoursTakeIndicesInTheOrderTheyFirstAppear) {
  // Row 0: red, green, red, blue; row 1: blue, white, green, red.
  const std::vector<std::array<int, 4>> pixels = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 0, 0, 255},
      {0, 0, 255, 255}, {0, 0, 255, 255}, {255, 255, 255, 255},
      {0, 255, 0, 255}, {255, 0, 0, 255}};
  // Index 0 is kept for transparency, so numbering starts at 1: red 1, green 2, blue 3, white 4. A
  // colour seen again takes the index it already has, also across rows.
  const std::vector<std::uint8_t> expected = {1, 2, 1, 3, 3, 4, 2, 1};
  struct Case {
    int colourType;
    int depth;
  };
  for (const Case c :
       {Case{rgb, 8}, Case{rgb, 16}, Case{rgba, 8}, Case{rgba, 16}}) {
    SCOPED_TRACE(testing::Message() << c.colourType << "/" << c.depth);
    const auto picture =
        decode(truecolour(c.colourType, c.depth, 4, 2, pixels));
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(picture->indices, expected);
    // Four colours and the reserved entry 0.
    EXPECT_EQ(picture->palette.count, 5);
    EXPECT_EQ(picture->palette.colours[0], Colour{});
    EXPECT_FALSE(picture->used[0]) << "index 0 stays reserved";
    EXPECT_EQ(picture->palette.colours[1], (Colour{63, 0, 0}));
    EXPECT_EQ(picture->palette.colours[2], (Colour{0, 63, 0}));
    EXPECT_EQ(picture->palette.colours[3], (Colour{0, 0, 63}));
    EXPECT_EQ(picture->palette.colours[4], (Colour{63, 63, 63}));
  }
}

TEST(PngTruecolour, GreyWithAlphaTakesAlphaFromItsHighByte) {
  // No threshold is set, so an alpha read as anything but 0 or 255 would refuse the picture. At 16
  // bits the stored alphas are 0x00A5 and 0xFFA5, which pass only when the high byte alone is
  // used.
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const auto picture =
        decode(truecolour(greyAlpha, depth, 3, 1,
                          {{40, 0, 0, 0}, {40, 0, 0, 255}, {80, 0, 0, 255}}));
    ASSERT_TRUE(picture) << picture.message();
    // The transparent pixel has the same grey as the second one, yet takes index 0 and no palette
    // entry of its own. Grey 40 becomes 10 and grey 80 becomes 20.
    EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(picture->palette.colours[1], (Colour{10, 10, 10}));
    EXPECT_EQ(picture->palette.colours[2], (Colour{20, 20, 20}));
  }
}

TEST(PngTruecolour, ColoursAreCountedAfterTheReductionToSixBits) {
  const auto picture = decode(truecolour(
      rgb, 8, 3, 1, {{0, 0, 0, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}}));
  ASSERT_TRUE(picture) << picture.message();
  // Components 0 and 3 both reduce to 0 and share index 1, while 4 reduces to 1 and gets index 2.
  // With the reserved entry that makes a count of 3.
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{1, 1, 2}));
  EXPECT_EQ(picture->palette.count, 3);
}

// A picture of `colours` distinct opaque colours, one per pixel.
PngImage manyColours(int colours) {
  // Red and green move in steps of 4, so distinct colours stay distinct after the reduction to six
  // bits: colour 65 is (4, 4, 128) and reduces to (1, 1, 32). Smaller steps would merge colours
  // and spoil the counts the tests rely on.
  std::vector<std::array<int, 4>> pixels;
  for (int i = 0; i < colours; ++i)
    pixels.push_back({(i % 64) * 4, (i / 64) * 4, 128, 255});
  return truecolour(rgb, 8, static_cast<std::uint32_t>(colours), 1, pixels);
}

TEST(PngTruecolour, MoreThan255OpaqueColoursAreRefusedWithTheirCount) {
  const auto fits = decode(manyColours(255));
  ASSERT_TRUE(fits) << fits.message();
  // 255 opaque colours and the reserved entry 0 fill the palette exactly, so the last pixel takes
  // index 255.
  EXPECT_EQ(fits->palette.count, 256);
  EXPECT_EQ(fits->at(254, 0), 255);
  // 256 is the first count that does not fit. 300 shows that counting goes on past the first
  // colour too many, since the message has to give the full number.
  for (const int colours : {256, 300}) {
    const auto refused = decode(manyColours(colours));
    ASSERT_FALSE(refused);
    EXPECT_NE(
        refused.message().find(std::to_string(colours) + " opaque colours"),
        std::string::npos)
        << refused.message();
    EXPECT_EQ(refused.failure().status, qub::Status::tooManyColours);
    // The message must hold no double hyphen, the way a command-line option begins; the status
    // tells callers which case it is.
    EXPECT_EQ(refused.message().find("--"), std::string::npos);
  }
}

TEST(PngAlpha, TransparentPixelsTakeIndexZeroAndPartialAlphaNeedsAThreshold) {
  const std::vector<std::array<int, 4>> pixels = {{10, 20, 30, 0},
                                                  {200, 100, 50, 127},
                                                  {200, 100, 50, 128},
                                                  {90, 90, 90, 255}};
  struct Case {
    std::optional<std::uint8_t> threshold;
    bool decodes;
    std::vector<std::uint8_t> indices;
  };
  // Alpha below the threshold is transparent and alpha equal to it is opaque. At 128 the pixel of
  // alpha 127 goes to index 0 and the one of 128 gets index 1; at 129 both go to 0. At 0 both are
  // opaque and, being the same colour, share index 1.
  const Case cases[] = {
      {std::nullopt, false, {}},
      {std::uint8_t{128}, true, {0, 0, 1, 2}},
      {std::uint8_t{129}, true, {0, 0, 0, 1}},
      {std::uint8_t{0}, true, {0, 1, 1, 2}},  // only alpha 0 is transparent
  };
  for (const int depth : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << depth << "-bit, threshold " << c.threshold.value_or(255)
                   << (c.threshold ? "" : " (none)"));
      DecodeOptions options;
      options.alphaThreshold = c.threshold;
      const auto picture =
          decode(truecolour(rgba, depth, 4, 1, pixels), options);
      ASSERT_EQ(picture.ok(), c.decodes);
      if (!c.decodes) {
        // The message names the first offending pixel and its alpha on the 8-bit scale, also at 16
        // bits, where 127 is stored as 0x7FA5.
        EXPECT_NE(picture.message().find("partial alpha 127 at (1, 0)"),
                  std::string::npos)
            << picture.message();
        EXPECT_EQ(picture.failure().status, qub::Status::partialAlpha);
        EXPECT_EQ(picture.message().find("--"), std::string::npos);
        // A refused decode holds no picture, so the checks below must not be reached.
        continue;
      }
      EXPECT_EQ(picture->indices, c.indices);
      EXPECT_TRUE(picture->transparent[0]);
      EXPECT_TRUE(picture->used[0]);
    }
  }
}

TEST(PngAlpha, TheTrnsColourIsTransparentComparedAtFullDepth) {
  struct Case {
    const char* what;
    PngImage image;
    std::vector<std::uint8_t> indices;
  };
  // The middle pixel differs from the key only in the low byte of red, 0x1235 against 0x1234.
  // Compared after reduction to 8 bits it would match and turn transparent as well.
  PngImage rgb16 = imageOf(
      3, 1, rgb, 16,
      {0x1234, 0x5678, 0x9ABC, 0x1235, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABC});
  rgb16.trnsKey = std::array<std::uint16_t, 3>{0x1234, 0x5678, 0x9ABC};
  PngImage grey4 = imageOf(3, 1, grey, 4, {5, 6, 5});
  // For grey images the key is the first value alone; the other two are filler.
  grey4.trnsKey = std::array<std::uint16_t, 3>{5, 0, 0};
  // Both samples have the high byte 0x80, but only the second equals the key. The first stays
  // opaque and takes index 1.
  PngImage grey16 = imageOf(2, 1, grey, 16, {0x80FF, 0x8000});
  grey16.trnsKey = std::array<std::uint16_t, 3>{0x8000, 0, 0};
  PngImage rgb8 = imageOf(2, 1, rgb, 8, {1, 2, 3, 1, 2, 4});
  rgb8.trnsKey = std::array<std::uint16_t, 3>{1, 2, 4};
  const Case cases[] = {
      {"16-bit RGB, same high bytes", rgb16, {0, 1, 0}},
      {"4-bit grey", grey4, {0, 1, 0}},
      {"16-bit grey", grey16, {1, 0}},
      {"8-bit RGB", rgb8, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = decode(c.image);
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(picture->indices, c.indices);
  }
}

// Six entries, pixels 0..5 in a row; tRNS as given.
PngImage indexedWithAlpha(std::vector<std::uint8_t> alpha,
                          std::uint32_t pixels = 6) {
  // Pixel x takes index x, so the decoded indices read directly as a map from old entry to new
  // entry.
  PngImage image = imageOf(pixels, 1, indexed, 8);
  for (std::uint32_t x = 0; x < pixels; ++x)
    image.samples.push_back(static_cast<std::uint16_t>(x));
  // The palette has six entries whatever `pixels` is, so 5 pixels leave entry 5 unused. Red tells
  // the entries apart: entry i reduces to (10 * i, 2, 3).
  for (int i = 0; i < 6; ++i)
    image.plte.push_back({static_cast<std::uint8_t>(i * 40), 8, 12});
  // The list may be shorter than the palette; by the PNG rules the entries it does not reach are
  // opaque.
  image.trnsAlpha = std::move(alpha);
  return image;
}

TEST(PngIndexedAlpha, TheFirstTransparentEntrySwapsWithZero) {
  const auto picture = decode(indexedWithAlpha({255, 255, 0, 255, 0}));
  ASSERT_TRUE(picture) << picture.message();
  // Old 0 is now entry 2, old 2 entry 0; old 4's pixels are 0 too.
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{2, 1, 0, 3, 0, 5}));
  // Red 80 of old entry 2 reduces to 20 and now stands at entry 0, while the colour of old entry 0
  // has moved to entry 2. The transparent flags move with the colours.
  EXPECT_EQ(picture->palette.colours[0], (Colour{20, 2, 3}));
  EXPECT_EQ(picture->palette.colours[2], (Colour{0, 2, 3}));
  EXPECT_TRUE(picture->transparent[0]);
  EXPECT_FALSE(picture->transparent[2]);
  // Entry 4 keeps its place and its transparent flag, but its pixels were sent to 0, so it no
  // longer counts as used.
  EXPECT_TRUE(picture->transparent[4]);
  EXPECT_FALSE(picture->used[4]);
  EXPECT_TRUE(picture->used[0]);
}

TEST(PngIndexedAlpha, EntryZeroAlreadyTransparentStaysInPlace) {
  const auto picture = decode(indexedWithAlpha({0, 255, 255, 0}));
  ASSERT_TRUE(picture) << picture.message();
  // Nothing is swapped here. Only the pixel of entry 3, also transparent, changes its index, to 0;
  // entries 4 and 5 lie past the tRNS list and are opaque.
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{0, 1, 2, 0, 4, 5}));
  EXPECT_EQ(picture->palette.colours[0], (Colour{0, 2, 3}));
}

TEST(PngIndexedAlpha, AnUnusedTransparentEntryStillTakesEntryZeroAway) {
  // Entry 5 is transparent but no pixel takes it: the opaque colour of
  // entry 0 must not become transparent.
  const auto picture =
      decode(indexedWithAlpha({255, 255, 255, 255, 255, 0}, 5));
  ASSERT_TRUE(picture) << picture.message();
  // Entries 0 and 5 change places, so the pixel of old entry 0 now reads 5. Entry 0 holds the
  // transparent colour, which no pixel uses.
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{5, 1, 2, 3, 4}));
  EXPECT_EQ(picture->palette.colours[5], (Colour{0, 2, 3}));
  EXPECT_FALSE(picture->used[0]);
}

TEST(PngIndexedAlpha, PartialAlphaFollowsTheAlphaRuleWhereAPixelTakesIt) {
  struct Case {
    const char* what;
    std::uint32_t pixels;
    std::optional<std::uint8_t> threshold;
    bool decodes;
    std::vector<std::uint8_t> indices;
  };
  // Entry 2 is fully transparent and swaps with 0 in each case that decodes. Entry 5 has alpha
  // 128: it refuses the picture only if a pixel takes it and no threshold is set. Threshold 200
  // makes it transparent, sending its pixel to 0; threshold 128 makes it opaque, so the pixel
  // keeps 5.
  const Case cases[] = {
      {"used, no threshold", 6, std::nullopt, false, {}},
      {"unused, no threshold", 5, std::nullopt, true, {2, 1, 0, 3, 4}},
      {"below the threshold", 6, std::uint8_t{200}, true, {2, 1, 0, 3, 4, 0}},
      {"at the threshold", 6, std::uint8_t{128}, true, {2, 1, 0, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeOptions options;
    options.alphaThreshold = c.threshold;
    const auto picture = decode(
        indexedWithAlpha({255, 255, 0, 255, 255, 128}, c.pixels), options);
    ASSERT_EQ(picture.ok(), c.decodes);
    if (!c.decodes) {
      // For indexed pictures the message names the palette entry, not a pixel position as it does
      // for truecolour.
      EXPECT_NE(picture.message().find("entry 5 of partial alpha 128"),
                std::string::npos)
          << picture.message();
      EXPECT_EQ(picture.failure().status, qub::Status::partialAlpha);
      EXPECT_EQ(picture.message().find("--"), std::string::npos);
      continue;
    }
    EXPECT_EQ(picture->indices, c.indices);
  }
}

TEST(PngInterlaced, GivesTheSamePictureAsTheSameDataPlain) {
  std::vector<PngImage> images;
  // Interlacing spreads the pixels over seven passes, and small pictures leave some of them empty:
  // a 1 x 1 picture has data in the first pass only. Side 13 fills all seven and is no multiple of
  // the 8 x 8 pattern.
  for (const std::uint32_t side : {1u, 2u, 3u, 13u}) {
    PngImage image = indexedImage(2, side, 4);
    image.height = 2;
    images.push_back(image);
    std::vector<std::array<int, 4>> pixels;
    // The pictures are two rows higher than wide, so mixing up width and height would show. The
    // largest has 13 * 15 = 195 pixels, which cannot exceed the limit of 255 opaque colours.
    for (std::uint32_t k = 0; k < side * (side + 2); ++k)
      pixels.push_back({static_cast<int>(k * 29 % 256),
                        static_cast<int>(k * 7 % 256),
                        static_cast<int>(k % 3) * 100, k % 5 == 0 ? 0 : 255});
    images.push_back(truecolour(rgba, 8, side, side + 2, pixels));
    images.push_back(truecolour(rgb, 16, side, side + 2, pixels));
    images.push_back(truecolour(greyAlpha, 16, side, side + 2, pixels));
  }
  for (PngImage& image : images) {
    SCOPED_TRACE(testing::Message()
                 << image.colourType << "/" << image.depth << " " << image.width
                 << "x" << image.height);
    // The plain decode has to come before the flag is set, since the same image object is then
    // encoded again as interlaced.
    const auto plain = decode(image);
    image.interlaced = true;
    const std::string interlacedPng = encodePng(image);
    const auto interlaced = decode(interlacedPng);
    ASSERT_TRUE(plain) << plain.message();
    ASSERT_TRUE(interlaced) << interlaced.message();
    // Equal indices also mean that colours are numbered by their place in the finished rows.
    // Numbering them as the passes deliver pixels would give another order.
    EXPECT_EQ(interlaced->indices, plain->indices);
    EXPECT_EQ(interlaced->palette, plain->palette);
    EXPECT_EQ(interlaced->used, plain->used);
  }
}

TEST(PngColourSpace, GammaIsNotApplied) {
  PngImage image = truecolour(rgb, 8, 1, 1, {{100, 150, 200, 255}});
  // The file states a gamma of 1.0, yet the samples must arrive unchanged apart from the
  // reduction: (100, 150, 200) becomes (25, 37, 50).
  image.gamma = 1.0;
  const auto picture = decode(image);
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(colourAt(*picture, 0, 0), sixBits(100, 150, 200));
}

// ---------------------------------------------------------------- damage

std::string validPng() {
  std::vector<std::array<int, 4>> pixels;
  // Red rises by 4 per pixel, giving 64 colours that stay distinct after the reduction.
  for (int k = 0; k < 64; ++k) pixels.push_back({k * 4, 255 - k, k, 255});
  PngImage image = truecolour(rgb, 8, 8, 8, pixels);
  // The key is there so that the file has a tRNS chunk for the damage tests to find. It matches no
  // pixel, because green never falls below 192.
  image.trnsKey = std::array<std::uint16_t, 3>{0, 0, 0};
  return encodePng(image);
}

TEST(PngDamage, DamagedFilesAreRefusedWithAReason) {
  using tavrick_test::findChunk;
  using tavrick_test::fixChunkCrc;
  struct Case {
    const char* what;
    std::string png;
    const char* reason;
  };
  const std::string good = validPng();
  // The undamaged file must decode, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(decode(good));
  std::vector<Case> cases;
  cases.push_back(
      {"not a PNG", "GIF89a, nothing like a PNG", "no PNG signature"});
  cases.push_back({"empty", "", "no PNG signature"});
  // The PNG signature is 8 bytes long, so this file passes the signature check and then ends.
  cases.push_back({"signature only", good.substr(0, 8), "not a readable PNG"});
  {
    const auto idat = findChunk(good, "IDAT");
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, and `offset` points at
    // the length. Data therefore starts at offset + 8 and the CRC at offset + 8 + length.
    cases.push_back({"cut in the data",
                     good.substr(0, idat.offset + 8 + idat.length / 2),
                     "not a readable PNG"});
    std::string crc = good;
    // Changes one bit of the stored CRC and leaves the data as it was.
    crc[idat.offset + 8 + idat.length] ^= 0x10;
    cases.push_back({"data CRC wrong", crc, "CRC"});
    std::string zlib = good;
    zlib[idat.offset + 8 + idat.length / 2] ^= 0x10;
    // With the CRC made to match the altered data, the fault gets past the checksum and has to be
    // found when the data is decompressed.
    fixChunkCrc(zlib, idat);
    cases.push_back({"compressed data damaged", zlib, "not a readable PNG"});
    std::string length = good;
    // This is the top byte of the big-endian length, so the chunk claims more than two billion
    // bytes.
    length[idat.offset] = 0x7F;
    cases.push_back({"data length absurd", length, "not a readable PNG"});
    const auto iend = findChunk(good, "IEND");
    cases.push_back(
        {"no end chunk", good.substr(0, iend.offset), "not a readable PNG"});
  }
  {
    std::string trns = good;
    const auto chunk = findChunk(trns, "tRNS");
    // The signature stands at offset 0, so no chunk can start there.
    ASSERT_NE(chunk.offset, 0u);
    // Alters the key and leaves its CRC stale. By default libpng only warns about a bad CRC in an
    // ancillary chunk and drops the chunk, which would lose the transparency without a word; here
    // the file must be refused.
    trns[chunk.offset + 8] ^= 1;
    cases.push_back({"ancillary tRNS CRC wrong", trns, "CRC"});
  }
  cases.push_back({"100,000 x 100,000 declared",
                   tavrick_test::pngHeaderOnly(100000, 100000, 8, rgba),
                   "is 100,000 x 100,000 pixels"});
  // 8,193 x 8,192 is 67,117,056 pixels, one column over the limit of 8,192 x 8,192 = 67,108,864.
  cases.push_back({"just over 64 Mi pixels",
                   tavrick_test::pngHeaderOnly(8193, 8192, 8, rgba),
                   "at most 67,108,864 pixels"});
  // Two million pixels are well within the pixel limit, so only the limit on a side can refuse
  // this one.
  cases.push_back({"wider than any side",
                   tavrick_test::pngHeaderOnly(2000000, 1, 8, grey),
                   "1,000,000 on a side"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = decode(c.png);
    ASSERT_FALSE(picture);
    EXPECT_NE(picture.message().find(c.reason), std::string::npos)
        << picture.message();
    // A reason has to stay on one line.
    EXPECT_EQ(picture.message().find('\n'), std::string::npos);
  }
}

TEST(PngDamage, ALowerPixelLimitRefusesFromTheHeader) {
  DecodeOptions options;
  // The picture is 8 x 8 = 64 pixels. A limit of 63 refuses it and a limit of 64 lets it through,
  // so the limit itself is allowed.
  options.maxPixels = 63;
  const auto refused = decode(validPng(), options);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.message().find("at most 63 pixels"), std::string::npos)
      << refused.message();
  options.maxPixels = 64;
  EXPECT_TRUE(decode(validPng(), options));
}

// The committed regression files, each named by its fault.
TEST(PngDamage, CommittedDamagedFilesAreRefused) {
  // For these files only a refusal with some message is required; the wording is checked on the
  // files made in memory above.
  const char* const names[] = {
      "png-crc-error.png", "png-cut-short.png", "png-huge-dimensions.png",
      "png-chunk-length-past-end.png", "png-palette-missing.png"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto picture = image::readPng(
        (std::string(TAVRICK_TEST_DATA) + "/bad/" + name).c_str());
    ASSERT_FALSE(picture);
    EXPECT_FALSE(picture.message().empty());
  }
}

// ---------------------------------------------------------------- files

TEST(PngFiles, TheFileFormReadsAsTheMemoryForm) {
  tavrick_test::ScratchDir dir;
  const std::string png = validPng();
  tavrick_test::writeFile(dir.path("ship.png"), png);
  const auto fromFile = image::readPng(dir.path("ship.png").c_str());
  const auto fromMemory = decode(png);
  ASSERT_TRUE(fromFile) << fromFile.message();
  EXPECT_EQ(fromFile->indices, fromMemory->indices);
  EXPECT_EQ(fromFile->palette, fromMemory->palette);
  // readPicture is not told the format, and must give the same indices as the PNG reader called by
  // name.
  const auto picked = image::readPicture(dir.path("ship.png").c_str());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->indices, fromMemory->indices);

  const auto missing = image::readPng(dir.path("none.png").c_str());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("cannot be read"), std::string::npos);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- palettes

qub::Result<image::Palette> pngPalette(const PngImage& image) {
  // The encoded bytes are kept in a local string because parsePalette is given a pointer into
  // them.
  const std::string png = encodePng(image);
  return image::parsePalette(image::PaletteFormat::png,
                             reinterpret_cast<const std::uint8_t*>(png.data()),
                             png.size());
}

TEST(PngPalette, AnIndexedPngGivesItsPlteAsItStands) {
  // tRNS moves nothing here: a palette file keeps its entries in place.
  PngImage image = indexedWithAlpha({255, 0});
  const auto palette = pngPalette(image);
  ASSERT_TRUE(palette) << palette.message();
  // Entry 1 is transparent here, and decodePng would swap it with entry 0. As a palette it stays
  // at 1, where red 40 reads as 10, and all six entries are counted.
  EXPECT_EQ(palette->count, 6);
  EXPECT_EQ(palette->colours[1], (Colour{10, 2, 3}));
}

TEST(PngPalette, OtherPngsGiveTheirColoursInOrderOfFirstAppearance) {
  // A strip of colours as palette sites publish them; alpha plays no part.
  const auto palette = pngPalette(truecolour(rgba, 8, 5, 1,
                                             {{255, 0, 0, 255},
                                              {0, 0, 0, 0},
                                              {255, 0, 0, 255},
                                              {1, 2, 3, 128},
                                              {2, 2, 3, 255}}));
  // The second red adds nothing, and black counts although its alpha is 0. No entry is reserved
  // for transparency, so red takes entry 0. (1, 2, 3) and (2, 2, 3) stay separate entries even
  // though both reduce to black.
  ASSERT_TRUE(palette) << palette.message();
  ASSERT_EQ(palette->count, 4) << "8-bit colours are told apart before the "
                                  "reduction to 6 bits";
  EXPECT_EQ(palette->colours[0], (Colour{63, 0, 0}));
  EXPECT_EQ(palette->colours[1], Colour{});
  EXPECT_EQ(palette->colours[2], (Colour{0, 0, 0}));
  EXPECT_EQ(palette->colours[3], (Colour{0, 0, 0}));

  std::vector<std::array<int, 4>> many;
  // The last colour, i = 256, is (0, 1, 0) and differs from the first only in green. That makes
  // 257 distinct colours, one more than a palette can hold.
  for (int i = 0; i < 257; ++i) many.push_back({i % 256, i / 256, 0, 255});
  const auto refused = pngPalette(truecolour(rgb, 8, 257, 1, many));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.message().find("more than 256 colours"), std::string::npos);
}

}  // namespace

// ------------------------------------------------- the converter's header rule

// Without frames the converter refuses a picture from its header alone, with
// its size message: behind each header here lie bytes that decode to
// nothing, so a decode would have said so instead. At the limits the header
// passes and the damage is found; with frames no sprite limit applies.
TEST(HeaderRule, PicturesLargerThanASpriteAreRefusedBeforeTheirDecode) {
  const std::string garbage(4096, '\xC7');
  // Builds a one-plane PCX header. The left and top edges stay 0 and the right and bottom edges
  // are inclusive, so size minus one is stored, low byte first: width 2000 gives 1999, bytes 0xCF
  // and 0x07.
  const auto pcxHeader = [](std::uint8_t bits, std::uint16_t width,
                            std::uint16_t height, std::uint16_t bpl) {
    std::string bytes(128, '\0');
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = 1;
    bytes[3] = static_cast<char>(bits);
    bytes[8] = static_cast<char>((width - 1) & 0xFF);
    bytes[9] = static_cast<char>((width - 1) >> 8);
    bytes[10] = static_cast<char>((height - 1) & 0xFF);
    bytes[11] = static_cast<char>((height - 1) >> 8);
    bytes[65] = 1;
    bytes[66] = static_cast<char>(bpl & 0xFF);
    bytes[67] = static_cast<char>(bpl >> 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string header;
    const char* size;  // "W x H" of the size message, or null: not refused
  };
  // 320 x 205 is within both side limits, but its 65,600 pixels at a byte each exceed a block of
  // 65,535 bytes, while 320 x 204 gives 65,280 and fits. For the 8-bit PCX the width reported is
  // the 1,100 bytes per line, not the 100 pixels declared.
  const Case cases[] = {
      {"PNG wider than 1,020", tavrick_test::pngHeaderOnly(1021, 10, 8, 2),
       "1021 x 10"},
      {"PNG higher than 255", tavrick_test::pngHeaderOnly(16, 256, 8, 6),
       "16 x 256"},
      {"PNG of 8,192 x 8,192 16-bit RGBA",
       tavrick_test::pngHeaderOnly(8192, 8192, 16, 6), "8192 x 8192"},
      {"PNG whose planar form exceeds a block",
       tavrick_test::pngHeaderOnly(320, 205, 8, 2), "320 x 205"},
      {"PNG of the largest sprite", tavrick_test::pngHeaderOnly(320, 204, 8, 2),
       nullptr},
      {"256-colour PCX of long lines", pcxHeader(8, 100, 10, 1100),
       "1100 x 10"},
      {"4-bit PCX wider than 1,020", pcxHeader(4, 2000, 10, 1000), "2000 x 10"},
      {"4-bit PCX of the largest sprite", pcxHeader(4, 320, 204, 160), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavrick_test::ScratchDir dir;
    // PCX cases are written under a .png name too, so their size messages can only appear if the
    // format is told from the content.
    const std::string name = dir.path("big.png");
    tavrick_test::writeFile(name, c.header + garbage);
    tavrick::conversionOptions options;
    options.pictures = {name};
    const qub::Outcome run = tavrick::convertPictures(options);
    // The run fails in each case, because the bytes after the header are no picture. What the test
    // tells apart is the reason given.
    ASSERT_FALSE(run);
    const qub::Failure& refused = run.failure();
    EXPECT_EQ(refused.subject, name);
    const std::string sizeMessage =
        std::string("is ") + (c.size ? c.size : "") +
        " pixels; a sprite is at most 1,020 pixels wide and 255 high, in one "
        "65,535-byte block";
    if (c.size) {
      EXPECT_EQ(qub::message(refused), sizeMessage);
      // The same file again, now as a sheet of frames: the sheet may be larger than a sprite. The
      // run may still fail on the bytes behind the header, but not with the sprite size message.
      options.frames = tavrick::frameGrid{16, 8};
      const qub::Outcome asSheet = tavrick::convertPictures(options);
      if (!asSheet) {
        EXPECT_EQ(asSheet.message().find("a sprite is at most"),
                  std::string::npos)
            << asSheet.message();
      }
    } else {
      // At exactly the largest size the header passes, so the refusal must come from the damaged
      // data and say something else.
      EXPECT_EQ(qub::message(refused).find("a sprite is at most"),
                std::string::npos)
          << qub::message(refused);
    }
  }
}
