// Drawing sprites: show, showMasked and hide on the kit's pages, checked
// against a model of video memory.
#include <gtest/gtest.h>
#include <tavrick/icon.h>
#include <tavrick/modex.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit_support.h"
#include "pictures.h"

namespace {

using tavrick_test::compiledPicture;
using tavrick_test::expectedRolled;
using tavrick_test::fillWithPattern;
using tavrick_test::FreshScreen;
using tavrick_test::Picture;
using tavrick_test::pictureOf;
using tavrick_test::VideoModel;

// Six wide, so its planar picture is eight wide with two fill columns; a few
// pixels of colour 0 inside.
const Picture sixWide = pictureOf(
    {{1, 2, 0, 4, 5, 6}, {7, 0, 9, 10, 11, 12}, {13, 14, 15, 0, 17, 0}});

constexpr unsigned drawPage = 0;
constexpr unsigned backgroundPage = 320 * 240 / 4;

struct Spot {
  int x, y;
};
// Every column alignment, a negative position and the page's far corner.
const Spot spots[] = {{0, 0}, {13, 7}, {-2, 5}, {314, 237}, {-3, -1}};

void fillNormal(icon& sprite, const Picture& picture) {
  const std::string rolled = expectedRolled(picture);
  sprite.unrolledPic = unRollBlt(rolled.data(), sprite.width, sprite.height);
  ASSERT_NE(sprite.unrolledPic, nullptr);
}

// A fast sprite with a compiled picture made for the current screen.
void fillFast(icon& sprite, const Picture& picture) {
  const std::vector<char> code =
      compiledPicture(picture, ScrnLogicalPixelWidth / 4);
  auto* block = new unsigned char[code.size()];
  std::memcpy(block, code.data(), code.size());
  sprite.unrolledPic = reinterpret_cast<char*>(block);
  sprite.flags = icon::fast;
  sprite.width = static_cast<std::int16_t>(picture.width);
  sprite.height = static_cast<std::int16_t>(picture.height);
}

// The sprite's pixels, fill columns included (colour 0), drawn into the
// model; colour 0 left out when masked.
void showInModel(VideoModel& model, const Picture& picture, Spot at,
                 bool masked) {
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < widthFour(picture.width); ++x) {
      const unsigned char colour = x < picture.width ? picture.at(x, y) : 0;
      if (!masked || colour != 0)
        model.at(at.x + x, at.y + y, drawPage, 320) = colour;
    }
}

// The width x height rectangle at `at` copied from the background page.
void hideInModel(VideoModel& model, int width, int height, Spot at) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      model.at(at.x + x, at.y + y, drawPage, 320) =
          model.at(at.x + x, at.y + y, backgroundPage, 320);
}

class Drawing : public FreshScreen {
 protected:
  Drawing() { fillWithPattern(screen, 99); }
};

// show writes the fill columns in colour 0; showMasked leaves them, and
// every other colour 0 pixel, as they were.
TEST_F(Drawing, ShowWritesEveryPixelShowMaskedOnlyTheSolidOnes) {
  for (const Spot at : spots)
    for (const bool masked : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << at.x << ", " << at.y << " masked " << masked);
      fillWithPattern(screen, 99);
      icon sprite;
      fillNormal(sprite, sixWide);
      VideoModel model(screen);
      showInModel(model, sixWide, at, masked);
      if (masked) {
        sprite.showMasked(at.x, at.y, drawPage);
      } else {
        sprite.show(at.x, at.y, drawPage);
        EXPECT_EQ(modexPixel(at.x + 6, at.y, drawPage), 0);
        EXPECT_EQ(modexPixel(at.x + 7, at.y + 2, drawPage), 0);
      }
      EXPECT_EQ(model.differenceFrom(screen), "");
    }
}

// hide copies `width` columns, not the eight that show wrote: the two fill
// columns keep colour 0. After showMasked nothing of the sprite is left.
TEST_F(Drawing, HideRestoresTheSpritesWidthFromTheBackgroundPage) {
  for (const Spot at : spots)
    for (const bool masked : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << at.x << ", " << at.y << " masked " << masked);
      fillWithPattern(screen, static_cast<std::uint32_t>(at.x + 1000));
      icon sprite;
      fillNormal(sprite, sixWide);
      VideoModel model(screen);
      showInModel(model, sixWide, at, masked);
      hideInModel(model, sixWide.width, sixWide.height, at);
      if (masked) {
        sprite.showMasked(at.x, at.y, drawPage);
      } else {
        sprite.show(at.x, at.y, drawPage);
      }
      sprite.hide(at.x, at.y, drawPage, backgroundPage);
      EXPECT_EQ(model.differenceFrom(screen), "");
      if (!masked) {
        EXPECT_EQ(modexPixel(at.x + 6, at.y + 1, drawPage), 0);
        EXPECT_EQ(modexPixel(at.x + 7, at.y + 1, drawPage), 0);
      }
    }
}

TEST_F(Drawing, AFastSpriteDrawsAsTheMaskedNormalOneWithEitherCall) {
  for (const Spot at : spots) {
    SCOPED_TRACE(testing::Message() << at.x << ", " << at.y);
    icon fast;
    fillFast(fast, sixWide);
    fillWithPattern(screen, 99);
    VideoModel model(screen);
    showInModel(model, sixWide, at, true);
    fast.show(at.x, at.y, drawPage);
    EXPECT_EQ(model.differenceFrom(screen), "");
    fillWithPattern(screen, 99);
    fast.showMasked(at.x, at.y, drawPage);
    EXPECT_EQ(model.differenceFrom(screen), "");
  }
}

TEST_F(Drawing, ASpriteWithoutAPictureDrawsNothingButHideStillCopies) {
  icon sprite;
  sprite.width = 9;
  sprite.height = 4;
  const Spot at{21, 3};
  VideoModel model(screen);
  sprite.show(at.x, at.y, drawPage);
  sprite.showMasked(at.x, at.y, drawPage);
  sprite.flags = icon::fast;
  sprite.show(at.x, at.y, drawPage);
  EXPECT_EQ(model.differenceFrom(screen), "");
  hideInModel(model, 9, 4, at);
  sprite.hide(at.x, at.y, drawPage, backgroundPage);
  EXPECT_EQ(model.differenceFrom(screen), "");
}

TEST_F(Drawing, AnUnknownFormDrawsNothing) {
  icon sprite;
  fillNormal(sprite, sixWide);
  sprite.flags = static_cast<icon::flagType>(2);
  const VideoModel before(screen);
  sprite.show(4, 4, drawPage);
  sprite.showMasked(4, 4, drawPage);
  EXPECT_EQ(before.differenceFrom(screen), "");
}

TEST_F(Drawing, HideCopiesNothingForAnEmptySpriteOrOntoItsOwnPage) {
  struct Case {
    int width, height;
    unsigned from;
  };
  const Case cases[] = {
      {0, 5, backgroundPage}, {6, 0, backgroundPage}, {0, 0, backgroundPage},
      {6, 3, drawPage},       {300, 200, drawPage},
  };
  const VideoModel before(screen);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    icon sprite;
    fillNormal(sprite, sixWide);
    sprite.width = static_cast<std::int16_t>(c.width);
    sprite.height = static_cast<std::int16_t>(c.height);
    sprite.hide(7, 9, drawPage, c.from);
    EXPECT_EQ(before.differenceFrom(screen), "");
  }
}

// What a game sees: the draw page holds the background page's scene, a
// sprite is drawn and taken off again with hide. After show, a width that is
// not a multiple of 4 leaves a trail of colour 0 in the fill columns (width
// to width4 - 1) of every row, and nothing else differs; after showMasked
// the page is as it was.
TEST_F(Drawing, HideAfterShowLeavesTheFillColumnsAsATrail) {
  const Spot at{41, 9};
  for (int width = 1; width <= 9; ++width)
    for (const bool masked : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "width " << width << " masked " << masked);
      const int width4 = widthFour(width);
      // A scene with no colour 0 in it, on both pages.
      for (int y = at.y - 2; y < at.y + 5; ++y)
        for (int x = at.x - 4; x < at.x + 16; ++x)
          for (const unsigned page : {drawPage, backgroundPage})
            screen.setPixel(
                x, y, static_cast<std::uint16_t>(page),
                static_cast<unsigned char>(1 + (7 * x + 3 * y) % 250));
      const VideoModel before(screen);
      icon sprite;
      fillNormal(sprite,
                 pictureOf(width, 3, [](int x, int y) { return 200 + x + y; }));
      if (masked) {
        sprite.showMasked(at.x, at.y, drawPage);
      } else {
        sprite.show(at.x, at.y, drawPage);
      }
      sprite.hide(at.x, at.y, drawPage, backgroundPage);

      VideoModel expected = before;
      if (!masked)
        for (int y = 0; y < 3; ++y)
          for (int x = width; x < width4; ++x)
            expected.at(at.x + x, at.y + y, drawPage, 320) = 0;
      EXPECT_EQ(expected.differenceFrom(screen), "");
      int trail = 0;
      for (int y = at.y - 2; y < at.y + 5; ++y)
        for (int x = at.x - 4; x < at.x + 16; ++x)
          trail += modexPixel(x, y, drawPage) == 0 ? 1 : 0;
      EXPECT_EQ(trail, masked ? 0 : 3 * (width4 - width));
    }
}

}  // namespace
