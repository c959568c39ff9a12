// Archives as earlier software left them: names of 15 characters filling
// their field with no terminator, and a count above the records that a
// deletion next to an empty member left. Both open with every member; the
// next rewrite writes them as this library does.
#include <gtest/gtest.h>
#include <tavrick/qublib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "test_support.h"

namespace {

using namespace tavrick_test;

// Lays out archives byte by byte in a scratch directory, opens them through qubLib or the qar
// program, and compares listings, loaded data and rewritten files with the expected bytes.
// FullWidthName writes one shared archive before its tests; the CountAboveRecords tests take a
// well-formed archive and raise its count with withCount. Additions and deletions are judged by
// the file they leave on disk. The hand-written records rely on the layout asserted here: 15 name
// bytes, then index, then size.
static_assert(offsetof(directoryEntry, index) == 15);
static_assert(offsetof(directoryEntry, size) == 19);

// The archive with its last two bytes, the count, replaced.
std::string withCount(std::string archive, int count) {
  // Works on the by-value copy, so the caller's string stays as it was. The archive must hold at
  // least its two count bytes, or size() - 2 wraps round and replace throws.
  archive.replace(archive.size() - 2, 2, countBytes(count));
  return archive;
}

RunResult qar(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QAR_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, dir.root());
}

const std::string fullName = "abcdefghijklmno";  // 15 characters
const std::string longData = "LONG";

class FullWidthName : public InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    writeFile("old.qar", old);
  }
  // The record's name field holds the 15 characters and no zero byte.
  const std::string old = aQub + longData + bPcx + "a.qub" +
                          std::string(10, '\0') + littleEndian(0, 4) +
                          littleEndian(10, 4) + fullName + littleEndian(10, 4) +
                          littleEndian(4, 4) + "b.pcx" + std::string(10, '\0') +
                          littleEndian(14, 4) + littleEndian(5, 4) +
                          countBytes(3);
  char name[4] = "old";
};

TEST_F(FullWidthName, IsAMemberNamedByItsFifteenBytes) {
  // Ties archiveOf to the hand-written bytes: 19 data bytes, three 23-byte records and the count
  // make 90. The later tests build their expected files with it.
  ASSERT_EQ(
      old, archiveOf({{"a.qub", aQub}, {fullName, longData}, {"b.pcx", bPcx}}));
  qubLib archive(name);
  ASSERT_FALSE(archive.damaged());
  EXPECT_EQ(archive.numberOfEntries, 3);
  EXPECT_EQ(listingOf(archive),
            "\n\na.qub\t10\t0\n" + fullName + "\t4\t10\nb.pcx\t5\t14\n");

  std::string upper = "ABCDEFGHIJKLMNO";
  // The capitals are matched in lower case. The field is then read by its size, since no zero byte
  // ends the name and a C string would run on into the index.
  const directoryEntry entry = archive.getIndex(upper.data());
  EXPECT_EQ(std::string(entry.filename, sizeof entry.filename), fullName);
  EXPECT_EQ(std::uint32_t{entry.size}, 4u);
  EXPECT_EQ(loaded(archive, fullName), longData);
  // A longer name matches on its first 15 characters, as the stored name
  // was cut from it; a shorter one does not.
  EXPECT_EQ(loaded(archive, fullName + "pq.qub"), longData);
  EXPECT_EQ(loaded(archive, fullName.substr(0, 14)), "<null>");
  EXPECT_EQ(loaded(archive, "a.qub"), aQub);
  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
}

TEST_F(FullWidthName, ExtractsOneOrAllUnderItsFifteenCharacters) {
  qubLib archive(name);
  std::string member = fullName;
  archive.extractFile(member.data());
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile(fullName), longData);
  // Clears the file so that the program below has to write it again; a leftover would satisfy the
  // same check.
  std::remove(fullName.c_str());

  const RunResult all = qar(dir, {"extract", "old"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(readFile(fullName), longData);
  EXPECT_EQ(readFile("a.qub"), aQub);
  EXPECT_EQ(readFile("b.pcx"), bPcx);
  const RunResult listed = qar(dir, {"list", "old"});
  EXPECT_EQ(listed.out,
            "\n\na.qub\t10\t0\n" + fullName + "\t4\t10\nb.pcx\t5\t14\n");
}

TEST_F(FullWidthName, IsDeletedAndTheOthersWorkAsAlways) {
  qubLib archive(name);
  std::string member = fullName;
  // Four data bytes and one record go, so b.pcx moves from position 14 to 10 and the file shrinks
  // from 90 to 63 bytes.
  EXPECT_EQ(archive.deleteFile(member.data()), 0);
  EXPECT_EQ(readFile("old.qar"), archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}}));

  writeFile("c", "CCC");
  std::string added = "c";
  archive.addFile(added.data());
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile("old.qar"),
            archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"c", "CCC"}}));
}

// The source exists and a record of this name is there to be replaced, so only the length can
// bring the refusal.
TEST_F(FullWidthName, NewNamesOfFifteenCharactersAreStillRefused) {
  writeFile(fullName, "new");
  qubLib archive(name);
  std::string added = fullName;
  archive.addFile(added.data());
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::nameTooLong);
  EXPECT_EQ(readFile("old.qar"), old);
  // Adding a name the archive holds otherwise replaces it.
  writeFile("a.qub", newAQub);
  std::string replaced = "a.qub";
  archive.addFile(replaced.data());
  // The full-width name has to survive the rewrite: its data moves to 0, b.pcx to 4, and the new
  // a.qub starts at 9.
  EXPECT_EQ(
      readFile("old.qar"),
      archiveOf({{fullName, longData}, {"b.pcx", bPcx}, {"a.qub", newAQub}}));
}

TEST_F(FullWidthName, AloneInItsArchive) {
  writeFile("one.qar", aQub + fullName + littleEndian(0, 4) +
                           littleEndian(10, 4) + countBytes(1));
  char one[] = "one";
  qubLib archive(one);
  ASSERT_FALSE(archive.damaged());
  EXPECT_EQ(loaded(archive, fullName), aQub);
  EXPECT_EQ(listingOf(archive), "\n\n" + fullName + "\t10\t0\n");
}

// A deletion of the member stored after an empty member dropped both their
// records while the count went down by one.
class CountAboveRecords : public InScratchDir {};

// A count above the records asks for more directory than there is. For a.qub and c, 59 bytes
// precede the count, while three records alone would need 69. The count has to come down to the
// records really there.
TEST_F(CountAboveRecords, OpensWithTheRecordsThatFitTheFile) {
  const std::vector<Member> one = {{"a.qub", aQub}};
  const std::vector<Member> three = {{"a.qub", aQub}, {"e", ""}, {"c", "CCC"}};
  const struct {
    const char* what;
    std::vector<Member> members;
    int above;
  } cases[] = {
      {"one above two records", {{"a.qub", aQub}, {"c", "CCC"}}, 1},
      {"two above two records", {{"a.qub", aQub}, {"c", "CCC"}}, 2},
      {"one above, an empty member among them", three, 1},
      {"one above one record", one, 1},
      {"two above one record", one, 2},
      {"one above no record", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sound = archiveOf(c.members);
    const int count = static_cast<int>(c.members.size());
    writeFile("old.qar", withCount(sound, count + c.above));
    char name[] = "old";
    qubLib archive(name);
    ASSERT_FALSE(archive.damaged());
    EXPECT_EQ(archive.numberOfEntries, count);
    std::string listing = "\n\n";
    // Positions follow from adding up the sizes, so with the empty member both e and c start at
    // 10. The final sum, 13 there, is also where the directory begins.
    std::uint32_t index = 0;
    for (const Member& member : c.members) {
      listing += member.name + "\t" + std::to_string(member.data.size()) +
                 "\t" + std::to_string(index) + "\n";
      index += static_cast<std::uint32_t>(member.data.size());
      EXPECT_EQ(loaded(archive, member.name), member.data);
    }
    EXPECT_EQ(archive.directoryIndex, static_cast<std::int32_t>(index));
    EXPECT_EQ(listingOf(archive), listing);
  }
}

TEST_F(CountAboveRecords, ExtractAndAddWriteTheTrueCount) {
  const std::vector<Member> members = {
      {"a.qub", aQub}, {"e", ""}, {"c", "CCC"}};
  for (const int above : {1, 2}) {
    SCOPED_TRACE(above);
    writeFile("old.qar", withCount(archiveOf(members), 3 + above));
    const RunResult extracted = qar(dir, {"extract", "old"});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(readFile("a.qub"), aQub);
    EXPECT_EQ(readFile("e"), "");
    EXPECT_EQ(readFile("c"), "CCC");

    writeFile("d", "DD");
    const RunResult added = qar(dir, {"add", "old", "d"});
    EXPECT_EQ(added.status, 0) << added.err;
    std::vector<Member> after = members;
    after.push_back({"d", "DD"});
    // Four records now, so the count must be 4. Raising the stored count by one would give 5 or 6.
    EXPECT_EQ(readFile("old.qar"), archiveOf(after));
  }
}

// The stored 3 must not simply drop to 2: one record is left, so the count written is 1, and the
// data of c moves from 10 to 0.
TEST_F(CountAboveRecords, DeletingWritesTheTrueCount) {
  writeFile("old.qar",
            withCount(archiveOf({{"a.qub", aQub}, {"c", "CCC"}}), 3));
  char name[] = "old";
  qubLib archive(name);
  char member[] = "a.qub";
  EXPECT_EQ(archive.deleteFile(member), 0);
  EXPECT_EQ(readFile("old.qar"), archiveOf({{"c", "CCC"}}));
  EXPECT_EQ(archive.numberOfEntries, 1);
}

}  // namespace
