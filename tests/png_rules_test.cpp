// The rules every PNG decoder's rows go through (the tools' libpng, the
// page's fast-png), on decoded forms made by hand: what no decoder should
// hand over is refused, and grey scaling, 16-bit keys and tRNS entries give
// the picture the converter takes. Built with or without libpng.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagecore.h"
#include "picture.h"

namespace {

using image::DecodedPng;
namespace colour = image::pngColour;

DecodedPng decodedOf(std::uint32_t width, std::uint32_t height,
                     std::uint8_t colourType, std::uint8_t depth,
                     std::vector<std::uint8_t> rows) {
  DecodedPng png;
  png.width = width;
  png.height = height;
  png.colourType = colourType;
  png.depth = depth;
  png.rows = std::move(rows);
  return png;
}

TEST(PngRules, RefusesWhatNoDecoderShouldGive) {
  DecodedPng noPlte = decodedOf(2, 1, colour::indexed, 8, {0, 1});
  DecodedPng shortRows =
      decodedOf(3, 2, colour::rgb, 8, std::vector<std::uint8_t>(17));
  DecodedPng fourBitRgb = decodedOf(2, 1, colour::rgb, 4, {0, 0, 0});
  DecodedPng unknownType = decodedOf(1, 1, 5, 8, {0});
  DecodedPng tooLarge = decodedOf(100000, 100000, colour::grey, 1, {});
  const struct {
    const char* what;
    const DecodedPng& png;
    std::string reason;
  } cases[] = {
      {"an indexed picture without PLTE", noPlte,
       "is not a readable PNG: IDAT: Missing PLTE before IDAT"},
      {"rows short of the picture", shortRows,
       "is not a readable PNG: the rows do not fill the picture"},
      {"RGB of 4 bits", fourBitRgb,
       "is not a readable PNG: colour type 2 of 4 bits"},
      {"an unknown colour type", unknownType,
       "is not a readable PNG: colour type 5 of 8 bits"},
      {"too many pixels", tooLarge,
       "is 100,000 x 100,000 pixels; at most 67,108,864 pixels, 1,000,000 on "
       "a side, are taken"},
  };
  for (const auto& c : cases) {
    const auto picture = image::pictureOfPng(c.png, {});
    ASSERT_FALSE(picture) << c.what;
    EXPECT_EQ(picture.message(), c.reason) << c.what;
    if (c.png.colourType == colour::indexed) continue;
    const auto palette = image::paletteOfPng(c.png);
    ASSERT_FALSE(palette) << c.what;
  }
}

// A 2-bit grey row 0 1 2 3 with the tRNS sample 1: the grey values scale as
// the PNG standard scales them (85 a step) and the keyed pixel takes 0.
TEST(PngRules, GreyScalesAndItsKeyIsTransparent) {
  DecodedPng png = decodedOf(4, 1, colour::grey, 2, {0b00011011});
  png.key = {1, 0, 0};
  const auto picture = image::pictureOfPng(png, {});
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{1, 0, 2, 3}));
  EXPECT_EQ(picture->palette.colours[1], (image::Colour{0, 0, 0}));
  EXPECT_EQ(picture->palette.colours[2], (image::Colour{42, 42, 42}));
  EXPECT_EQ(picture->palette.colours[3], (image::Colour{63, 63, 63}));
  EXPECT_EQ(picture->palette.count, 4);
}

// 16-bit RGB: the key is the whole sample, not its high byte, so a pixel
// that only shares the high bytes stays opaque.
TEST(PngRules, SixteenBitKeyMatchesWholeSamples) {
  DecodedPng png = decodedOf(2, 1, colour::rgb, 16,
                             {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,  //
                              0x12, 0x35, 0x56, 0x78, 0x9A, 0xBC});
  png.key = {0x1234, 0x5678, 0x9ABC};
  const auto picture = image::pictureOfPng(png, {});
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(picture->palette.colours[1],
            (image::Colour{0x12 >> 2, 0x56 >> 2, 0x9A >> 2}));
}

// A 4-bit indexed row whose tRNS makes entry 2 transparent: entry 2 becomes
// 0 (its colour with it), and a partial alpha on a used entry is refused
// unless a threshold decides.
TEST(PngRules, IndexedTransparencyTakesEntryZero) {
  DecodedPng png = decodedOf(4, 1, colour::indexed, 4, {0x01, 0x23});
  png.plte = {{0, 0, 0}, {40, 40, 40}, {255, 0, 255}, {8, 16, 24}};
  png.alpha = {255, 255, 0};
  const auto picture = image::pictureOfPng(png, {});
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->indices, (std::vector<std::uint8_t>{2, 1, 0, 3}));
  EXPECT_EQ(picture->palette.colours[0], (image::Colour{63, 0, 63}));
  EXPECT_TRUE(picture->transparent[0]);

  png.alpha = {255, 128};
  const auto partial = image::pictureOfPng(png, {});
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.message().find("palette entry 1 of partial alpha 128"),
            std::string::npos);
  image::DecodeOptions threshold;
  threshold.alphaThreshold = 200;
  ASSERT_TRUE(image::pictureOfPng(png, threshold));
}

// A palette file's colours: an indexed PNG's PLTE, another's colours in
// the order they appear, alpha ignored.
TEST(PngRules, PaletteOfRowsAndOfPlte) {
  DecodedPng strip = decodedOf(3, 1, colour::rgba, 8,
                               {255, 0, 0, 0, 0, 255, 0, 128, 255, 0, 0, 255});
  const auto colours = image::paletteOfPng(strip);
  ASSERT_TRUE(colours) << colours.message();
  EXPECT_EQ(colours->count, 2);
  EXPECT_EQ(colours->colours[1], (image::Colour{0, 63, 0}));

  DecodedPng indexed = decodedOf(1, 1, colour::indexed, 8, {0});
  indexed.plte = {{4, 8, 12}, {252, 252, 252}};
  const auto plte = image::paletteOfPng(indexed);
  ASSERT_TRUE(plte) << plte.message();
  EXPECT_EQ(plte->count, 2);
  EXPECT_EQ(plte->colours[1], (image::Colour{63, 63, 63}));
}

}  // namespace
