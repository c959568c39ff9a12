// The allocation function, the checked sizes, little-endian words and the
// replacement of files.
#include "block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fileio.h"
#include "test_support.h"

namespace {

// Checks size limits, byte order and file replacement with small fixed inputs whose results can be
// worked out by hand. The tests run in any order; the one setting that outlives a test is the
// allocation failure, which is put back by the test that makes it. The file tests each work in a
// scratch directory and list it at the end, so a forgotten temporary file fails them.
TEST(Block, RefusesBlocksAboveSixteenBits) {
  std::unique_ptr<unsigned char[]> largest(qub::allocateBlock(65535));
  EXPECT_NE(largest, nullptr);
  EXPECT_EQ(qub::allocateBlock(65536), nullptr);
  EXPECT_EQ(qub::allocateBlock(UINT64_MAX), nullptr);
}

TEST(Block, KthAllocationFails) {
  // Both allocation functions share one count, so 2 picks the second of the three calls below and
  // the record allocated third succeeds again.
  qub::failAllocation(2);
  std::unique_ptr<unsigned char[]> first(qub::allocateBytes(10));
  std::unique_ptr<unsigned char[]> second(qub::allocateBytes(10));
  std::unique_ptr<int> third(qub::allocateRecord<int>());
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(qub::allocationCount(), 3u);
  qub::failAllocation(0);
}

TEST(Block, CheckedSizes) {
  struct Case {
    std::int64_t width, height;
    std::uint64_t unrolled, rolled;
  };
  // An unrolled row is padded to a multiple of 4 and the header is 2 bytes: 5 x 2 gives 8 * 2 + 2
  // = 18. A rolled row is not padded and its header is 4 bytes: 5 * 2 + 4 = 14.
  const Case cases[] = {
      {5, 2, 18, 14},
      {320, 200, 64002, 64004},
      {0, 7, 2, 4},
      {32767, 32767, 2 + 32768ull * 32767, 4 + 32767ull * 32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qub::unrolledSize(c.width, c.height), c.unrolled) << c.width;
    EXPECT_EQ(qub::rolledSize(c.width, c.height), c.rolled) << c.width;
  }
  // A negative width gives the largest value, which allocateBlock refuses.
  EXPECT_EQ(qub::unrolledSize(-1, 4), UINT64_MAX);
  EXPECT_TRUE(qub::fitsBlock(65535));
  EXPECT_FALSE(qub::fitsBlock(65536));
}

TEST(Block, LittleEndianWords) {
  unsigned char bytes[6] = {};
  qub::writeWord(bytes, 0xC850);
  qub::writeLong(bytes + 2, 0x0A0B0C0Du);
  const unsigned char expected[6] = {0x50, 0xC8, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(0, std::memcmp(bytes, expected, 6));
  EXPECT_EQ(qub::readWord(bytes), 0xC850);
  EXPECT_EQ(qub::readLong(bytes + 2), 0x0A0B0C0Du);
}

TEST(ReplacementFile, CommitReplacesWholeAndKeepsMode) {
  tavrick_test::ScratchDir dir;
  const std::string target = dir.path("out.bin");
  // The old content is longer than the new, so a tail left behind would show.
  tavrick_test::writeFile(target, std::string(100, 'x'));
  ::chmod(target.c_str(), 0640);
  {
    qub::ReplacementFile file(target.c_str(), qub::Durability::onDisk);
    ASSERT_TRUE(file.good());
    const unsigned char data[3] = {1, 2, 3};
    EXPECT_TRUE(file.write(data, 3));
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(tavrick_test::readFile(target), std::string("\1\2\3", 3));
#ifndef _WIN32
  // Windows keeps no group or other permission bits.
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
#endif
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
}

TEST(ReplacementFile, UncommittedLeavesTargetAndNoTemporary) {
  tavrick_test::ScratchDir dir;
  const std::string target = dir.path("keep.bin");
  tavrick_test::writeFile(target, "old");
  {
    // The block ends without commit, so the destructor has to drop the temporary file.
    qub::ReplacementFile file(target.c_str(), qub::Durability::onDisk);
    ASSERT_TRUE(file.good());
    const unsigned char data[3] = {9, 9, 9};
    file.write(data, 3);
  }
  EXPECT_EQ(tavrick_test::readFile(target), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.bin"});
}

TEST(ReplacementFile, MissingDirectoryFailsCleanly) {
  tavrick_test::ScratchDir dir;
  const std::string target = dir.path("no/such/dir/out.bin");
  qub::ReplacementFile file(target.c_str(), qub::Durability::onDisk);
  EXPECT_FALSE(file.good());
  EXPECT_FALSE(file.commit());
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
