// Helpers for tests that draw with the kit: a fresh current screen per test,
// the kit's linear bitmap and compiled picture of a test picture, and an
// independent model of video memory to compare the screen with.
#ifndef TAVRICK_TESTS_KIT_SUPPORT_H
#define TAVRICK_TESTS_KIT_SUPPORT_H

#include <gtest/gtest.h>
#include <tavrick/modex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pictures.h"

namespace tavrick_test {

// Installs its own screen as the current one for the test's lifetime.
class FreshScreen : public ::testing::Test {
 protected:
  FreshScreen() : previous_(modex::useScreen(&screen)) {}
  ~FreshScreen() override { modex::useScreen(previous_); }

  modex::Screen screen;

 private:
  modex::Screen* previous_;
};

// The kit's linear bitmap: width byte, height byte, the pixels.
inline std::string linearBitmap(const Picture& picture) {
  std::string bitmap;
  bitmap += static_cast<char>(picture.width);
  bitmap += static_cast<char>(picture.height);
  bitmap.append(picture.pixels.begin(), picture.pixels.end());
  return bitmap;
}

// The compiled picture of `picture` for rows of `rowBytes` bytes, exactly as
// long as the compiler reports. The buffer is no longer than the compiler
// may use, so the sanitizer build catches a write past it.
inline std::vector<char> compiledPicture(const Picture& picture,
                                         std::uint16_t rowBytes) {
  const std::string bitmap = linearBitmap(picture);
  std::vector<char> buffer(
      modex::compilerBufferBytes(static_cast<unsigned>(picture.width),
                                 static_cast<unsigned>(picture.height)));
  // The length is a 16-bit count: past 32,767 only its unsigned reading holds.
  const auto length = static_cast<std::uint16_t>(
      x_compile_bitmap(rowBytes, bitmap.data(), buffer.data()));
  EXPECT_GT(length, 0);
  EXPECT_LE(length, buffer.size());
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  buffer.shrink_to_fit();
  return buffer;
}

// Video memory as the VGA addresses it, written independently of the kit:
// pixel (x, y) of page P, rows of `rowPixels` pixels, lies in plane x mod 4
// at (P + y x rowPixels / 4 + floor(x / 4)) mod 65,536.
class VideoModel {
 public:
  static constexpr std::size_t plane = 65536;

  explicit VideoModel(const modex::Screen& screen)
      : bytes_(screen.memory(), screen.memory() + 4 * plane) {}

  static std::size_t indexOf(int x, int y, unsigned page, int rowPixels) {
    const long p = ((x % 4) + 4) % 4;
    const long column = (x - p) / 4;
    const long linear = static_cast<long>(page % plane) +
                        static_cast<long>(y) * (rowPixels / 4) + column;
    const long address = ((linear % 65536) + 65536) % 65536;
    return static_cast<std::size_t>(p) * plane +
           static_cast<std::size_t>(address);
  }

  unsigned char& at(int x, int y, unsigned page, int rowPixels) {
    return bytes_[indexOf(x, y, page, rowPixels)];
  }

  // Empty when the screen's video memory equals the model, else where and
  // how the first difference lies.
  std::string differenceFrom(const modex::Screen& screen) const {
    const unsigned char* const video = screen.memory();
    if (std::memcmp(video, bytes_.data(), bytes_.size()) == 0) return {};
    std::size_t i = 0;
    while (video[i] == bytes_[i]) ++i;
    return "plane " + std::to_string(i / plane) + " address " +
           std::to_string(i % plane) + ": screen " + std::to_string(video[i]) +
           ", expected " + std::to_string(bytes_[i]);
  }

 private:
  std::vector<unsigned char> bytes_;
};

// Fills video memory with a pattern that no picture repeats.
inline void fillWithPattern(modex::Screen& screen, std::uint32_t seed) {
  std::uint32_t state = seed | 1;
  for (int p = 0; p < modex::planeCount; ++p) {
    unsigned char* const plane = screen.plane(p);
    for (std::size_t i = 0; i < VideoModel::plane; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      plane[i] = static_cast<unsigned char>(state);
    }
  }
}

}  // namespace tavrick_test

#endif
