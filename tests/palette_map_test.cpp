// Mapping pictures onto a palette, exactly or to the nearest entry, and the
// palette shared by many pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace {

using image::Colour;
using image::IndexedPicture;
using image::Matching;
using image::Palette;

// A picture of one row of pixels in the given colours; a missing colour is a
// transparent pixel (index 0). Entries follow first appearance.
IndexedPicture rowOf(const std::vector<std::optional<Colour>>& pixels) {
  IndexedPicture picture;
  picture.width = static_cast<std::uint32_t>(pixels.size());
  picture.height = 1;
  // Entry 0 is kept for transparent pixels, so opaque colours are numbered from 1.
  int next = 1;
  for (const auto& pixel : pixels) {
    if (!pixel) {
      picture.indices.push_back(0);
      continue;
    }
    // The search covers the opaque entries given out so far and stops at `next` when the colour is
    // new. Red, transparent, blue, red, green give the indices 1, 0, 2, 1, 3. A row may hold at
    // most 255 different colours, since neither the palette nor an 8-bit index has room for more.
    int index = 1;
    while (index < next && picture.palette.colours[index] != *pixel) ++index;
    if (index == next) picture.palette.colours[next++] = *pixel;
    picture.indices.push_back(static_cast<std::uint8_t>(index));
  }
  // The count includes entry 0, so three colours give 4, even when no pixel is transparent.
  picture.palette.count = next;
  // The marks are derived from the indices, so this has to come after the row is complete.
  image::markUsedEntries(picture);
  return picture;
}

// The first colour lands in entry 0, which the mapping never gives to an opaque pixel. A list for
// mapOntoPalette therefore starts with a filler colour. It may hold no more than 256 colours.
Palette paletteOf(const std::vector<Colour>& colours) {
  Palette palette;
  for (std::size_t i = 0; i < colours.size(); ++i)
    palette.colours[i] = colours[i];
  palette.count = static_cast<int>(colours.size());
  return palette;
}

// This is the look of the picture independent of its numbering, which lets tests compare it before
// and after a mapping. A transparent pixel yields the colour of entry 0.
std::vector<Colour> coloursOf(const IndexedPicture& picture) {
  std::vector<Colour> colours;
  for (const std::uint8_t index : picture.indices)
    colours.push_back(picture.palette.colours[index]);
  return colours;
}

// Black equals a default Colour, the same as an untouched entry 0, so it tests whether opaque
// black is kept apart from transparency.
const Colour red{63, 0, 0}, green{0, 63, 0}, blue{0, 0, 63}, black{};

TEST(MapOntoPalette, ExactColoursTakeTheirEntriesAndNothingMoves) {
  IndexedPicture picture = rowOf({red, std::nullopt, blue, red, green});
  const std::vector<Colour> before = coloursOf(picture);
  // Red stands in entries 3 and 4 and must take 3. Entry 4 then stays unused, which the marks
  // confirm below.
  const Palette target = paletteOf({{5, 5, 5}, green, blue, red, red});
  for (const Matching matching : {Matching::exact, Matching::nearest}) {
    // The mapping rewrites its picture in place, so each way of matching starts from a fresh copy.
    IndexedPicture mapped = picture;
    const auto moved = image::mapOntoPalette(mapped, target, matching);
    ASSERT_TRUE(moved) << moved.message();
    EXPECT_EQ(*moved, 0u);
    EXPECT_EQ(mapped.indices, (std::vector<std::uint8_t>{3, 0, 2, 3, 1}))
        << "lowest entry of a colour, 0 stays 0";
    EXPECT_EQ(mapped.palette, target);
    EXPECT_TRUE(mapped.used[3] && mapped.used[0] && !mapped.used[4]);
    std::vector<Colour> after = coloursOf(mapped);
    after[1] = before[1];  // the transparent pixel's colour is the palette's
    EXPECT_EQ(after, before);
  }
}

TEST(MapOntoPalette, ExactRefusesMissingColoursAndLeavesThePicture) {
  IndexedPicture picture =
      rowOf({red, Colour{1, 2, 3}, Colour{1, 2, 3}, Colour{4, 5, 6}});
  const IndexedPicture before = picture;
  const auto result =
      image::mapOntoPalette(picture, paletteOf({black, red}), Matching::exact);
  ASSERT_FALSE(result);
  // Three pixels have no entry, but (1, 2, 3) appears twice and is counted once: the number is of
  // colours, not of pixels.
  EXPECT_NE(result.message().find("has 2 colour(s) not in the palette, the "
                                  "first (1, 2, 3)"),
            std::string::npos)
      << result.message();
  // The library names no converter option: the converter adds it.
  EXPECT_EQ(result.failure().status, qub::Status::coloursNotInPalette);
  EXPECT_EQ(result.message().find("--"), std::string::npos);
  EXPECT_EQ(picture.indices, before.indices);
  EXPECT_EQ(picture.palette, before.palette);
}

TEST(MapOntoPalette, NearestTakesTheClosestEntryAndCountsMovedPixels) {
  struct Case {
    const char* what;
    Colour colour;
    std::uint8_t entry;
    std::uint64_t moved;
  };
  // Entry 0 is black and exactly the colour of some pixels: it is never
  // taken by an opaque one.
  const Palette target =
      paletteOf({black, {10, 0, 0}, {12, 0, 0}, {0, 0, 9}, {63, 63, 63}});
  // Squared distances decide. (11, 0, 0) is 1 away from entries 1 and 2 alike and takes the lower.
  // Black is 100 from entry 1 but 81 from entry 3. (40, 40, 40) is 3 * 23 * 23 = 1587 from white
  // and 3984 from entry 2. The moved count is 3 when the colour changes, because the transparent
  // pixel is not counted.
  const Case cases[] = {
      {"tie goes to the lower entry", {11, 0, 0}, 1, 3},
      {"nearer to the higher", {12, 1, 0}, 2, 3},
      {"exact", {0, 0, 9}, 3, 0},
      {"black never takes entry 0", black, 3, 3},
      {"squared distance, not per channel", {40, 40, 40}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedPicture picture =
        rowOf({c.colour, std::nullopt, c.colour, c.colour});
    const auto moved =
        image::mapOntoPalette(picture, target, Matching::nearest);
    ASSERT_TRUE(moved) << moved.message();
    EXPECT_EQ(*moved, c.moved);
    EXPECT_EQ(picture.indices,
              (std::vector<std::uint8_t>{c.entry, 0, c.entry, c.entry}));
  }
}

TEST(MapOntoPalette, EntriesBeyondTheCountTakeNoPixel) {
  Palette target = paletteOf({black, {20, 20, 20}});
  target.colours[7] = red;  // beyond the count of 2
  IndexedPicture picture = rowOf({red});
  // The refused call leaves the picture as it was, so the same one can be mapped again with the
  // other matching.
  EXPECT_FALSE(image::mapOntoPalette(picture, target, Matching::exact));
  ASSERT_TRUE(image::mapOntoPalette(picture, target, Matching::nearest));
  EXPECT_EQ(picture.indices, (std::vector<std::uint8_t>{1}));

  IndexedPicture opaque = rowOf({red});
  // The only colour is in entry 0, which is reserved, so even nearest matching has nothing to
  // offer an opaque pixel, although the colour itself is equal.
  const auto none =
      image::mapOntoPalette(opaque, paletteOf({red}), Matching::nearest);
  ASSERT_FALSE(none);
  EXPECT_NE(none.message().find("no entry besides the transparent 0"),
            std::string::npos);
  IndexedPicture empty = rowOf({std::nullopt});
  EXPECT_TRUE(image::mapOntoPalette(empty, paletteOf({red}), Matching::exact))
      << "a picture of transparent pixels needs no entry";
}

TEST(SharedPalette, TakesColoursInFirstAppearanceOverThePicturesInOrder) {
  IndexedPicture first = rowOf({blue, std::nullopt, red, blue});
  // The shared palette takes its entry 0 from the first picture, which needs a colour of its own
  // here to be told from the second one's black.
  first.palette.colours[0] = {1, 1, 1};
  IndexedPicture second = rowOf({green, red, black});
  const IndexedPicture* pictures[] = {&first, &second};
  const auto shared = image::sharedPalette(pictures);
  ASSERT_TRUE(shared) << shared.message();
  EXPECT_EQ(*shared, paletteOf({{1, 1, 1}, blue, red, green, black}));
  for (IndexedPicture* picture : {&first, &second}) {
    const std::vector<Colour> before = coloursOf(*picture);
    const auto moved =
        image::mapOntoPalette(*picture, *shared, Matching::exact);
    ASSERT_TRUE(moved) << moved.message();
    EXPECT_EQ(*moved, 0u);
    // The transparent pixel needs no exception here, since entry 0 of the shared palette is the
    // first picture's own.
    EXPECT_EQ(coloursOf(*picture), before);
  }
  EXPECT_EQ(second.indices, (std::vector<std::uint8_t>{3, 2, 4}));
}

// `count` distinct colours over pictures of 100 pixels each.
std::vector<IndexedPicture> picturesOfColours(int count) {
  std::vector<IndexedPicture> pictures;
  std::vector<std::optional<Colour>> row;
  for (int i = 0; i < count; ++i) {
    // Red counts to 63 and green carries on, so the colours stay distinct and within six bits up
    // to 4096 of them.
    row.push_back(Colour{static_cast<std::uint8_t>(i % 64),
                         static_cast<std::uint8_t>(i / 64), 7});
    // A row is closed at 100 pixels or at the last colour: 256 colours give rows of 100, 100 and
    // 56. This keeps each picture well below the 255 colours rowOf can number.
    if (row.size() == 100 || i == count - 1) {
      pictures.push_back(rowOf(row));
      row.clear();
    }
  }
  return pictures;
}

TEST(SharedPalette, MoreThan255ColoursAreRefusedWithTheirCount) {
  const struct {
    int count;
    const char* shown;
  } cases[] = {{255, ""}, {256, "256"}, {1000, "1,000"}};
  // 255 is the limit because entry 0 is not available to opaque colours. The larger counts show
  // that the builder goes on counting beyond it and that the message separates thousands.
  for (const auto [count, shown] : cases) {
    SCOPED_TRACE(count);
    const std::vector<IndexedPicture> pictures = picturesOfColours(count);
    image::SharedPaletteBuilder builder;
    for (const IndexedPicture& picture : pictures) builder.add(picture);
    EXPECT_EQ(builder.colourCount(), static_cast<std::uint32_t>(count));
    const auto palette = builder.palette();
    ASSERT_EQ(palette.ok(), count <= 255);
    if (palette) {
      EXPECT_EQ(palette->count, 256);
      // Colours start at entry 1, so the last entry holds colour number 254: 254 % 64 = 62 and 254
      // / 64 = 3.
      EXPECT_EQ(palette->colours[255], (Colour{62, 3, 7}));
      continue;
    }
    EXPECT_NE(
        palette.message().find(std::string(shown) + " distinct opaque colours"),
        std::string::npos)
        << palette.message();
  }
}

}  // namespace
