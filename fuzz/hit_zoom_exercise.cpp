#include "hit_zoom_exercise.h"

#include <memory>
#include <vector>

#include "fuzz_support.h"

namespace tavrick_fuzz {
namespace {

// The input's bytes one after another, then zeros.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  // Running out of input is no error: short inputs still run all the steps, with zeros for the
  // missing values.
  int next() { return position_ < size_ ? data_[position_++] : 0; }
  int nextWord() { return next() | (next() << 8); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Sprites larger than this are tested with hitXY alone: the pixel-by-pixel
// answer would slow the fuzzer down too much (a sample takes the smaller).
constexpr long maxCheckedPixels = 64 * 64;
constexpr long maxSampledPixels = 16 * 16;
constexpr int hitTrials = 6;
// Pixels of a zoomed copy checked in a sample, and the sizes below which
// its zoom tables and copies are taken (negative ones among them).
constexpr int sampledPixels = 48;
constexpr int sampledZoomSizes = 40;

bool solidAt(icon& sprite, int x, int y) {
  return x >= 0 && y >= 0 && x < sprite.width && y < sprite.height &&
         sprite.getCollisionBit(x, y) != 0;
}

// The sprite at (0, 0) against itself at (dx, dy), pixel by pixel.
int pixelByPixelSelfHit(icon& sprite, int dx, int dy) {
  // A point (x, y) of the first sprite lies on (x - dx, y - dy) of the shifted one: with dx = 3,
  // column 5 meets column 2.
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x)
      if (solidAt(sprite, x, y) && solidAt(sprite, x - dx, y - dy)) return 1;
  return 0;
}

// An offset from -(extent + 2) to extent + 2.
int offsetWithin(int byte, int extent) {
  // For an extent of 16 the span is 37: 0 gives -18, 36 gives 18 and 37 starts again at -18. Two
  // past the extent covers overlapping, just touching and clearly apart.
  const int span = 2 * (extent + 2) + 1;
  return byte % span - (extent + 2);
}

void exerciseHit(icon& sprite, ByteSource& bytes, Checks checks) {
  const long limit =
      checks == Checks::everyPixel ? maxCheckedPixels : maxSampledPixels;
  const bool checked = static_cast<long>(sprite.width) * sprite.height <= limit;
  for (int trial = 0; trial < hitTrials; ++trial) {
    const int dx = offsetWithin(bytes.nextWord(), sprite.width);
    const int dy = offsetWithin(bytes.nextWord(), sprite.height);
    const int hit = sprite.hitXY(0, 0, &sprite, dx, dy);
    require(hit == 0 || hit == 1, "hitXY gives neither 0 nor 1");
    require(sprite.hitXY(dx, dy, &sprite, 0, 0) == hit,
            "hitXY depends on the order of the sprites");
    require(sprite.hitXY(dx - 30000, dy + 20000, &sprite, -30000, 20000) == hit,
            "hitXY depends on where the pair lies");
    if (checked)
      require(hit == pixelByPixelSelfHit(sprite, dx, dy),
              "hitXY disagrees with the pixel-by-pixel answer");
  }
}

// The source positions of the copy's columns (and rows), from the table; a
// row one 1 short gives the last source position one more repeat.
std::vector<int> keptPositions(int newWidth) {
  // Each source position is repeated base times, once more where the row is non-zero. With n = 16
  // and newWidth = 40, rest is 8 and base 2, so row 7 needs 8 marks: 32 + 8 = 40. A multiple such
  // as 32 uses the last row with base 1, where 16 marks give 32.
  const int n = icon::zoomTableWidth;
  const int rest = newWidth % n;
  const int base = rest == 0 ? newWidth / n - 1 : newWidth / n;
  const unsigned char* const row =
      icon::zoomTable[rest == 0 ? n - 1 : rest - 1];
  std::vector<int> kept;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < base + (row[i] != 0 ? 1 : 0); ++c) kept.push_back(i);
  if (static_cast<int>(kept.size()) == newWidth - 1) kept.push_back(n - 1);
  return kept;
}

bool zoomable(const icon& sprite, int newWidth) {
  const int n = icon::zoomTableWidth;
  // The copy's height must fit the single header byte that checkCopy reads, hence the limit of
  // 255.
  return icon::zoomTable != nullptr && sprite.flags == icon::normal &&
         sprite.unrolledPic != nullptr && n <= widthFour(sprite.width) &&
         n <= sprite.height && newWidth >= 0 && newWidth <= 255;
}

void checkCopyPixel(icon& sprite, icon& copy, const std::vector<int>& kept,
                    int x, int y) {
  const int count = static_cast<int>(kept.size());
  const int expected = x < count ? sprite.getPixel(kept[x], kept[y]) : 0;
  require(copy.getPixel(x, y) == expected, "zoomed pixel is wrong");
}

void checkCopy(icon& sprite, icon& copy, int newWidth, Checks checks,
               ByteSource& bytes) {
  require(copy.width == newWidth && copy.height == newWidth,
          "zoomed copy has the wrong size");
  require(copy.collisionMap == nullptr && copy.flags == icon::normal,
          "zoomed copy is not a plain normal sprite");
  const auto* header = reinterpret_cast<const unsigned char*>(copy.unrolledPic);
  require(header[0] == widthFour(newWidth) / 4 && header[1] == newWidth,
          "zoomed copy's header bytes are wrong");
  const std::vector<int> kept = keptPositions(newWidth);
  const int count = static_cast<int>(kept.size());
  require(count == newWidth, "zoomed copy keeps the wrong number of columns");
  if (newWidth == 0) return;
  if (checks == Checks::sampled) {
    for (int i = 0; i < sampledPixels; ++i)
      checkCopyPixel(sprite, copy, kept, bytes.nextWord() % widthFour(newWidth),
                     bytes.nextWord() % newWidth);
    checkCopyPixel(sprite, copy, kept, newWidth - 1, newWidth - 1);
    return;
  }
  for (int y = 0; y < newWidth; ++y)
    for (int x = 0; x < widthFour(newWidth); ++x)
      checkCopyPixel(sprite, copy, kept, x, y);
}

void exerciseZoom(icon& sprite, ByteSource& bytes, Checks checks) {
  // A sample takes tables and copies of the smaller sizes: building them
  // costs their size squared.
  const bool sampled = checks == Checks::sampled;
  icon::setZoomTable(sampled ? bytes.next() % sampledZoomSizes : bytes.next());
  const int newWidth =
      bytes.nextWord() % (sampled ? sampledZoomSizes + 4 : 260) - 2;
  const std::unique_ptr<icon> copy(sprite.zoomedIcon(newWidth));
  require((copy != nullptr) == zoomable(sprite, newWidth),
          "zoomedIcon refuses a usable source or accepts an unusable one");
  if (copy) checkCopy(sprite, *copy, newWidth, checks, bytes);
  sprite.showZoomed(bytes.nextWord() % 400 - 40, bytes.next() % 260 - 10,
                    static_cast<unsigned>(bytes.nextWord()), newWidth);
}

}  // namespace

void exerciseHitAndZoom(icon& sprite, const std::uint8_t* data,
                        std::size_t size, Checks checks) {
  ByteSource bytes(data, size);
  exerciseHit(sprite, bytes, checks);
  exerciseZoom(sprite, bytes, checks);
}

}  // namespace tavrick_fuzz
