// The archive class: layout, opening, lookup, listing, loading, adding,
// extracting and deleting, checked byte for byte against archives written
// out by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tavrick/qublib.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "block.h"
#include "test_support.h"

namespace {

using namespace tavrick_test;
namespace fs = std::filesystem;

// Runs qubLib against small archives in a scratch directory and compares whole files, listings,
// loaded data and reported outcomes. Expected files come from archiveOf, which one test checks
// against bytes written by hand. Where a test needs an existing archive, it is written before the
// object opens it. The tests go from reading through the ways of creating an archive to adding,
// deleting and extracting, and many list the directory as well, so that a leftover file shows up.
// Allocation tests call failAllocation just before the operation, because allocationCount is read
// relative to that call.
void expectEntry(const directoryEntry& entry, const std::string& name,
                 std::uint32_t index, std::uint32_t size) {
  EXPECT_EQ(qubLib::memberName(entry), name);
  // The index sits at offset 15 of the record, unaligned for a 32-bit value. The braces make a
  // temporary copy for the macro to bind its reference to.
  EXPECT_EQ(std::uint32_t{entry.index}, index);
  EXPECT_EQ(std::uint32_t{entry.size}, size);
}

// Every byte of the 15-byte field is zero: the empty record.
void expectEmptyEntry(const directoryEntry& entry) {
  // The explicit length takes in all 15 bytes. Read as a C string, a field with stray bytes behind
  // a leading zero would pass as empty.
  EXPECT_EQ(std::string(entry.filename, 15), std::string(15, '\0'));
  EXPECT_EQ(std::uint32_t{entry.index}, 0u);
  EXPECT_EQ(std::uint32_t{entry.size}, 0u);
}

// 10 and 5 data bytes, two 23-byte records and the two-byte count: 63 bytes, with the directory at
// 15.
const std::string twoMembers = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});

// Whether the stream's file is open for reading only.
bool openForReadingOnly(std::FILE* file) {
#ifdef _WIN32
  // A write through the handle is refused.
  const auto handle =
      reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  DWORD written = 0;
  // WriteFile returns 0 when it fails, which is the wanted answer here. On a writable handle the
  // probe would really write its byte into the archive.
  return ::WriteFile(handle, "x", 1, &written, nullptr) == 0;
#else
  // F_GETFL returns the access mode together with other status flags, so it is masked out first.
  // The mode is a value to compare, not a bit to test: O_RDONLY is commonly 0.
  return (::fcntl(::fileno(file), F_GETFL) & O_ACCMODE) == O_RDONLY;
#endif
}

// This overload works on a whole string in place and returns 0, also for the empty string.
TEST(Tolower, ChangesOnlyAsciiCapitals) {
  char ship[] = "Ship.QUB";
  EXPECT_EQ(tolower(ship), 0);
  EXPECT_STREQ(ship, "ship.qub");

  // The characters @ and [ lie just outside A to Z, and ` and { just outside a to z, so a range
  // that is off by one shows. The bytes from 0x80 up must stay too, although some locales would
  // treat 0xC4 as a capital letter.
  char high[] = "\x80Z\xC4\xFF@[`{";
  EXPECT_EQ(tolower(high), 0);
  EXPECT_STREQ(high, "\x80z\xC4\xFF@[`{");

  char empty[] = "";
  EXPECT_EQ(tolower(empty), 0);
}

TEST(ArchiveBytes, HandWrittenOneMemberArchiveIsByteExact) {
  // Anchors the helper that writes expected archives: the 35-byte example.
  const std::string expected = aQub + std::string("a.qub") +
                               std::string(10, '\0') +
                               std::string("\0\0\0\0\x0A\0\0\0\x01\0", 10);
  // 10 data bytes, 15 of name, 4 of index, 4 of size and 2 of count. The literal with the numbers
  // is given its length, because it starts with a zero byte and would otherwise be taken as empty.
  EXPECT_EQ(expected.size(), 35u);
  EXPECT_EQ(archiveOf({{"a.qub", aQub}}), expected);
  EXPECT_EQ(twoMembers.size(), 63u);
}

class Opening : public InScratchDir {};

// The constructor alone creates the file, and with no bytes at all, not even a count. The
// directory listing at the end shows that nothing else stays behind.
TEST_F(Opening, MissingArchiveIsCreatedEmpty) {
  char name[] = "sprites";
  qubLib archive(name);
  EXPECT_TRUE(archive.opened());
  EXPECT_FALSE(archive.damaged());
  EXPECT_EQ(archive.libFilename, "sprites.qar");
  EXPECT_EQ(archive.numberOfEntries, 0);
  EXPECT_EQ(archive.directoryIndex, 0);
  EXPECT_EQ(readFile("sprites.qar"), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sprites.qar"});
}

// The test is on the last four characters, dot included and case-sensitive. So X.QAR gets a second
// ending, and qar, which has no dot, becomes qar.qar; ab is shorter than the ending itself.
TEST_F(Opening, ExtensionIsAppendedUnlessNameEndsInLowerCaseQar) {
  const struct {
    const char* given;
    const char* file;
  } cases[] = {{"sprites", "sprites.qar"},
               {"sprites.qar", "sprites.qar"},
               {"X.QAR", "X.QAR.qar"},
               {"ab", "ab.qar"},
               {"qar", "qar.qar"}};
  for (const auto& c : cases) {
    std::string name = c.given;
    qubLib archive(name.data());
    EXPECT_EQ(archive.libFilename, c.file) << c.given;
    EXPECT_TRUE(fileExists(c.file)) << c.given;
    EXPECT_EQ(name, c.given) << "the archive's name is not lower-cased";
  }
}

// The directory position is the file size less the count's two bytes and 23 per record: 35 - 2 -
// 23 = 10 for one member, 63 - 2 - 46 = 15 for two.
TEST_F(Opening, ReadsCountAndDirectoryPositionFromTheEnd) {
  const struct {
    std::string bytes;
    int entries;
    int directory;
  } cases[] = {{countBytes(0), 0, 0},
               {archiveOf({{"a.qub", aQub}}), 1, 10},
               {twoMembers, 2, 15}};
  for (const auto& c : cases) {
    writeFile("x.qar", c.bytes);
    char name[] = "x";
    qubLib archive(name);
    EXPECT_FALSE(archive.damaged());
    EXPECT_EQ(archive.numberOfEntries, c.entries);
    EXPECT_EQ(archive.directoryIndex, c.directory);
  }
}

TEST_F(Opening, ArchiveFileIsOpenForReadingOnly) {
  writeFile("x.qar", twoMembers);
  ::chmod("x.qar", 0444);
  char name[] = "x";
  qubLib archive(name);
  ASSERT_TRUE(archive.opened());
  // The mode of the stream is checked as well, because a privileged user on a POSIX system can
  // open a file for writing in spite of its permission bits.
  EXPECT_TRUE(openForReadingOnly(archive.myDataFile));
  EXPECT_EQ(listingOf(archive), "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
  char member[] = "a.qub";
  archive.extractFile(member);
  EXPECT_EQ(readFile("a.qub"), aQub);
}

TEST_F(Opening, LongArchivePathInAnotherDirectory) {
  fs::create_directories("some/deeper/directory");
  writeFile("a.qub", aQub);
  std::string path = dir.root() + "/some/deeper/directory/a-long-archive-name";
  {
    // The inner block ends this object's life before the second one opens the same path, so what
    // is loaded below has come from the file on disk.
    qubLib archive(path.data());
    add(archive, "a.qub");
    EXPECT_EQ(archive.libFilename, path + ".qar");
  }
  EXPECT_EQ(readFile(path + ".qar"), archiveOf({{"a.qub", aQub}}));
  qubLib again(path.data());
  EXPECT_EQ(loaded(again, "a.qub"), aQub);
  // Only the source and the directory tree are at the top, so the rewrite left nothing in the
  // working directory while the archive lay elsewhere.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.qub", "some"}));
}

class Lookup : public InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    writeFile("sprites.qar", twoMembers);
    // Opened only now, after the file is in place. An archive held as a plain member would be
    // constructed before SetUp and find no sprites.qar.
    archive = std::make_unique<qubLib>(name);
  }
  char name[8] = "sprites";
  std::unique_ptr<qubLib> archive;
};

// The lookup lower-cases the caller's own array, so a caller who needs the spelling given has to
// keep a copy.
TEST_F(Lookup, FindsARecordByNameAndLowerCasesTheCallersString) {
  char member[] = "A.QUB";
  expectEntry(archive->getIndex(member), "a.qub", 0, 10);
  EXPECT_STREQ(member, "a.qub");
  char second[] = "b.PCX";
  expectEntry(archive->getIndex(second), "b.pcx", 10, 5);
}

TEST_F(Lookup, NamesMatchOnlyAsAWhole) {
  // A shortened name, a lengthened one, the empty string and a trailing space: comparing only as
  // far as the shorter name goes would let each of the first three match a.qub.
  for (const char* other : {"a.qu", "a.qub2", "", "b.pcx ", "A"}) {
    std::string member = other;
    expectEmptyEntry(archive->getIndex(member.data()));
    EXPECT_EQ(archive->fileSize(member.data()), 0u) << other;
  }
}

// A size of 0 does not prove that a member is absent, since an empty member gives the same answer;
// getIndex or loadToMem tells them apart.
TEST_F(Lookup, FileSizeOfPresentAndAbsentMembers) {
  char b[] = "b.pcx";
  char absent[] = "c.pcx";
  EXPECT_EQ(archive->fileSize(b), 5u);
  EXPECT_EQ(archive->fileSize(absent), 0u);
}

TEST_F(Lookup, LoadsAMemberWithAZeroByteBehindIt) {
  // Argument 0 lets every allocation succeed, so a failure set up by another test cannot reach
  // these loads.
  qub::failAllocation(0);
  EXPECT_EQ(loaded(*archive, "b.pcx"), bPcx);
  EXPECT_EQ(loaded(*archive, "A.QUB"), aQub);
}

// The name is looked up before memory is asked for, so null with no allocation counted means that
// the member is not there.
TEST_F(Lookup, AbsentMemberLoadsAsNullWithoutAllocating) {
  qub::failAllocation(0);
  char absent[] = "c.pcx";
  EXPECT_EQ(archive->loadToMem(absent), nullptr);
  EXPECT_EQ(qub::allocationCount(), 0u);
}

// Null is also the answer when memory runs out. The count of 1 shows that the member was found and
// the request for its block was the one that failed.
TEST_F(Lookup, FailedAllocationLoadsAsNull) {
  qub::failAllocation(1);
  char b[] = "b.pcx";
  EXPECT_EQ(archive->loadToMem(b), nullptr);
  EXPECT_EQ(qub::allocationCount(), 1u);
}

TEST_F(Lookup, ListingIsNameSizeAndIndexPerLine) {
  EXPECT_EQ(listingOf(*archive), "\n\na.qub\t10\t0\nb.pcx\t5\t10\n");
}

// One past the last record and a negative position both give the empty record, so a loop may stop
// on it instead of reading outside the directory.
TEST_F(Lookup, EntryAtWalksTheDirectoryInOrder) {
  expectEntry(archive->entryAt(0), "a.qub", 0, 10);
  expectEntry(archive->entryAt(1), "b.pcx", 10, 5);
  expectEmptyEntry(archive->entryAt(2));
  expectEmptyEntry(archive->entryAt(-1));
}

class Loading : public InScratchDir {};

TEST_F(Loading, EmptyArchiveFindsNothingAndListsTwoLineEnds) {
  // Two forms of an empty archive: the file without any bytes, as creation leaves it, and the bare
  // count of 0 that remains once the last member is deleted.
  for (const std::string& bytes : {std::string(), countBytes(0)}) {
    writeFile("e.qar", bytes);
    char name[] = "e";
    qubLib archive(name);
    char member[] = "a.qub";
    expectEmptyEntry(archive.getIndex(member));
    EXPECT_EQ(archive.fileSize(member), 0u);
    EXPECT_EQ(loaded(archive, "a.qub"), "<null>");
    EXPECT_EQ(listingOf(archive), "\n\n");
  }
}

TEST_F(Loading, MembersBeyondOneChunkAndBeyondSixteenBits) {
  // 40,000 bytes take two chunks; 65,549 bytes is a sprite file holding a
  // full 65,535-byte picture.
  for (const std::size_t size : {std::size_t{40000}, std::size_t{65549}}) {
    const std::string data = patternBytes(size, 3);
    writeFile("big.qar", archiveOf({{"a.qub", aQub}, {"big.qub", data}}));
    char name[] = "big";
    qubLib archive(name);
    qub::failAllocation(0);
    char member[] = "big.qub";
    // The caller owns the block and must release it with delete[], which this pointer type does.
    const std::unique_ptr<unsigned char[]> buffer(archive.loadToMem(member));
    ASSERT_NE(buffer, nullptr);
    // One allocation covers the data and the zero byte behind it, so the block is size + 1 bytes
    // long and buffer[size] may be read.
    EXPECT_EQ(qub::allocationCount(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), size), data);
    EXPECT_EQ(buffer[size], 0);
  }
}

// A member of size 0 is a member like any other: found, loaded, extracted,
// deleted and replaced.
class EmptyMembers : public InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    writeFile("lib.qar", withEmpty);
  }
  // Both e and b.pcx start at position 10, so the position alone does not identify a member here.
  const std::string withEmpty =
      archiveOf({{"a.qub", aQub}, {"e", ""}, {"b.pcx", bPcx}});
  char name[4] = "lib";
};

TEST_F(EmptyMembers, AreFoundAndLoadAsTheZeroByteAlone) {
  qubLib archive(name);
  char member[] = "E";
  // The name and the position 10 set this apart from the empty record that an absent name gives;
  // the size of 0 would not.
  expectEntry(archive.getIndex(member), "e", 10, 0);
  EXPECT_EQ(archive.fileSize(member), 0u);
  qub::failAllocation(0);
  char e[] = "e";
  const std::unique_ptr<unsigned char[]> block(archive.loadToMem(e));
  ASSERT_NE(block, nullptr) << "an empty member loads unlike an absent one";
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(qub::allocationCount(), 1u);
  EXPECT_EQ(loaded(archive, "absent"), "<null>");
  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
}

// The older file has to be cut to nothing. Skipping the output because there are no bytes to copy
// would leave its old text in place.
TEST_F(EmptyMembers, ExtractAsAnEmptyFile) {
  writeFile("e", "an older, longer file");
  qubLib archive(name);
  char member[] = "e";
  archive.extractFile(member);
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile("e"), "");
  EXPECT_EQ(readFile("lib.qar"), withEmpty);
}

// Picking the record by its position would take b.pcx along, as both start at 10. The second
// removal returns 1, which shows that the first one took the record out.
TEST_F(EmptyMembers, AreDeletedAloneLeavingTheMemberAtTheSamePosition) {
  qubLib archive(name);
  EXPECT_EQ(remove(archive, "e"), 0);
  EXPECT_EQ(readFile("lib.qar"), archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}}));
  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
  EXPECT_EQ(remove(archive, "e"), 1);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::absent);
}

TEST_F(EmptyMembers, AddingANameReplacesItsMemberWhateverItsSize) {
  const struct {
    std::string contents;
    std::string expected;
  } steps[] = {
      {"full", archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"e", "full"}})},
      {"", archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"e", ""}})},
      {"", archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"e", ""}})},
      {"again", archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}, {"e", "again"}})},
  };
  qubLib archive(name);
  // The steps build on one another with the same archive object: e goes from empty to full, to
  // empty, to empty again and to full. Each time the old record goes and the new one comes last,
  // so the count stays at 3.
  for (const auto& step : steps) {
    SCOPED_TRACE("e holding '" + step.contents + "'");
    writeFile("e", step.contents);
    add(archive, "e");
    EXPECT_FALSE(archive.lastChangeFailed());
    EXPECT_EQ(readFile("lib.qar"), step.expected);
    EXPECT_EQ(archive.numberOfEntries, 3);
    EXPECT_EQ(loaded(archive, "e"), step.contents);
  }
}

// Earlier software could leave several records of one name; the last one,
// the newest, is the member, and the listing shows them all.
class DuplicateNames : public InScratchDir {};

// The older a.qub has 5 bytes at 0 and the newer 6 bytes at 10. Every lookup by name takes the
// second, while the listing shows both. Deleting removes one record, after which the older one
// becomes the member.
TEST_F(DuplicateNames, TheLastRecordIsTheMemberAndIsTheOneDeleted) {
  const std::string older = "older";
  const std::string newer = "newer!";
  writeFile("dup.qar",
            archiveOf({{"a.qub", older}, {"b.pcx", bPcx}, {"a.qub", newer}}));
  char name[] = "dup";
  qubLib archive(name);
  ASSERT_FALSE(archive.damaged());
  char member[] = "A.QUB";
  expectEntry(archive.getIndex(member), "a.qub", 10, 6);
  EXPECT_EQ(loaded(archive, "a.qub"), newer);
  EXPECT_EQ(listingOf(archive), "\n\na.qub\t5\t0\nb.pcx\t5\t5\na.qub\t6\t10\n");
  archive.extractFile(member);
  EXPECT_EQ(readFile("a.qub"), newer);

  EXPECT_EQ(remove(archive, "a.qub"), 0);
  EXPECT_EQ(readFile("dup.qar"),
            archiveOf({{"a.qub", older}, {"b.pcx", bPcx}}));
  EXPECT_EQ(loaded(archive, "a.qub"), older);
}

// Both records start at position 0, so only their order in the directory tells them apart. A
// search that stopped at the first match, or took size 0 for absent, would go wrong here.
TEST_F(DuplicateNames, AnEmptyRecordNoLongerHidesALaterOne) {
  // What adding an empty e and then a full one left before.
  writeFile("dup.qar", archiveOf({{"e", ""}, {"e", "full"}}));
  char name[] = "dup";
  qubLib archive(name);
  EXPECT_EQ(loaded(archive, "e"), "full");
  char member[] = "e";
  EXPECT_EQ(archive.fileSize(member), 4u);
  // Adding replaces the member, the last record; the older one stays.
  writeFile("e", "new");
  add(archive, "e");
  EXPECT_EQ(readFile("dup.qar"), archiveOf({{"e", ""}, {"e", "new"}}));
  EXPECT_EQ(remove(archive, "e"), 0);
  EXPECT_EQ(readFile("dup.qar"), archiveOf({{"e", ""}}));
  // The empty string means that the older, empty member is found again; an absent one would give
  // <null>.
  EXPECT_EQ(loaded(archive, "e"), "");
}

// An archive opened with creation::onFirstChange comes into being with the
// first change that succeeds, and never with one that fails.
class CreatedOnFirstChange : public InScratchDir {};

// Each case fails for another reason, and in none may the archive file appear. The big source has
// 2,147,483,648 bytes, one more than a signed 32-bit number can hold.
TEST_F(CreatedOnFirstChange, FailedAdditionsCreateNoArchive) {
  writeFile("fifteen-chars.x", "x");
  fs::create_directory("pics");
  // A source as long as the format allows no archive to hold; sparse, so it
  // takes no room.
  makeSparseFile("big", std::uintmax_t{1} << 31);
  const struct {
    const char* source;
    qubLib::outcome outcome;
  } cases[] = {
      {"nothing", qubLib::outcome::sourceUnreadable},
      {"pics", qubLib::outcome::sourceUnreadable},
      {"fifteen-chars.x", qubLib::outcome::nameTooLong},
      {"big", qubLib::outcome::archiveFull},
  };
  // Taken once all sources exist. Comparing the full listing after each case catches any new file,
  // not just lib.qar.
  const std::vector<std::string> sources = dir.entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    char name[] = "lib";
    qubLib archive(name, qubLib::creation::onFirstChange);
    EXPECT_TRUE(archive.missing());
    EXPECT_FALSE(archive.opened());
    add(archive, c.source);
    EXPECT_EQ(archive.lastOutcome(), c.outcome);
    EXPECT_TRUE(archive.missing());
    EXPECT_EQ(dir.entries(), sources);
  }
}

// Until the first addition succeeds, the object behaves like an empty archive: extracting and
// deleting report absent, and ENOENT stays available as the reason why the file is missing. After
// the addition the same object is open and can be read without a further call.
TEST_F(CreatedOnFirstChange, MissingArchiveReadsAsEmptyAndIsMadeByAnAddition) {
  writeFile("a.qub", aQub);
  char name[] = "lib";
  qubLib archive(name, qubLib::creation::onFirstChange);
  ASSERT_TRUE(archive.missing());
  EXPECT_EQ(archive.lastError(), ENOENT);
  EXPECT_EQ(listingOf(archive), "\n\n");
  EXPECT_EQ(loaded(archive, "a.qub"), "<null>");
  char member[] = "a.qub";
  archive.extractFile(member);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::absent);
  EXPECT_EQ(archive.deleteFile(member), 1);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::absent);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.qub"});

  add(archive, "a.qub");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_FALSE(archive.missing());
  EXPECT_TRUE(archive.opened());
  EXPECT_EQ(readFile("lib.qar"), archiveOf({{"a.qub", aQub}}));
  EXPECT_EQ(loaded(archive, "a.qub"), aQub);
}

// The link itself exists while its target does not, and that counts as a missing archive. The
// addition has to create elsewhere/real.qar and leave the link a link; putting a new file in the
// link's place would lose the connection.
TEST_F(CreatedOnFirstChange, ThroughADanglingLinkOnlySuccessMakesTheTarget) {
  TAVRICK_SKIP_ON_WINDOWS(windowsTakesNamesAsGiven);
  fs::create_directory("elsewhere");
  // The target is given relative to the directory that holds the link, so it resolves inside the
  // scratch directory.
  fs::create_symlink("elsewhere/real.qar", "lib.qar");
  writeFile("a.qub", aQub);
  char name[] = "lib";
  qubLib archive(name, qubLib::creation::onFirstChange);
  EXPECT_TRUE(archive.missing());
  add(archive, "nothing");
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::sourceUnreadable);
  EXPECT_TRUE(fs::is_empty("elsewhere"));

  add(archive, "a.qub");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_TRUE(fs::is_symlink("lib.qar"));
  EXPECT_EQ(readFile("elsewhere/real.qar"), archiveOf({{"a.qub", aQub}}));
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a.qub", "elsewhere", "lib.qar"}));
}

// An archive opened with creation::never is read and changed like any
// other while it exists, and never comes into being.
class NeverCreated : public InScratchDir {};

// Reading and extracting treat the missing file as an empty archive, but a change reports unusable
// with ENOENT. This holds for deletion too, where creation::onFirstChange reports absent instead.
TEST_F(NeverCreated, MissingArchiveReadsAsEmptyAndNoChangeMakesIt) {
  writeFile("a.qub", aQub);
  char name[] = "lib";
  qubLib archive(name, qubLib::creation::never);
  EXPECT_TRUE(archive.missing());
  EXPECT_FALSE(archive.opened());
  EXPECT_EQ(listingOf(archive), "\n\n");
  EXPECT_EQ(loaded(archive, "a.qub"), "<null>");
  char member[] = "a.qub";
  archive.extractFile(member);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::absent);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "add" : "delete");
    // The source a.qub exists, so the addition fails because of the archive and not for want of a
    // file to read.
    if (attempt == 0)
      add(archive, "a.qub");
    else
      EXPECT_EQ(remove(archive, "a.qub"), 1);
    EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::unusable);
    EXPECT_EQ(archive.lastError(), ENOENT);
    EXPECT_TRUE(archive.missing());
  }
  // Neither the archive nor its lock.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.qub"});
}

// The object has already opened and read the archive when the file is moved away. The deletion
// must still notice that the name leads nowhere and report unusable, rather than write a new
// lib.qar from what it knows.
TEST_F(NeverCreated, AnArchiveGoneSinceOpeningIsNotMadeAgain) {
  writeFile("a.qub", aQub);
  writeFile("lib.qar", archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}}));
  char name[] = "lib";
  qubLib archive(name, qubLib::creation::never);
  ASSERT_TRUE(archive.opened());
  EXPECT_EQ(loaded(archive, "b.pcx"), bPcx);
  fs::rename("lib.qar", "away.qar");
  EXPECT_EQ(remove(archive, "b.pcx"), 1);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::unusable);
  EXPECT_FALSE(fileExists("lib.qar"));
  // Back in place, it is changed as usual.
  fs::rename("away.qar", "lib.qar");
  // Opens the restored file with the same object before the deletion is tried again.
  archive.open(name);
  EXPECT_EQ(remove(archive, "b.pcx"), 0);
  EXPECT_EQ(readFile("lib.qar"), archiveOf({{"a.qub", aQub}}));
}

// Either way the whole ending counts, dot included, and only at the very end of the name. So
// dir.QAR/x and x.qarx get an extension, while .QAR, which is nothing but the ending, is kept.
// Without a second argument the exact case applies.
TEST(ArchiveFileName, ExtensionInExactOrAnyCase) {
  using ending = qubLib::extension;
  const struct {
    const char* given;
    ending how;
    const char* file;
  } cases[] = {
      {"sprites", ending::exactCase, "sprites.qar"},
      {"sprites.qar", ending::exactCase, "sprites.qar"},
      {"SPRITES.QAR", ending::exactCase, "SPRITES.QAR.qar"},
      {"ab", ending::exactCase, "ab.qar"},
      {"sprites", ending::anyCase, "sprites.qar"},
      {"SPRITES.QAR", ending::anyCase, "SPRITES.QAR"},
      {"Game.Qar", ending::anyCase, "Game.Qar"},
      {"dir.QAR/x", ending::anyCase, "dir.QAR/x.qar"},
      {"x.qarx", ending::anyCase, "x.qarx.qar"},
      {"QAR", ending::anyCase, "QAR.qar"},
      {".QAR", ending::anyCase, ".QAR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(qubLib::archiveFileName(c.given, c.how), c.file);
  }
  EXPECT_EQ(qubLib::archiveFileName("X.QAR"), "X.QAR.qar");
}

TEST_F(Opening, AnyCaseExtensionOpensAndKeepsTheNameAsGiven) {
  writeFile("GAME.QAR", archiveOf({{"a.qub", aQub}}));
  writeFile("b.pcx", bPcx);
  char name[] = "GAME.QAR";
  qubLib archive(name, qubLib::creation::onFirstChange,
                 qubLib::extension::anyCase);
  EXPECT_EQ(archive.libFilename, "GAME.QAR");
  EXPECT_EQ(loaded(archive, "a.qub"), aQub);
  // The rewrite reopens it under that name.
  add(archive, "b.pcx");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile("GAME.QAR"),
            archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}}));
  // A rewrite that worked out the name again in exact case would have left a GAME.QAR.qar here.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GAME.QAR", "b.pcx"}));
}

// A member kept under another name than the path of its file, and written
// to another file than its name.
class OtherNames : public InScratchDir {};

// Only the member name is lower-cased, in the caller's array. The paths of the source and of the
// output are used as given, which is why art/sprites/Ship.qub is found and art/Copy keeps its
// capital.
TEST_F(OtherNames, MembersAddedAndExtractedUnderOtherNames) {
  char name[] = "lib";
  qubLib archive(name);
  const std::string source = "art/sprites/Ship.qub";
  fs::create_directories(fs::path(source).parent_path());
  writeFile(source, aQub);
  char member[] = "SHIP.QUB";
  archive.addFileAs(source.c_str(), member);
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_STREQ(member, "ship.qub");
  EXPECT_EQ(readFile("lib.qar"), archiveOf({{"ship.qub", aQub}}));

  char missing[] = "other.qub";
  archive.addFileAs("art/none.qub", missing);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::sourceUnreadable);

  char wanted[] = "Ship.QUB";
  archive.extractFileAs(wanted, "art/Copy");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_STREQ(wanted, "ship.qub");
  EXPECT_EQ(readFile("art/Copy"), aQub);
  // Not over the archive itself, whatever the output is called.
  char again[] = "ship.qub";
  // The path ./lib.qar differs from the name the archive was opened under but leads to the same
  // file, so comparing strings would not be enough to refuse it.
  archive.extractFileAs(again, "./lib.qar");
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::replacesArchive);
  EXPECT_EQ(readFile("lib.qar"), archiveOf({{"ship.qub", aQub}}));
}

class Adding : public InScratchDir {};

// After each addition the file and the object's own fields must agree. The directory moves from 10
// to 15 as b.pcx is added, and then to 17, since the new a.qub has 12 bytes in place of 10.
TEST_F(Adding, BuildsTheExampleArchivesStepByStep) {
  writeFile("a.qub", aQub);
  writeFile("B.PCX", bPcx);
  char name[] = "sprites";
  qubLib archive(name);

  char first[] = "a.qub";
  archive.addFile(first);
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile("sprites.qar"), archiveOf({{"a.qub", aQub}}));
  EXPECT_EQ(archive.numberOfEntries, 1);
  EXPECT_EQ(archive.directoryIndex, 10);

  // Read from B.PCX (there is no b.pcx), stored as b.pcx.
  char second[] = "B.PCX";
  archive.addFile(second);
  // The file is opened in the spelling given, yet the array comes back in lower case. Passing it
  // on again would ask for b.pcx, which a case-sensitive file system does not have.
  EXPECT_STREQ(second, "b.pcx");
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);
  EXPECT_EQ(archive.numberOfEntries, 2);
  EXPECT_EQ(archive.directoryIndex, 15);

  // Replacing: the old a.qub goes, the new one comes last.
  writeFile("a.qub", newAQub);
  add(archive, "a.qub");
  const std::string replaced = archiveOf({{"b.pcx", bPcx}, {"a.qub", newAQub}});
  EXPECT_EQ(replaced.size(), 65u);
  EXPECT_EQ(readFile("sprites.qar"), replaced);
  EXPECT_EQ(archive.numberOfEntries, 2);
  EXPECT_EQ(archive.directoryIndex, 17);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"B.PCX", "a.qub", "sprites.qar"}));
}

// The caller's string is lower-cased even though the addition fails. The archive, its count and
// the directory stay as they were.
TEST_F(Adding, MissingSourceLeavesArchiveAndDirectoryAlone) {
  writeFile("sprites.qar", twoMembers);
  char name[] = "sprites";
  qubLib archive(name);
  char missing[] = "Nothing.QUB";
  archive.addFile(missing);
  EXPECT_STREQ(missing, "nothing.qub");
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::sourceUnreadable);
  EXPECT_EQ(archive.lastError(), ENOENT);
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);
  EXPECT_EQ(archive.numberOfEntries, 2);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sprites.qar"});
}

// On Linux a directory can be opened for reading and only the read itself fails, so a successful
// open does not prove that there is a source file. The archive keeps the zero bytes it was created
// with.
TEST_F(Adding, DirectoryIsNoSourceFile) {
  fs::create_directory("pics");
  char name[] = "sprites";
  qubLib archive(name);
  add(archive, "pics");
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::sourceUnreadable);
  EXPECT_EQ(readFile("sprites.qar"), "");
}

TEST_F(Adding, NameWithDirectoryPartIsStoredAsGiven) {
  fs::create_directory("Pics");
  writeFile("Pics/A.QUB", aQub);
  char name[] = "sprites";
  qubLib archive(name);
  char member[] = "Pics/A.QUB";
  archive.addFile(member);
  EXPECT_STREQ(member, "pics/a.qub");
  EXPECT_EQ(readFile("sprites.qar"), archiveOf({{"pics/a.qub", aQub}}));
  // Extraction writes to the stored, lower-case path and does not create directories, so pics has
  // to exist first where the file system tells it from Pics.
  fs::create_directory("pics");
  archive.extractFile(member);
  EXPECT_EQ(readFile("pics/a.qub"), aQub);
}

// The field has 15 bytes and a name written now keeps one of them for the terminating zero, so 14
// characters are the most it takes. The longer name is refused, not cut, and the archive stays as
// it was.
TEST_F(Adding, NamesOfFifteenCharactersOrMoreAreRefused) {
  const std::string fourteen = "abcdefghij.qub";
  const std::string fifteen = "abcdefghijk.qub";
  writeFile(fourteen, aQub);
  writeFile(fifteen, bPcx);
  char name[] = "sprites";
  qubLib archive(name);
  add(archive, fourteen);
  EXPECT_FALSE(archive.lastChangeFailed());
  const std::string before = readFile("sprites.qar");
  EXPECT_EQ(before, archiveOf({{fourteen, aQub}}));
  add(archive, fifteen);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::nameTooLong);
  EXPECT_EQ(readFile("sprites.qar"), before);
  EXPECT_EQ(loaded(archive, fourteen), aQub);
}

// Starts one member short of the limit, so that one addition fills the archive and the next is
// refused. One byte of data per member keeps the sizes simple.
TEST_F(Adding, ArchiveHoldsAtMost1424Members) {
  std::vector<Member> members;
  for (int i = 0; i < qubLib::maxMembers - 1; ++i)
    members.push_back({std::to_string(i) + ".m", "x"});
  writeFile("full.qar", archiveOf(members));
  writeFile("last", "L");
  writeFile("one-too-many", "M");
  char name[] = "full";
  qubLib archive(name);

  add(archive, "last");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(archive.numberOfEntries, qubLib::maxMembers);
  members.push_back({"last", "L"});
  const std::string full = archiveOf(members);
  // 1,424 data bytes, 32,752 bytes of directory and the count: 34,178 in all.
  EXPECT_EQ(full.size(), 1424u + 23u * 1424u + 2u);
  EXPECT_EQ(readFile("full.qar"), full);

  add(archive, "one-too-many");
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::archiveFull);
  EXPECT_EQ(readFile("full.qar"), full);
  // Replacing keeps the count and is still allowed.
  writeFile("last", "LL");
  // The limit has to be checked against the count after the old record is gone; otherwise a full
  // archive could no longer have a member updated.
  add(archive, "last");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(loaded(archive, "last"), "LL");
}

class Deleting : public InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    writeFile("sprites.qar", twoMembers);
  }
};

// Each case starts from a fresh two-member file. Deleting both members, in either order, leaves
// the two-byte count of 0 and not a file without bytes.
TEST_F(Deleting, ExampleArchives) {
  const struct {
    std::vector<std::string> deleted;
    std::string expected;
  } cases[] = {
      {{"A.QUB"}, archiveOf({{"b.pcx", bPcx}})},
      {{"b.pcx"}, archiveOf({{"a.qub", aQub}})},
      {{"a.qub", "b.pcx"}, countBytes(0)},
      {{"b.pcx", "a.qub"}, countBytes(0)},
  };
  for (const auto& c : cases) {
    writeFile("sprites.qar", twoMembers);
    char name[] = "sprites";
    qubLib archive(name);
    for (const std::string& member : c.deleted) {
      EXPECT_EQ(remove(archive, member), 0) << member;
    }
    EXPECT_EQ(readFile("sprites.qar"), c.expected) << c.deleted[0];
    EXPECT_EQ(archive.numberOfEntries, 2 - static_cast<int>(c.deleted.size()));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sprites.qar"});
  }
  // 5 data bytes, one record of 23 and the count.
  EXPECT_EQ(archiveOf({{"b.pcx", bPcx}}).size(), 30u);
}

TEST_F(Deleting, CallersStringIsLowerCased) {
  char name[] = "sprites";
  qubLib archive(name);
  char member[] = "A.QUB";
  EXPECT_EQ(archive.deleteFile(member), 0);
  EXPECT_STREQ(member, "a.qub");
}

// Deleting returns 1 and says absent, and neither the file nor the object's count and directory
// position may change.
TEST_F(Deleting, AbsentMemberChangesNothing) {
  char name[] = "sprites";
  qubLib archive(name);
  EXPECT_EQ(remove(archive, "c.pcx"), 1);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::absent);
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);
  EXPECT_EQ(archive.numberOfEntries, 2);
  EXPECT_EQ(archive.directoryIndex, 15);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sprites.qar"});
}

TEST_F(Deleting, MemberAfterAnEmptyMemberDropsExactlyOneRecord) {
  writeFile("a.qub", aQub);
  writeFile("e", "");
  writeFile("b.pcx", bPcx);
  writeFile("c", "CCC");
  char name[] = "mixed";
  qubLib archive(name);
  // The order of the additions sets the order of the records and so the positions: a.qub at 0, e
  // and b.pcx at 10, c at 15.
  for (const char* file : {"a.qub", "e", "b.pcx", "c"}) add(archive, file);
  EXPECT_EQ(
      readFile("mixed.qar"),
      archiveOf({{"a.qub", aQub}, {"e", ""}, {"b.pcx", bPcx}, {"c", "CCC"}}));
  // e and b.pcx both start at 10.
  EXPECT_EQ(remove(archive, "b.pcx"), 0);
  EXPECT_EQ(readFile("mixed.qar"),
            archiveOf({{"a.qub", aQub}, {"e", ""}, {"c", "CCC"}}));
  EXPECT_EQ(archive.numberOfEntries, 3);
  EXPECT_EQ(loaded(archive, "c"), "CCC");
  // And the empty member itself, which shares its position with c now.
  EXPECT_EQ(remove(archive, "e"), 0);
  EXPECT_EQ(readFile("mixed.qar"), archiveOf({{"a.qub", aQub}, {"c", "CCC"}}));
  EXPECT_EQ(loaded(archive, "c"), "CCC");
}

class Extracting : public InScratchDir {
 protected:
  void SetUp() override {
    InScratchDir::SetUp();
    writeFile("sprites.qar", twoMembers);
  }
};

// The output ends up with 10 bytes, not 100: writing over the old file without cutting it would
// leave 90 of its characters behind the member.
TEST_F(Extracting, ReplacesALongerFileEntirely) {
  writeFile("a.qub", std::string(100, '#'));
  char name[] = "sprites";
  qubLib archive(name);
  char member[] = "A.QUB";
  archive.extractFile(member);
  EXPECT_STREQ(member, "a.qub");
  EXPECT_FALSE(archive.lastChangeFailed());
  EXPECT_EQ(readFile("a.qub"), aQub);
  EXPECT_EQ(readFile("sprites.qar"), twoMembers);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.qub", "sprites.qar"}));
}

TEST_F(Extracting, AbsentMemberCreatesNoFile) {
  char name[] = "sprites";
  qubLib archive(name);
  char member[] = "c.pcx";
  archive.extractFile(member);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::absent);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sprites.qar"});
}

// The member is in the archive, so the outcome is writeFailed and not absent, and ENOENT names the
// cause: the directory no is not created for it.
TEST_F(Extracting, OutputInAMissingDirectoryIsReported) {
  writeFile("x.qar", archiveOf({{"no/a.qub", aQub}}));
  char other[] = "x";
  qubLib nested(other);
  char member[] = "no/a.qub";
  nested.extractFile(member);
  EXPECT_EQ(nested.lastOutcome(), qubLib::outcome::writeFailed);
  EXPECT_EQ(nested.lastError(), ENOENT);
}

// Lower-casing X.QAR gives the name of the open archive. Writing the member there would put its 10
// bytes in place of the archive they are read from.
TEST_F(Extracting, MemberNamedLikeTheArchiveLeavesTheArchiveWhole) {
  const std::string selfNamed = archiveOf({{"x.qar", aQub}, {"b.pcx", bPcx}});
  writeFile("x.qar", selfNamed);
  char name[] = "x";
  qubLib archive(name);
  char member[] = "X.QAR";
  archive.extractFile(member);
  EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::replacesArchive);
  EXPECT_EQ(readFile("x.qar"), selfNamed);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"sprites.qar", "x.qar"}));
}

// The archive's own file is told by its identity, not its name: a hard link
// to it is the same file, and on Windows so is its name in other letter
// cases.
TEST_F(Extracting, MemberThatIsTheArchiveUnderAnotherNameIsRefused) {
  const std::string archive = archiveOf({{"twin", aQub}, {"lib.qar", bPcx}});
  writeFile("LIB.qar", archive);
  // From here on twin and LIB.qar are two names of one file, so extracting the member twin would
  // overwrite the archive.
  fs::create_hard_link("LIB.qar", "twin");
  char name[] = "LIB";
  qubLib lib(name);
  char twin[] = "twin";
  lib.extractFile(twin);
  EXPECT_EQ(lib.lastOutcome(), qubLib::outcome::replacesArchive);
  char lower[] = "lib.qar";
  lib.extractFile(lower);
  // Where file names ignore case, lib.qar is the archive and is refused; elsewhere it is a
  // separate file and receives the data of its member.
  if (hostIsWindows) {
    EXPECT_EQ(lib.lastOutcome(), qubLib::outcome::replacesArchive);
  } else {
    EXPECT_FALSE(lib.lastChangeFailed());
    EXPECT_EQ(readFile("lib.qar"), bPcx);
  }
  EXPECT_EQ(readFile("LIB.qar"), archive);
  EXPECT_EQ(readFile("twin"), archive);
}

// Without its copy buffer every operation moves bytes one at a time, with
// the same result.
class CopyBuffer : public InScratchDir {};

TEST_F(CopyBuffer, ByteAtATimeFallbackGivesTheSameArchives) {
  const std::string big = patternBytes(70000, 5);
  const std::string withBig =
      archiveOf({{"a.qub", aQub}, {"big", big}, {"b.pcx", bPcx}});
  // 0 lets the buffer be allocated, 1 makes that first request fail. Both rounds must end in the
  // same bytes, and 70,000 bytes of big make the copy far longer than one chunk.
  for (const unsigned long failing : {0ul, 1ul}) {
    writeFile("lib.qar", withBig);
    writeFile("a.qub", newAQub);
    char name[] = "lib";
    qubLib archive(name);

    qub::failAllocation(failing);
    add(archive, "a.qub");
    // The failed request is counted too, so 1 in both rounds shows that an operation asks for its
    // buffer once and does not try again. The call before each operation starts the count anew.
    EXPECT_EQ(qub::allocationCount(), 1u);
    EXPECT_EQ(readFile("lib.qar"),
              archiveOf({{"big", big}, {"b.pcx", bPcx}, {"a.qub", newAQub}}));

    qub::failAllocation(failing);
    EXPECT_EQ(remove(archive, "b.pcx"), 0);
    EXPECT_EQ(qub::allocationCount(), 1u);
    EXPECT_EQ(readFile("lib.qar"),
              archiveOf({{"big", big}, {"a.qub", newAQub}}));

    qub::failAllocation(failing);
    char member[] = "big";
    archive.extractFile(member);
    EXPECT_EQ(qub::allocationCount(), 1u);
    EXPECT_EQ(readFile("big"), big);
    // Removes the extracted file, so that the second round has to produce it without the buffer.
    std::filesystem::remove("big");
  }
}

}  // namespace
