// The whole-file load and the PCX decoder: the header copy, the size policy,
// run-length decoding and the refusal of input that does not fit a block.
#include <gtest/gtest.h>
#include <tavrick/qubpcx.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "pictures.h"
#include "test_support.h"

namespace {

using tavrick_test::bytesOf;
using tavrick_test::encodePcx;
using tavrick_test::encodeRuns;
using tavrick_test::expectedRolled;
using tavrick_test::pcxHeaderBytes;
using tavrick_test::PcxHeaderFields;
using tavrick_test::Picture;
using tavrick_test::pictureOf;

// Builds PCX bytes by hand or with an encoder, passes them to the decoder from a scratch file or
// from memory, and compares the resulting block byte for byte with an expectation made separately.
// A null pointer is how a refusal shows, so tests assert on the pointer before they look at the
// block. The smart pointer hands each picture to releasePCXPic when it goes out of scope. The
// allocation failure counter is shared by the whole process: a test that arms it must set it back
// to 0 before it ends.
struct PictureRelease {
  void operator()(pcxPicture* picture) const { releasePCXPic(picture); }
};
using Decoded = std::unique_ptr<pcxPicture, PictureRelease>;

// Writes `bytes` to a file and decodes it.
class Decoding : public ::testing::Test {
 protected:
  // Each call overwrites the same scratch file, so a test that prepares that file itself, such as
  // the sparse file test, must call decodedPCXPic directly.
  Decoded decode(const std::string& bytes) {
    tavrick_test::writeFile(path_, bytes);
    return Decoded(decodedPCXPic(path_.c_str()));
  }
  // The length is passed along with the pointer, so zero bytes inside the stream count as data and
  // the decoder knows where the input ends.
  static Decoded decodeInMemory(const std::string& bytes) {
    return Decoded(decodedPCXPic(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }
  // The picture block as bytes: the two words and the decoded bytes.
  static std::string blockOf(const pcxPicture& picture) {
    // The length comes from the decoded header, not from the expected value. With 4 bytes per
    // line, 2 rows and 1 plane, N is 8 and 12 bytes are compared. The picture must have passed the
    // decoder's size check, or this would read past its block.
    const std::uint64_t n = pcxLayoutOf(picture.header).decodedBytes;
    return bytesOf(picture.pictureData, 4 + n);
  }

  // Must stay above path_, whose initialiser calls dir_.path(); members are initialised in the
  // order they are declared.
  tavrick_test::ScratchDir dir_;
  std::string path_ = dir_.path("picture.pcx");
};

// PCX corners are inclusive, hence the -1: fieldsFor(4, 2) gives x2 = 3 and y2 = 1. With bpl 0 the
// cast wraps x2 to 65,535, which does no harm because the line length is taken from bpl and not
// from the window.
PcxHeaderFields fieldsFor(int bpl, int rows, int planes = 1) {
  PcxHeaderFields fields;
  fields.x2 = static_cast<std::uint16_t>(bpl - 1);
  fields.y2 = static_cast<std::uint16_t>(rows - 1);
  fields.bpl = static_cast<std::uint16_t>(bpl);
  fields.numPlanes = static_cast<std::uint8_t>(planes);
  return fields;
}

// The two words that open a picture block, low byte first: words(320, 200) gives 40 01 C8 00.
// Built byte by byte, so the result does not depend on the byte order of the machine.
std::string words(std::uint16_t width, std::uint16_t height) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(width & 0xFF),
                                  static_cast<unsigned char>(width >> 8),
                                  static_cast<unsigned char>(height & 0xFF),
                                  static_cast<unsigned char>(height >> 8)};
  return bytesOf(bytes, 4);
}

TEST(LoadDosToMem, ReadsEveryByteAlsoBeyondSixtyFourKilobytes) {
  tavrick_test::ScratchDir dir;
  std::string bytes(100000, '\0');
  // The i / 251 term keeps the pattern from repeating every 65,536 bytes. Byte 0 is 0, while byte
  // 65,536 is 261 & 0xFF = 5, so a load whose offset wrapped at 16 bits would be noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  tavrick_test::writeFile(dir.path("big"), bytes);
  // The loader hands over an array that the caller must free with delete[], which the array form
  // of unique_ptr does.
  const std::unique_ptr<unsigned char[]> loaded(
      loadDosToMem(dir.path("big").c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(bytesOf(loaded.get(), bytes.size()), bytes);
}

TEST(LoadDosToMem, MissingFileOrNoMemoryGivesNull) {
  tavrick_test::ScratchDir dir;
  EXPECT_EQ(loadDosToMem(dir.path("absent").c_str()), nullptr);
  tavrick_test::writeFile(dir.path("present"), "abc");
  // Makes the first allocation after this call fail. The file exists, so null here can come from
  // the allocation alone.
  qub::failAllocation(1);
  EXPECT_EQ(loadDosToMem(dir.path("present").c_str()), nullptr);
  qub::failAllocation(0);
}

// Byte i holds i + 1, so a field read from the wrong offset or with its bytes swapped gives a
// different number. x1 sits at offsets 4 and 5, which hold 5 and 6, and so reads 0x0605.
TEST_F(Decoding, CopiesEveryHeaderFieldLittleEndian) {
  std::string header(128, '\0');
  for (std::size_t i = 0; i < header.size(); ++i)
    header[i] = static_cast<char>(i + 1);
  // Keep the picture empty: y2 < y1 would be refused, so rows = 1, bpl = 0.
  header[6] = header[10] = 0x11;
  // y1 and y2 both become 0x2211, which makes exactly one row.
  header[7] = header[11] = 0x22;
  // With bpl 0 the size is 66 planes x 1 row x 0 bytes = 0, so the 128 header bytes alone are a
  // complete file.
  header[66] = header[67] = 0;
  const Decoded picture = decode(header);
  ASSERT_NE(picture, nullptr);
  const pcxHeader& h = picture->header;
  EXPECT_EQ(h.maker, 1);
  EXPECT_EQ(h.version, 2);
  EXPECT_EQ(h.code, 3);
  EXPECT_EQ(h.bpp, 4);
  EXPECT_EQ(h.x1, 0x0605);
  EXPECT_EQ(h.y1, 0x2211);
  EXPECT_EQ(h.x2, 0x0A09);
  EXPECT_EQ(h.y2, 0x2211);
  EXPECT_EQ(h.hres, 0x0E0D);
  EXPECT_EQ(h.vres, 0x100F);
  // The 48 bytes start at offset 16 and end just before vmode at 64.
  EXPECT_EQ(bytesOf(h.tripletData, 48), header.substr(16, 48));
  EXPECT_EQ(h.vmode, 65);
  EXPECT_EQ(h.numPlanes, 66);
  EXPECT_EQ(h.bpl, 0);
  EXPECT_EQ(h.paletteFlag, 0x4645);
  EXPECT_EQ(bytesOf(h.unusedData, 58), header.substr(70, 58));
}

TEST(PcxLayout, SizesAndLimits) {
  struct Case {
    std::uint16_t y1, y2;
    std::uint8_t planes;
    std::uint16_t bpl;
    std::uint32_t rows;
    // Needs 64 bits: the last case is 255 x 65,536 x 65,535, about 1.1 million million, and a
    // 32-bit product would wrap to a small size that seems to fit.
    std::uint64_t decoded;
    bool fits;
  };
  const Case cases[] = {
      {0, 1, 1, 6, 2, 12, true},
      {10, 19, 3, 8, 10, 240, true},
      {0, 199, 1, 320, 200, 64000, true},
      {0, 0, 1, 65531, 1, 65531, true},   // 4 + N = 65,535
      {0, 0, 1, 65532, 1, 65532, false},  // one byte over a block
      {0, 2, 1, 32768, 3, 98304, false},  // would wrap to 32,768 in 16 bits
      {0, 1, 0, 8, 2, 0, true},           // no planes
      {0, 1, 1, 0, 2, 0, true},           // no bytes per line
      {5, 4, 1, 8, 0, 0, false},          // y2 above y1
      {0, 65535, 1, 0, 65536, 0, false},  // rows overflow the height word
      {0, 65535, 255, 65535, 65536, 255ull * 65536 * 65535, false},
  };
  for (const Case& c : cases) {
    pcxHeader header{};
    header.y1 = c.y1;
    header.y2 = c.y2;
    header.numPlanes = c.planes;
    header.bpl = c.bpl;
    const pcxLayout layout = pcxLayoutOf(header);
    // The unary plus turns the 8-bit plane count into an int, which prints as a number and not as
    // a character.
    SCOPED_TRACE(testing::Message() << c.y1 << ".." << c.y2 << " x" << +c.planes
                                    << " bpl " << c.bpl);
    EXPECT_EQ(layout.fits, c.fits);
    // With y1 below y2 reversed there is no meaningful row count or size, so for that case nothing
    // but the refusal is checked.
    if (c.fits || c.rows != 0) {
      EXPECT_EQ(layout.rows, c.rows);
      EXPECT_EQ(layout.decodedBytes, c.decoded);
    }
  }
}

// Encoded streams and what they must decode to, each with its own header.
TEST_F(Decoding, RunLengthCases) {
  struct Case {
    const char* name;
    PcxHeaderFields fields;
    std::string stream;
    std::string decoded;  // the bytes after the two words
  };
  // A byte with both top bits set is a run: its low six bits are the count and the next byte is
  // the value. In 01 C6 09 02 the C6 gives six times 09, so 1 + 6 + 1 = 8 bytes fill two rows of
  // four. BF is the highest byte that stands for itself. Strings that start with a zero byte need
  // their length given.
  const Case cases[] = {
      {"literal bytes stand for themselves", fieldsFor(4, 1),
       std::string("\x00\x01\x7F\xBF", 4), std::string("\x00\x01\x7F\xBF", 4)},
      {"C1 C5 gives one byte C5", fieldsFor(2, 1), "\xC1\xC5\x07", "\xC5\x07"},
      {"C0 x gives nothing", fieldsFor(2, 1), "\xC0\x55\x01\xC0\xAA\x02",
       "\x01\x02"},
      {"a run crosses the row end", fieldsFor(4, 2), "\x01\xC6\x09\x02",
       "\x01\x09\x09\x09\x09\x09\x09\x02"},
      {"a run ending exactly at the last byte", fieldsFor(3, 3), "\xC9\x2A",
       std::string(9, '\x2A')},
      {"planes follow one another in the stream", fieldsFor(2, 1, 3),
       "\x01\x02\xC4\x03", "\x01\x02\x03\x03\x03\x03"},
      {"longest run, 63 bytes", fieldsFor(63, 1), "\xFF\x10",
       std::string(63, '\x10')},
      {"bytes after the picture are not read", fieldsFor(2, 1), "\x05\x06\xC0",
       "\x05\x06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decoded from memory because the C0 case has 6 encoded bytes for 2 decoded ones. From a file,
    // reading stops at 2 x 2 = 4 bytes and that picture would be refused.
    const Decoded picture = decodeInMemory(pcxHeaderBytes(c.fields) + c.stream);
    ASSERT_NE(picture, nullptr);
    // The height word is y2 + 1 since these pictures start at row 0.
    EXPECT_EQ(blockOf(*picture),
              words(c.fields.bpl, static_cast<std::uint16_t>(c.fields.y2 + 1)) +
                  c.decoded);
  }
}

// Either factor being 0 makes N = 0, yet the block still carries its width and height. The width
// word is bpl even when there are no planes to hold it.
TEST_F(Decoding, NoDecodedBytesGiveOnlyTheWords) {
  struct Case {
    const char* name;
    PcxHeaderFields fields;
  };
  const Case cases[] = {{"numPlanes 0", fieldsFor(8, 2, 0)},
                        {"bpl 0", fieldsFor(0, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No encoded byte at all: none may be read.
    const Decoded picture = decode(pcxHeaderBytes(c.fields));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(pcxLayoutOf(picture->header).decodedBytes, 0u);
    EXPECT_EQ(blockOf(*picture), words(c.fields.bpl, 2));
  }
}

TEST_F(Decoding, RefusesInputThatDoesNotFitThePicture) {
  // One row of 2 bytes follows this header, so the data would suffice and the reversed corners
  // alone must cause the refusal.
  PcxHeaderFields upsideDown = fieldsFor(2, 1);
  upsideDown.y1 = 3;
  upsideDown.y2 = 2;
  struct Case {
    const char* name;
    std::string file;
  };
  // The short stream gives 1 + 1 + 3 = 5 of the 8 bytes needed. The long run wants 1 + 4 = 5 bytes
  // in a block of 4 and is refused, not clipped. The last header asks for 1024 x 64 = 65,536
  // bytes, over the limit of 65,531.
  const Case cases[] = {
      {"empty file", ""},
      {"shorter than its header",
       pcxHeaderBytes(fieldsFor(2, 1)).substr(0, 127)},
      {"encoded data end before N bytes",
       pcxHeaderBytes(fieldsFor(4, 2)) + "\x01\x02\xC3\x03"},
      {"a run's value byte is missing",
       pcxHeaderBytes(fieldsFor(4, 1)) + "\xC4"},
      {"a run past the picture block's end",
       pcxHeaderBytes(fieldsFor(4, 1)) + "\x01\xC4\x02"},
      {"y2 above y1", pcxHeaderBytes(upsideDown) + "\x01\x02"},
      {"N above 65,531",
       pcxHeaderBytes(fieldsFor(1024, 64)) + std::string(2000, '\xFF')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.file), nullptr);
  }
  EXPECT_EQ(decodedPCXPic(dir_.path("absent.pcx").c_str()), nullptr);
}

TEST_F(Decoding, LargestPictureBlockIsDecoded) {
  // 4 + 65,531 = 65,535 bytes, the largest block; one byte more is refused.
  const std::string stream = encodeRuns(std::vector<unsigned char>(65531, 9));
  const Decoded largest = decode(pcxHeaderBytes(fieldsFor(65531, 1)) + stream);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(blockOf(*largest), words(65531, 1) + std::string(65531, '\x09'));
  EXPECT_EQ(decode(pcxHeaderBytes(fieldsFor(65532, 1)) + stream), nullptr);
}

TEST_F(Decoding, BadFilesInTheCorpusAreRefused) {
  // These decode, and the sprite import refuses them; every other bad file
  // must be refused here.
  const std::vector<std::string> importOnly = {
      "no-planes-with-line-length.pcx", "too-high-for-header-byte.pcx",
      "too-wide-for-header-byte.pcx", "unrolled-over-one-block.pcx"};
  // The whole directory is walked, so a file added there is tested at once. If it decodes, its
  // name must join the list above.
  for (const auto& entry : std::filesystem::directory_iterator(
           std::string(TAVRICK_TEST_DATA) + "/bad")) {
    const std::string name = entry.path().filename().string();
    const bool decodes = std::find(importOnly.begin(), importOnly.end(),
                                   name) != importOnly.end();
    SCOPED_TRACE(name);
    // Wrapping the result frees a picture that did decode before the next file is tried.
    EXPECT_EQ(Decoded(decodedPCXPic(entry.path().string().c_str())) != nullptr,
              decodes);
  }
}

TEST_F(Decoding, WholePicturesMatchTheirRows) {
  // The third picture has 63 equal bytes in a row, as many as one run can hold, and their value
  // 0xC7 would itself read as a run code if written bare. The last one changes at every pixel and
  // so has no long runs.
  const std::vector<Picture> pictures = {
      pictureOf({{1, 2, 3, 4, 5, 6}, {6, 7, 8, 9, 10, 0}}),
      pictureOf(320, 200, [](int x, int y) { return (x / 40 + y / 25) * 30; }),
      pictureOf(64, 3, [](int x, int) { return x < 63 ? 0xC7 : 0x01; }),
      pictureOf(30, 7, [](int x, int y) { return (x * 37 + y * 11) % 256; }),
  };
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height);
    const Decoded decoded = decode(encodePcx(picture));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(blockOf(*decoded), expectedRolled(picture));
  }
}

TEST_F(Decoding, NarrowerWindowKeepsTheLineLength) {
  const Picture picture =
      pictureOf(320, 2, [](int x, int) { return x == 319 ? 0 : x % 192; });
  PcxHeaderFields fields = tavrick_test::headerFieldsOf(picture);
  fields.x2 = 318;  // a window 319 pixels wide
  std::string file = pcxHeaderBytes(fields);
  file += encodeRuns(picture.pixels);
  const Decoded decoded = decode(file);
  ASSERT_NE(decoded, nullptr);
  // The width word comes from bpl, 320, although the window from 0 to 318 is 319 pixels wide.
  EXPECT_EQ(qub::readWord(decoded->pictureData), 320);
  EXPECT_EQ(blockOf(*decoded), expectedRolled(picture));
}

TEST_F(Decoding, TrailingPaletteDoesNotAffectPixels) {
  const Picture picture = pictureOf({{0, 0xC0, 12, 12}, {0xFF, 1, 1, 1}});
  const std::string palette =
      tavrick_test::paletteOf([](int i) { return 255 - i % 256; });
  // Decoding has to stop after 8 bytes. The palette starts with values from 255 down, which would
  // read as run codes if decoding went on into it.
  const Decoded plain = decode(encodePcx(picture));
  const Decoded withPalette = decode(encodePcx(picture, palette));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(withPalette, nullptr);
  EXPECT_EQ(blockOf(*withPalette), expectedRolled(picture));
  EXPECT_EQ(blockOf(*withPalette), blockOf(*plain));
}

TEST_F(Decoding, FilesOfSixtyFourKilobytesAndMoreAreDecoded) {
  // Colours of 0xC0 and above take two bytes each: a 128,896-byte file.
  const Picture picture =
      pictureOf(320, 200, [](int x, int y) { return 0xC0 + (x + y) % 64; });
  const std::string file = encodePcx(picture, std::string(768, '\x3F'));
  // Guards the test itself: a smaller file would not reach past 64 kilobytes.
  ASSERT_GE(file.size(), 65536u);
  const Decoded decoded = decode(file);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(blockOf(*decoded), expectedRolled(picture));
}

TEST_F(Decoding, FileAndMemoryGiveTheSamePicture) {
  const std::vector<std::string> files = {
      encodePcx(pictureOf({{1, 2, 3, 4}, {5, 6, 7, 8}}),
                std::string(768, '\x21')),
      encodePcx(
          pictureOf(320, 200, [](int x, int y) { return (x ^ y) & 0xFF; })),
      pcxHeaderBytes(fieldsFor(4, 2)) + "\x01\x02",  // data end early
      "short"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file.size());
    const Decoded fromFile = decode(file);
    const Decoded fromMemory = decodeInMemory(file);
    // Both ways must agree on refusing as well, so the list includes a stream that ends early and
    // a file shorter than its header.
    ASSERT_EQ(fromFile == nullptr, fromMemory == nullptr);
    if (fromFile) {
      EXPECT_EQ(blockOf(*fromFile), blockOf(*fromMemory));
    }
  }
  // Releasing null must be harmless.
  releasePCXPic(nullptr);
}

// The file is read only as far as the picture can need: two bytes per
// decoded byte. Runs that write nothing past that bound are not read.
TEST_F(Decoding, FileIsReadOnlyAsFarAsThePictureNeeds) {
  const std::string padded =
      pcxHeaderBytes(fieldsFor(2, 1)) + "\xC0\x55\xC0\x55\x01\x02";
  const Decoded inMemory = decodeInMemory(padded);
  ASSERT_NE(inMemory, nullptr);
  EXPECT_EQ(blockOf(*inMemory), words(2, 1) + "\x01\x02");
  // The bound is 2 x 2 = 4 bytes, which covers just the two empty runs; the pixels 01 02 lie
  // beyond it, so the file counts as cut short.
  EXPECT_EQ(decode(padded), nullptr);
  // One empty run fewer makes the stream exactly 4 bytes long, and the same picture decodes.
  const std::string withinBound =
      pcxHeaderBytes(fieldsFor(2, 1)) + "\xC0\x55\x01\x02";
  EXPECT_NE(decode(withinBound), nullptr);
}

// Bytes this process has read from files so far, or -1 when the system does
// not count them.
long long bytesRead() {
  // On Linux this file has one "name: number" pair per line; rchar counts bytes handed over by
  // read calls, whether or not they came from the disk.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST_F(Decoding, SparseFileOfGigabytesCostsWhatItsPictureNeeds) {
  if (bytesRead() < 0) GTEST_SKIP() << "no /proc/self/io to count reads";
  const Picture picture =
      pictureOf(320, 200, [](int x, int y) { return 0xC0 + (x + y) % 64; });
  const std::string front = encodePcx(picture);
  tavrick_test::writeFile(path_, front);
  const long long length = 4LL << 30;
  // Growing the file adds zero bytes that a file system with sparse files need not store, so 4 GB
  // cost next to nothing here.
  std::filesystem::resize_file(path_, length);
  const long long before = bytesRead();
  const Decoded decoded(decodedPCXPic(path_.c_str()));
  const long long read = bytesRead() - before;
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(blockOf(*decoded), expectedRolled(picture));
  // The header, at most 2 x 64,000 bytes of data and the 769 at the end,
  // plus the reading of /proc/self/io itself.
  EXPECT_LE(read, 128 + 2 * 64000 + 769 + 4096);
}

TEST_F(Decoding, EveryFailedAllocationLeavesNothing) {
  const std::string file = encodePcx(pictureOf({{1, 2}, {3, 4}}));
  tavrick_test::writeFile(path_, file);
  // The whole file, the record, the picture block.
  for (unsigned long k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    qub::failAllocation(k);
    // Calls the decoder directly, so that no file is rewritten between arming the failure and
    // decoding.
    EXPECT_EQ(Decoded(decodedPCXPic(path_.c_str())), nullptr);
  }
  qub::failAllocation(4);
  EXPECT_NE(Decoded(decodedPCXPic(path_.c_str())), nullptr);
  // Ties the loop above to the real number of allocations: a fourth one in the decoder fails here
  // and shows that the loop must grow.
  EXPECT_EQ(qub::allocationCount(), 3u);
  qub::failAllocation(0);
}

}  // namespace
