// The palette object: import from the end of a PCX file and the palette file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tavrick/qubpal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pictures.h"
#include "stream_fixture.h"
#include "test_support.h"

namespace {

using tavrick_test::bytesOf;
using tavrick_test::paletteOf;

std::string paletteBytes(const qubPalette& palette) {
  return bytesOf(palette.paletteData, sizeof palette.paletteData);
}

class Palette : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    tavrick_test::writeFile(path_, bytes);
    return path_;
  }
  tavrick_test::ScratchDir dir_;
  std::string path_ = dir_.path("picture.pcx");
};

TEST_F(Palette, StartsBlack) {
  const qubPalette palette;
  EXPECT_EQ(paletteBytes(palette), std::string(768, '\0'));
}

TEST_F(Palette, ScalesTheLastSevenHundredSixtyEightBytes) {
  std::string trailer = paletteOf([](int i) { return (i * 7) % 256; });
  trailer.replace(0, 3, "\xFF\x80\x03");  // entry 0 is scaled like the rest
  // Whatever comes before the trailer (a picture or not) plays no part.
  const std::string file = std::string(300, '\xFF') + trailer;
  qubPalette palette;
  palette.loadPCX(write(file).c_str());
  EXPECT_EQ(palette.paletteData[0], 63);
  EXPECT_EQ(palette.paletteData[1], 32);
  EXPECT_EQ(palette.paletteData[2], 0);
  const std::string expected =
      bytesOf("\x3F\x20\x00", 3) +
      paletteOf([](int i) { return ((i * 7) % 256) / 4; }).substr(3);
  EXPECT_EQ(paletteBytes(palette), expected);
}

TEST_F(Palette, ExactlyAPaletteLongFile) {
  qubPalette palette;
  palette.loadPCX(write(paletteOf([](int i) { return i % 256; })).c_str());
  EXPECT_EQ(paletteBytes(palette),
            paletteOf([](int i) { return i % 256 / 4; }));
}

TEST_F(Palette, MissingOrShortFileKeepsTheBytesAndStillDivides) {
  const std::vector<std::string> names = {dir_.path("absent.pcx"),
                                          write(std::string(767, '\xFF'))};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    qubPalette palette;
    for (unsigned char& value : palette.paletteData) value = 200;
    palette.loadPCX(name.c_str());
    EXPECT_EQ(paletteBytes(palette), std::string(768, '\x32'));
  }
}

// The PCX palette is counted back from the file's end: a pipe or a device
// has none, and is refused as a missing file is (the old values divided),
// without waiting for a named pipe's writer and without reading a pipe.
TEST_F(Palette, WhatHasNoEndIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/zero, /dev/fd or named pipes on Windows";
#else
  const std::string fifo = dir_.path("nobody-writes.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string piped = std::string(300, '\x55') + std::string(768, '\xFF');
  tavrick_test::FilledPipe pipe(piped);
  for (const std::string& name :
       {std::string("/dev/zero"), fifo, pipe.name()}) {
    SCOPED_TRACE(name);
    qubPalette palette;
    for (unsigned char& value : palette.paletteData) value = 200;
    palette.loadPCX(name.c_str());
    EXPECT_EQ(paletteBytes(palette), std::string(768, '\x32'));
  }
  EXPECT_EQ(pipe.rest(), piped);
#endif
}

TEST_F(Palette, FileIsExactlySevenHundredSixtyEightBytes) {
  const std::string out = dir_.path("picture.qpl");
  tavrick_test::writeFile(out, std::string(5000, 'x'));  // a longer file
  qubPalette palette;
  palette.loadPCX(
      write(paletteOf([](int i) { return 255 - i % 256; })).c_str());
  ASSERT_TRUE(palette.save(out.c_str()));
  EXPECT_EQ(tavrick_test::readFile(out), paletteBytes(palette));
  EXPECT_EQ(tavrick_test::readFile(out).size(), 768u);
}

TEST_F(Palette, UnwritableFileReportsFailureAndLeavesItAsItWas) {
  const std::string out = dir_.path("picture.qpl");
  ASSERT_TRUE(std::filesystem::create_directory(out));
  qubPalette palette;
  EXPECT_FALSE(palette.save(out.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"picture.qpl"});
}

}  // namespace
