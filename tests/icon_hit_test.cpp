// The hit test of two placed sprites and the collision-map dump.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <tavrick/icon.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pictures.h"

namespace {

using tavrick_test::Picture;
using tavrick_test::pictureOf;

// A sprite made from `picture` as an import makes it: unrolled picture and
// collision map.
std::unique_ptr<icon> spriteOf(const Picture& picture) {
  auto sprite = std::make_unique<icon>();
  const std::string rolled = tavrick_test::expectedRolled(picture);
  sprite->unrolledPic = unRollBlt(rolled.data(), sprite->width, sprite->height);
  EXPECT_NE(sprite->unrolledPic, nullptr);
  EXPECT_EQ(sprite->makeCollisionMap(), 1);
  return sprite;
}

std::unique_ptr<icon> solidSprite(int width, int height) {
  return spriteOf(pictureOf(width, height, [](int, int) { return 5; }));
}

// A sprite whose only solid pixels are the columns listed, on every row.
std::unique_ptr<icon> columnsSprite(int width, int height,
                                    const std::vector<int>& solidColumns) {
  return spriteOf(pictureOf(width, height, [&](int x, int) {
    for (int column : solidColumns)
      if (column == x) return 3;
    return 0;
  }));
}

// The answer pixel by pixel: some solid pixel of `a` at (ax, ay) lies on a
// solid pixel of `b` at (bx, by).
int pixelByPixelHit(icon& a, int ax, int ay, icon& b, int bx, int by) {
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.getCollisionBit(x, y) == 0) continue;
      const int tx = ax + x - bx;
      const int ty = ay + y - by;
      if (tx < 0 || ty < 0 || tx >= b.width || ty >= b.height) continue;
      if (b.getCollisionBit(tx, ty) != 0) return 1;
    }
  }
  return 0;
}

// A page of memory that may not be read or written.
#ifdef _WIN32
void* unreadablePage(std::size_t& size) {
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  size = system.dwPageSize;
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}
void releasePage(void* page, std::size_t) {
  ::VirtualFree(page, 0, MEM_RELEASE);
}
#else
void* unreadablePage(std::size_t& size) {
  size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* page =
      ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}
void releasePage(void* page, std::size_t size) { ::munmap(page, size); }
#endif

// A sprite whose collision map lies on a page that may not be read: any read
// of the map ends the test program.
class SpriteWithUnreadableMap {
 public:
  SpriteWithUnreadableMap(int width, int height) {
    page_ = unreadablePage(pageSize_);
    EXPECT_NE(page_, nullptr);
    sprite.width = static_cast<std::int16_t>(width);
    sprite.height = static_cast<std::int16_t>(height);
    sprite.byteWidth = static_cast<std::int16_t>((width + 7) / 8);
    sprite.collisionRows = static_cast<std::int16_t>(height);
    sprite.collisionMap = static_cast<unsigned char*>(page_);
  }
  ~SpriteWithUnreadableMap() {
    sprite.collisionMap = nullptr;
    releasePage(page_, pageSize_);
  }
  SpriteWithUnreadableMap(const SpriteWithUnreadableMap&) = delete;
  SpriteWithUnreadableMap& operator=(const SpriteWithUnreadableMap&) = delete;

  icon sprite;

 private:
  void* page_ = nullptr;
  std::size_t pageSize_ = 0;
};

std::string spewOf(icon& sprite) {
  testing::internal::CaptureStdout();
  sprite.spewCollisionTable();
  return testing::internal::GetCapturedStdout();
}

TEST(HitXY, TouchingEdgesShareNoPixel) {
  const auto a = solidSprite(13, 6);
  const auto b = solidSprite(9, 7);
  struct Case {
    int ax, ay, bx, by, expected;
  };
  const Case cases[] = {
      {0, 0, 13, 0, 0},    // side by side: myX + width = targetX
      {20, 3, 11, 3, 0},   // side by side, target on the left
      {0, 0, 0, 6, 0},     // one above the other: myY + height = targetY
      {4, 10, 4, 3, 0},    // target above
      {0, 0, 12, 0, 1},    // one column in common
      {0, 0, 0, 5, 1},     // one row in common
      {0, 0, 12, 5, 1},    // one corner pixel in common
      {-13, -6, 0, 0, 0},  // touching corners only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.ax << "," << c.ay << " vs " << c.bx << "," << c.by);
    EXPECT_EQ(a->hitXY(c.ax, c.ay, b.get(), c.bx, c.by), c.expected);
    EXPECT_EQ(b->hitXY(c.bx, c.by, a.get(), c.ax, c.ay), c.expected);
  }
}

TEST(HitXY, RectanglesApartReadNoMap) {
  SpriteWithUnreadableMap a(16, 8);
  SpriteWithUnreadableMap b(24, 5);
  const int placements[][4] = {{0, 0, 17, 0},    {0, 0, -25, 2},
                               {3, 0, 3, 9},     {3, 0, 3, -6},
                               {-40, -40, 0, 0}, {100, 100, 0, 0}};
  for (const auto& p : placements) {
    EXPECT_EQ(a.sprite.hitXY(p[0], p[1], &b.sprite, p[2], p[3]), 0);
    EXPECT_EQ(b.sprite.hitXY(p[2], p[3], &a.sprite, p[0], p[1]), 0);
  }
}

TEST(HitXY, NoMapOnEitherSideGivesZeroAndReadsNothing) {
  const auto solid = solidSprite(16, 16);
  icon noMap;
  noMap.width = 16;
  noMap.height = 16;
  noMap.byteWidth = 2;
  SpriteWithUnreadableMap unreadable(16, 16);
  EXPECT_EQ(solid->hitXY(0, 0, &noMap, 0, 0), 0);
  EXPECT_EQ(noMap.hitXY(0, 0, solid.get(), 4, 4), 0);
  EXPECT_EQ(noMap.hitXY(0, 0, &unreadable.sprite, 0, 0), 0);
  EXPECT_EQ(unreadable.sprite.hitXY(3, 3, &noMap, 0, 0), 0);
  EXPECT_EQ(solid->hitXY(0, 0, nullptr, 0, 0), 0);
}

TEST(HitXY, ClearMapsNeverHit) {
  const auto a = spriteOf(pictureOf(21, 9, [](int, int) { return 0; }));
  const auto b = spriteOf(pictureOf(16, 16, [](int, int) { return 0; }));
  for (int dy = -16; dy <= 9; ++dy)
    for (int dx = -16; dx <= 21; ++dx)
      ASSERT_EQ(a->hitXY(0, 0, b.get(), dx, dy), 0) << dx << "," << dy;
}

TEST(HitXY, SolidSpritesSharingAPixelHit) {
  const auto a = solidSprite(16, 8);
  const auto b = solidSprite(24, 3);
  for (int dy = -2; dy <= 7; ++dy)
    for (int dx = -23; dx <= 15; ++dx)
      ASSERT_EQ(a->hitXY(0, 0, b.get(), dx, dy), 1) << dx << "," << dy;
}

// Two 16 x 1 sprites at x 0 and x 10: they share columns 10 to 15, which are
// pixels 10 to 15 (byte 1) of the first and 0 to 5 (byte 0) of the second.
TEST(HitXY, SixteenWideAtZeroAndTen) {
  EXPECT_EQ(solidSprite(16, 1)->hitXY(0, 0, solidSprite(16, 1).get(), 10, 0),
            1);
  struct Case {
    std::vector<int> mine, target;
    int expected;
  };
  const Case cases[] = {
      {{15}, {5}, 1},          // screen column 15
      {{10}, {0}, 1},          // screen column 10
      {{15}, {6}, 0},          // 16: past the first sprite
      {{9}, {0, 1, 2, 3}, 0},  // 9: before the second sprite
      {{8, 9}, {15}, 0},       // 8, 9 against 25
      {{12}, {2}, 1},         {{12}, {3}, 0},
  };
  for (const Case& c : cases) {
    const auto mine = columnsSprite(16, 1, c.mine);
    const auto target = columnsSprite(16, 1, c.target);
    EXPECT_EQ(mine->hitXY(0, 0, target.get(), 10, 0), c.expected);
    EXPECT_EQ(target->hitXY(10, 0, mine.get(), 0, 0), c.expected);
  }
}

// Pixel pairs that a byte-against-byte comparison with a single shift loses:
// pairs straddling a byte boundary of the other map, and overlaps whose last
// pixels fall in a byte past the count of compared bytes.
TEST(HitXY, PairsAcrossByteBoundaries) {
  struct Case {
    int myWidth, mySolid, targetX, targetWidth, targetSolid;
  };
  const Case cases[] = {
      {16, 8, 3, 16, 5},  // target's byte 0 meets my byte 1
      {16, 9, 3, 16, 6},
      {16, 15, 1, 16, 14},
      {24, 16, 5, 16, 11},
      {16, 8, 7, 2, 1},  // 2-pixel overlap from pixel 7: bytes 0 and 1
      {16, 8, 7, 9, 1},
      {24, 15, 6, 11, 9},
      {17, 16, 9, 8, 7},       // my last pixel, its own byte
      {200, 130, 71, 80, 59},  // far into wide rows
      {200, 199, 141, 80, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.mySolid << " vs " << c.targetX << "+" << c.targetSolid);
    const auto mine = columnsSprite(c.myWidth, 2, {c.mySolid});
    const auto target = columnsSprite(c.targetWidth, 2, {c.targetSolid});
    ASSERT_EQ(c.targetX + c.targetSolid, c.mySolid);
    EXPECT_EQ(mine->hitXY(0, 0, target.get(), c.targetX, 0), 1);
    EXPECT_EQ(target->hitXY(c.targetX, 0, mine.get(), 0, 0), 1);
    // One column further the pair is apart.
    EXPECT_EQ(mine->hitXY(0, 0, target.get(), c.targetX + 1, 0), 0);
    EXPECT_EQ(mine->hitXY(0, 0, target.get(), c.targetX - 1, 0), 0);
  }
}

TEST(HitXY, NegativePositionsAsAnyOther) {
  const auto a = columnsSprite(19, 4, {2, 17});
  const auto b = columnsSprite(11, 3, {9});
  for (int dx = -12; dx <= 20; ++dx) {
    const int expected = pixelByPixelHit(*a, 0, 0, *b, dx, 1);
    EXPECT_EQ(a->hitXY(-300, -50, b.get(), -300 + dx, -49), expected) << dx;
    EXPECT_EQ(b->hitXY(-300 + dx, -49, a.get(), -300, -50), expected) << dx;
    EXPECT_EQ(a->hitXY(-32768, 32000, b.get(), -32768 + dx, 32001), expected);
  }
}

TEST(HitXY, SpriteAgainstItself) {
  const auto dotted = columnsSprite(21, 5, {20});
  EXPECT_EQ(dotted->hitXY(7, 7, dotted.get(), 7, 7), 1);
  EXPECT_EQ(dotted->hitXY(7, 7, dotted.get(), 8, 7), 0);
  const auto clear = columnsSprite(21, 5, {});
  EXPECT_EQ(clear->hitXY(7, 7, clear.get(), 7, 7), 0);
}

// Bits set past `width` in a map (written there by setCollisionBit) are not
// pixels of the sprite.
TEST(HitXY, BitsPastTheWidthAreNotPixels) {
  const auto a = columnsSprite(5, 1, {});
  const auto b = columnsSprite(5, 1, {});
  for (int x = 5; x < 8; ++x) {
    a->setCollisionBit(x, 0, on);
    b->setCollisionBit(x, 0, on);
  }
  for (int dx = -7; dx <= 7; ++dx)
    EXPECT_EQ(a->hitXY(0, 0, b.get(), dx, 0), 0) << dx;
}

// The property that defines the test: over many random sprites, sizes and
// placements, 1 exactly when some screen pixel is solid in both, in either
// order.
TEST(HitXY, AgreesWithPixelByPixelCheck) {
  std::mt19937 random(20261222);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto randomSprite = [&] {
    const int width = uniform(0, 3) == 0 ? uniform(57, 180) : uniform(1, 40);
    const int height = uniform(1, 12);
    const int density = uniform(1, 160);  // solid pixels per 400
    auto sprite = spriteOf(pictureOf(width, height, [&](int, int) {
      return uniform(0, 399) < density ? uniform(1, 255) : 0;
    }));
    // Now and then stray bits past the width, which must not count.
    if (uniform(0, 4) == 0)
      for (int x = width; x < widthEight(width); ++x)
        sprite->setCollisionBit(x, uniform(0, height - 1), on);
    return sprite;
  };
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    const auto a = randomSprite();
    const auto b = randomSprite();
    const int ax = uniform(-200, 200);
    const int ay = uniform(-200, 200);
    const int bx = ax + uniform(-b->width - 2, a->width + 2);
    const int by = ay + uniform(-b->height - 2, a->height + 2);
    const int expected = pixelByPixelHit(*a, ax, ay, *b, bx, by);
    ASSERT_EQ(a->hitXY(ax, ay, b.get(), bx, by), expected)
        << a->width << "x" << a->height << " at " << ax << "," << ay << " vs "
        << b->width << "x" << b->height << " at " << bx << "," << by;
    ASSERT_EQ(b->hitXY(bx, by, a.get(), ax, ay), expected);
    (expected != 0 ? hits : misses) += 1;
  }
  // Both answers must be well represented for the agreement to mean much.
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 500);
}

TEST(SpewCollisionTable, RowsOfDigitsWithTheClearBitsPastTheWidth) {
  EXPECT_EQ(spewOf(*solidSprite(5, 2)), "11111000\n11111000\n");
  EXPECT_EQ(spewOf(*columnsSprite(10, 3, {0, 9})),
            "1000000001000000\n1000000001000000\n1000000001000000\n");
  EXPECT_EQ(spewOf(*columnsSprite(8, 1, {7})), "00000001\n");
}

TEST(SpewCollisionTable, NothingWithoutAMap) {
  icon noMap;
  noMap.width = 5;
  noMap.height = 2;
  noMap.byteWidth = 1;
  EXPECT_EQ(spewOf(noMap), "");
}

}  // namespace
