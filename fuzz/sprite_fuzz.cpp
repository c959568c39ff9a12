// Fuzz target: any bytes as a sprite file image. Checks it, installs it in
// the normal and the fast form, and draws and hides the result at positions
// and on pages taken from the bytes, on screens of several logical widths; a
// compiled picture must draw what the masked planar drawing draws. The hit
// test and zoomed copies of each installed sprite are checked too.
//
// Light mode, for long runs: with TAVRICK_FUZZ_LIGHT=N in the environment,
// one input in N (chosen by its hash, so an input always gets the same
// mode) gets every check; the others run the same operations with their
// answers checked at sampled pixels, on screens that keep their logical
// width and are not cleared (clearing two screens' 256 KiB dominates a
// full run), so the compiled and masked drawings are compared only on the
// thorough inputs; so is the picture rolled back, and a picture of more
// than 64 x 64 pixels takes the fast form only there.
#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qubstatus.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "block.h"
#include "fuzz_support.h"
#include "hit_zoom_exercise.h"
#include "planar.h"
#include "spritefile.h"

namespace {

using tavrick_fuzz::require;

// Positions and pages spread over the whole 16-bit range, different for
// every input: an FNV-1a hash of the bytes, stirred for each value.
class Dice {
 public:
  Dice(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      state_ = (state_ ^ data[i]) * 0x100000001B3ull;
    hash_ = state_;
  }
  // The hash of the input, before any value was drawn.
  std::uint64_t hash() const { return hash_; }
  std::uint16_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint16_t>(state_ >> 48);
  }
  unsigned logicalWidth() {
    return modex::minLogicalWidth +
           8 * (next() %
                ((modex::maxLogicalWidth - modex::minLogicalWidth) / 8 + 1));
  }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ull;
  std::uint64_t hash_ = 0;
};

// One input in this many gets every check; 0: all of them (the full mode).
unsigned thoroughEvery() {
  static const unsigned every = [] {
    const char* const value = std::getenv("TAVRICK_FUZZ_LIGHT");
    return value == nullptr
               ? 0u
               : static_cast<unsigned>(std::strtoul(value, nullptr, 10));
  }();
  return every;
}

// Pixels checked in a sample of a picture, and the size above which a light
// input's picture counts as large.
constexpr int sampledPixels = 48;
constexpr std::int64_t lightPicturePixels = 64 * 64;

struct Placement {
  std::int16_t x, y;
  std::uint16_t page;
};

Placement placement(Dice& dice) {
  return {static_cast<std::int16_t>(dice.next()),
          static_cast<std::int16_t>(dice.next()), dice.next()};
}

void clear(modex::Screen& screen) {
  for (int p = 0; p < modex::planeCount; ++p)
    std::memset(screen.plane(p), 0, modex::planeSize);
}

bool sameVideoMemory(const modex::Screen& a, const modex::Screen& b) {
  return std::memcmp(a.memory(), b.memory(),
                     modex::planeCount * modex::planeSize) == 0;
}

bool solidAt(const unsigned char* picture, int x, int y) {
  return picture[qub::planar::layoutOf(picture).pixelOffset(x, y)] != 0;
}

void checkCollisionBit(icon& sprite, const unsigned char* picture, int x,
                       int y) {
  require(sprite.getCollisionBit(x, y) ==
              (x < sprite.width && solidAt(picture, x, y) ? 1 : 0),
          "collision bit does not match the image's pixel");
}

// Every bit of the map, or with `sample` a sample of them and the last.
void checkCollisionMap(icon& sprite, const unsigned char* picture,
                       Dice* sample = nullptr) {
  if (sprite.collisionMap == nullptr) return;
  require(sprite.byteWidth == (sprite.width + 7) / 8, "map row length");
  if (sprite.height == 0 || sprite.byteWidth == 0) return;
  if (sample != nullptr) {
    for (int i = 0; i < sampledPixels; ++i)
      checkCollisionBit(sprite, picture,
                        sample->next() % (sprite.byteWidth * 8),
                        sample->next() % sprite.height);
    checkCollisionBit(sprite, picture, sprite.byteWidth * 8 - 1,
                      sprite.height - 1);
    return;
  }
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.byteWidth * 8; ++x)
      checkCollisionBit(sprite, picture, x, y);
}

// A refused image leaves the sprite as it was: empty.
void checkRefused(const icon& sprite, char* result) {
  require(result == nullptr, "a refused image gave a picture");
  require(sprite.unrolledPic == nullptr && sprite.width == 0 &&
              sprite.height == 0 && sprite.flags == icon::normal &&
              sprite.collisionMap == nullptr,
          "a refused image changed the sprite");
}

void checkNormal(icon& sprite, const std::uint8_t* data, Dice& dice,
                 bool thorough) {
  const unsigned char* const picture = data + qub::spriteHeaderSize;
  const std::size_t size =
      qub::planar::layoutFor(sprite.width, sprite.height).pictureBytes();
  require(std::memcmp(sprite.unrolledPic, picture, size) == 0,
          "the normal form is not the file's picture");
  checkCollisionMap(sprite, picture, thorough ? nullptr : &dice);
  for (int i = 0; i < (thorough ? 2 : 1); ++i) {
    const Placement at = placement(dice);
    sprite.show(at.x, at.y, at.page);
    sprite.showMasked(at.x, at.y, at.page);
    sprite.hide(at.x, at.y, at.page, dice.next());
  }
  // The picture rolled back is the file's pixels row by row: a whole-picture
  // operation, left to the thorough inputs.
  if (!thorough) return;
  std::int16_t width = sprite.width, height = sprite.height;
  const std::unique_ptr<unsigned char[]> rolled(
      reinterpret_cast<unsigned char*>(
          rollBlt(sprite.unrolledPic, width, height)));
  require(rolled != nullptr, "rollBlt failed");
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      require(rolled[4 + static_cast<std::size_t>(y) * width + x] ==
                  picture[qub::planar::layoutOf(picture).pixelOffset(x, y)],
              "rollBlt moved a pixel");
}

// The file's picture with its fill columns as colour 0: the compiled form
// is made from the sprite's width, so the fill columns are not in it.
std::unique_ptr<char[]> withoutFill(const unsigned char* picture, int width) {
  const qub::planar::Layout layout = qub::planar::layoutOf(picture);
  std::unique_ptr<char[]> copy(new char[layout.pictureBytes()]);
  std::memcpy(copy.get(), picture, layout.pictureBytes());
  for (int y = 0; y < layout.height; ++y)
    for (int x = width; x < 4 * layout.quads; ++x)
      copy[layout.pixelOffset(x, y)] = 0;
  return copy;
}

// The compiled picture against the masked planar drawing of the same
// picture, at the same place on an equally cleared screen.
void checkFast(icon& sprite, const std::uint8_t* data, Dice& dice,
               modex::Screen& screen, modex::Screen& reference, bool thorough) {
  const unsigned char* const picture = data + qub::spriteHeaderSize;
  checkCollisionMap(sprite, picture, thorough ? nullptr : &dice);
  const Placement at = placement(dice);
  if (!thorough) {
    sprite.show(at.x, at.y, at.page);
    const Placement again = placement(dice);
    sprite.showMasked(again.x, again.y, again.page);
    return;
  }
  clear(screen);
  sprite.show(at.x, at.y, at.page);
  modex::Screen* const drawing = modex::useScreen(&reference);
  require(reference.reset(screen.logicalWidth()), "reset refused");
  x_put_masked_pbm(at.x, at.y, at.page,
                   withoutFill(picture, sprite.width).get());
  modex::useScreen(drawing);
  require(sameVideoMemory(screen, reference),
          "compiled and masked drawings differ");
  // Drawn after the logical width changed: it may look wrong, but stays in
  // video memory.
  require(screen.reset(dice.logicalWidth()), "reset refused");
  const Placement again = placement(dice);
  sprite.showMasked(again.x, again.y, again.page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static modex::Screen screen;
  static modex::Screen reference;
  modex::useScreen(&screen);
  Dice dice(data, size);
  const bool thorough =
      thoroughEvery() == 0 || dice.hash() % thoroughEvery() == 0;
  const qub::Status check = qub::checkSpritePicture(data, size);
  require(qub::checkSpriteImage(data, size) == check ||
              !qub::hasSpriteMagic(data, size),
          "the image check disagrees with the picture check");

  // A light input of a large picture skips the fast form: its compile and
  // drawings cost as much as its pixels, and would keep the rate of a long
  // run, whose inputs grow, near the full mode's.
  const bool largeForLight =
      !thorough && check == qub::Status::done &&
      std::int64_t{qub::spriteWidth(data)} * qub::spriteHeight(data) >
          lightPicturePixels;
  for (const icon::flagType form : {icon::normal, icon::fast}) {
    if (form == icon::fast && largeForLight) break;
    if (thorough) require(screen.reset(dice.logicalWidth()), "reset refused");
    icon sprite;
    char* const result = sprite.useData(data, size, form);
    if (check != qub::Status::done) {
      checkRefused(sprite, result);
      continue;
    }
    require(sprite.width == qub::spriteWidth(data) &&
                sprite.height == qub::spriteHeight(data) &&
                sprite.flags == form,
            "the sprite does not have the file's size and form");
    const bool compiles = qub::fitsFastForm(sprite.width, sprite.height);
    require((result != nullptr) == (form == icon::normal || compiles),
            "a picture was made, or not made, against the limits");
    if (result == nullptr) {
      checkCollisionMap(sprite, data + qub::spriteHeaderSize,
                        thorough ? nullptr : &dice);
      continue;
    }
    if (form == icon::normal)
      checkNormal(sprite, data, dice, thorough);
    else
      checkFast(sprite, data, dice, screen, reference, thorough);
    tavrick_fuzz::exerciseHitAndZoom(sprite, data, size,
                                     thorough ? tavrick_fuzz::Checks::everyPixel
                                              : tavrick_fuzz::Checks::sampled);
  }
  modex::useScreen(nullptr);
  return 0;
}
