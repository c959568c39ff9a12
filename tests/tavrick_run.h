// Running the converter with options over pictures in a scratch folder, and
// the files it must write, computed from the pixels the tests expect.
#ifndef TAVRICK_TESTS_TAVRICK_RUN_H
#define TAVRICK_TESTS_TAVRICK_RUN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures.h"
#include "tavrick_png.h"
#include "test_support.h"

namespace tavrick_test {

inline const char* const conversionErrorLine =
    "File not found or other error.\n";

inline RunResult runTavrick(const std::vector<std::string>& arguments,
                            const ScratchDir& dir) {
  std::vector<std::string> argv = {TAVRICK_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv, dir.root());
}

inline void expectConverted(const RunResult& result) {
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// The error line, and one line on standard error that holds every piece of
// `about` (the file and words of the reason).
inline void expectRefused(const RunResult& result,
                          const std::vector<std::string>& about) {
  EXPECT_EQ(result.out, conversionErrorLine);
  EXPECT_EQ(result.err.rfind("tavrick: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
      << result.err;
  for (const std::string& piece : about)
    EXPECT_NE(result.err.find(piece), std::string::npos)
        << "no \"" << piece << "\" in " << result.err;
  EXPECT_EQ(result.status, 1);
}

// A usage error: nothing on standard output (no error line), one line on
// standard error that starts with `problem` and points to the help, status
// 2.
inline void expectUsageError(const RunResult& result,
                             const std::string& problem) {
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("tavrick: " + problem, 0), 0u) << result.err;
  const std::string hint = " (try 'tavrick --help')\n";
  EXPECT_TRUE(result.err.size() > hint.size() &&
              result.err.compare(result.err.size() - hint.size(), hint.size(),
                                 hint) == 0)
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
      << result.err;
  EXPECT_EQ(result.status, 2);
}

// A six-bit palette as the 768 bytes of a palette file; entries not given
// are black.
struct Six {
  std::uint8_t red = 0, green = 0, blue = 0;
};
inline std::string qplOf(const std::vector<Six>& entries) {
  std::string bytes(768, '\0');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bytes[3 * i] = static_cast<char>(entries[i].red);
    bytes[3 * i + 1] = static_cast<char>(entries[i].green);
    bytes[3 * i + 2] = static_cast<char>(entries[i].blue);
  }
  return bytes;
}

// The eight-bit colour whose six-bit value is `six` (the low bits set, to
// show that they are dropped).
inline Rgba opaque(Six six) {
  return {static_cast<std::uint8_t>(six.red * 4 + 3),
          static_cast<std::uint8_t>(six.green * 4 + 3),
          static_cast<std::uint8_t>(six.blue * 4 + 3), 255};
}
inline const Rgba clear{0, 0, 0, 0};

// The colours the tests draw with, by letter: red, green, blue, black
// ('k'); any other letter is transparent.
inline const Six red{63, 0, 0};
inline const Six green{0, 40, 0};
inline const Six blue{0, 0, 20};
inline const Six black{0, 0, 0};
inline Rgba colourOf(char letter) {
  switch (letter) {
    case 'r':
      return opaque(red);
    case 'g':
      return opaque(green);
    case 'b':
      return opaque(blue);
    case 'k':
      return opaque(black);
    default:
      return clear;
  }
}

// A picture of the given rows, each pixel given by a letter: '.' is
// transparent, any other letter the colour `colours` gives it.
template <class ColourOfLetter>
PngPicture pngOfRows(const std::vector<std::string>& rows,
                     ColourOfLetter colours) {
  return rgbaPicture(
      static_cast<std::uint32_t>(rows[0].size()),
      static_cast<std::uint32_t>(rows.size()),
      [&](std::uint32_t x, std::uint32_t y) { return colours(rows[y][x]); });
}

// The sprite file of the rows of indices, each given as a digit or letter
// ('0' to '9', then 'a' on for 10 on).
inline std::string spriteOfRows(const std::vector<std::string>& rows) {
  std::vector<std::vector<unsigned char>> indices;
  for (const std::string& row : rows) {
    std::vector<unsigned char> values;
    for (const char c : row)
      values.push_back(
          static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10));
    indices.push_back(values);
  }
  return expectedSpriteFile(pictureOf(indices));
}

}  // namespace tavrick_test

#endif
