// Adding several members in one rewrite: the archive it leaves, what it
// refuses before any change, and faults part way that must leave the
// archive as it was.
#include <gtest/gtest.h>
#include <tavrick/qublib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "test_support.h"

namespace {

using namespace tavrick_test;

// A member to add as the tests write it: from a file of that name holding
// `data`, or from memory.
struct Addition {
  std::string name;
  std::string data;
  // Left out of an initialiser, this means a file: {"d", "DDDD"} is written to disk, while {"c",
  // "CCC", true} never touches it.
  bool inMemory = false;
};

// Writes the files the additions read and gives the list addMembers takes;
// the memory members point into `additions`.
std::vector<qubLib::newMember> prepared(
    const std::vector<Addition>& additions) {
  std::vector<qubLib::newMember> members;
  for (const Addition& addition : additions) {
    qubLib::newMember member;
    member.name = addition.name;
    if (addition.inMemory) {
      // No copy is made, so the additions must outlive the returned list and stay unmodified until
      // addMembers has read it.
      member.bytes =
          reinterpret_cast<const unsigned char*>(addition.data.data());
      member.size = addition.data.size();
    } else {
      // The member's name doubles as a relative path, so the source file lands beside lib.qar and
      // turns up in later directory listings.
      member.path = addition.name;
      writeFile(addition.name, addition.data);
    }
    members.push_back(member);
  }
  return members;
}

// The archive object is gone by the time this returns, so callers inspect the file with nothing of
// this process still open on it. Only success or failure comes back; tests that need the outcome
// or the failed member open their own object.
bool addAll(const std::vector<qubLib::newMember>& members,
            qubLib::creation whenMissing = qubLib::creation::onOpen) {
  char name[] = "lib";
  qubLib archive(name, whenMissing);
  return archive.addMembers(members);
}

class AddMembers : public InScratchDir {};

// Each case compares the whole file, so order, positions and leftover bytes all count. A replaced
// member leaves its old place and goes to the end in the order of the additions: B.PCX replaces
// b.pcx, is stored in small letters and ends up behind c. With a and c replaced among a, b, c, d,
// the data of b moves forward by the 5 bytes of a, and that of d by 5 + 7 = 12.
TEST_F(AddMembers, AppendsInOrderAndReplacesMembersOfTheirNames) {
  const std::string large = patternBytes(70000, 3);
  const struct {
    const char* what;
    std::vector<Member> before;  // empty: no archive file yet
    std::vector<Addition> added;
    std::vector<Member> after;
  } cases[] = {
      {"two into a new archive",
       {},
       {{"a.qub", aQub}, {"b.pcx", bPcx, true}},
       {{"a.qub", aQub}, {"b.pcx", bPcx}}},
      {"behind the members there",
       {{"a.qub", aQub}},
       {{"c", "CCC", true}, {"d", "DDDD"}},
       {{"a.qub", aQub}, {"c", "CCC"}, {"d", "DDDD"}}},
      {"one replaced, in any letter case, one new",
       {{"a.qub", aQub}, {"b.pcx", bPcx}, {"c", "CCC"}},
       {{"B.PCX", "new b", true}, {"d", "DDDD"}},
       {{"a.qub", aQub}, {"c", "CCC"}, {"b.pcx", "new b"}, {"d", "DDDD"}}},
      // Two gaps closed in one pass: the records behind each move by the
      // sizes of the gaps in front of them.
      {"two replaced apart from each other",
       {{"a", "AAAAA"}, {"b", "BB"}, {"c", "CCCCCCC"}, {"d", "D"}},
       {{"c", "cc", true}, {"a", "a"}},
       {{"b", "BB"}, {"d", "D"}, {"c", "cc"}, {"a", "a"}}},
      {"every member replaced",
       {{"a", "AAAAA"}, {"b", "BB"}},
       {{"b", "b2"}, {"a", "a2", true}},
       {{"b", "b2"}, {"a", "a2"}}},
      {"empty members, one replacing an empty one",
       {{"e", ""}, {"f", "FF"}},
       {{"e", "", true}, {"g", ""}},
       {{"f", "FF"}, {"e", ""}, {"g", ""}}},
      {"members over one copy chunk, from a file and from memory",
       {{"a", "AAAAA"}},
       {{"big", large}, {"mem", large, true}},
       {{"a", "AAAAA"}, {"big", large}, {"mem", large}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before leaves its archive behind, and a case with nothing in `before` must start
    // without one. Removing a file that is not there is no error.
    std::filesystem::remove("lib.qar");
    if (!c.before.empty()) writeFile("lib.qar", archiveOf(c.before));
    const std::vector<qubLib::newMember> members = prepared(c.added);
    {
      char name[] = "lib";
      qubLib archive(name);
      EXPECT_TRUE(archive.addMembers(members));
      EXPECT_EQ(archive.lastOutcome(), qubLib::outcome::done);
      EXPECT_EQ(archive.lastFailedMember(), -1);
      // The object reads the new archive.
      EXPECT_EQ(archive.numberOfEntries, static_cast<int>(c.after.size()));
      // The last member expected is an added one in each case, so loading it shows that the open
      // object has taken up the new positions and not just the new count.
      EXPECT_EQ(loaded(archive, c.after.back().name), c.after.back().data);
    }
    EXPECT_EQ(readFile("lib.qar"), archiveOf(c.after));
    // The caller's names keep their letters.
    EXPECT_EQ(members[0].name, c.added[0].name);
  }
}

TEST_F(AddMembers, RefusesBeforeAnyChange) {
  const std::string before = archiveOf({{"a.qub", aQub}, {"b.pcx", bPcx}});
  std::vector<Addition> tooMany;
  // The bound is inclusive, which makes one addition more than maxMembers: too many even for an
  // archive that does not exist yet. The numbers serve as distinct names, so the duplicate check
  // cannot refuse the list first, and being in memory they need no files.
  for (int i = 0; i <= qubLib::maxMembers; ++i)
    tooMany.push_back({std::to_string(i), "x", true});
  std::filesystem::create_directory("folder");
  const struct {
    const char* what;
    std::vector<Addition> added;
    qubLib::outcome outcome;
    // Index into `added` of the member refused, or -1 when no single one is to blame. For a
    // duplicate it is the later of the two: c, d, c gives 2.
    int failedMember;
  } cases[] = {
      {"the same name twice",
       {{"c", "1"}, {"d", "2"}, {"c", "3", true}},
       qubLib::outcome::duplicateName,
       2},
      {"names that differ only in letter case",
       {{"Ship.qub", "1", true}, {"SHIP.QUB", "2", true}},
       qubLib::outcome::duplicateName,
       1},
      {"a name of 15 characters",
       {{"c", "1"}, {"fifteen-chars.x", "2"}},
       qubLib::outcome::nameTooLong,
       1},
      {"a file that is missing",
       {{"c", "1"}, {"missing", "", true}},
       qubLib::outcome::sourceUnreadable,
       1},
      {"a folder for a file",
       {{"c", "1"}, {"folder", "", true}},
       qubLib::outcome::sourceUnreadable,
       1},
      {"more members than the directory holds", tooMany,
       qubLib::outcome::archiveFull, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of its own for each case, since two of the cases have their sources changed below.
    std::vector<qubLib::newMember> members = prepared(c.added);
    // The missing and the folder cases name a path, not bytes.
    for (qubLib::newMember& member : members)
      if (member.name == "missing" || member.name == "folder") {
        // These additions are marked as in memory only to keep prepared() from writing a file
        // under their names, which would create the missing one. Clearing the bytes makes the path
        // the source again.
        member.bytes = nullptr;
        member.path = member.name;
      }
    // lib.qar is left out because it exists in only one of the two passes and is checked
    // separately. What remains must stay the same, so a temporary or lock file left by a refusal
    // shows up.
    const auto files = [&] {
      std::vector<std::string> names = dir.entries();
      std::erase(names, "lib.qar");
      return names;
    };
    const std::vector<std::string> filesBefore = files();
    for (const bool archiveExists : {true, false}) {
      SCOPED_TRACE(archiveExists ? "existing archive" : "missing archive");
      if (archiveExists)
        writeFile("lib.qar", before);
      else
        std::filesystem::remove("lib.qar");
      char name[] = "lib";
      // Creation is put off to the first change, so that opening alone makes no file and the
      // missing-archive pass can tell whether the refused call made one.
      qubLib archive(name, qubLib::creation::onFirstChange);
      EXPECT_FALSE(archive.addMembers(members));
      EXPECT_EQ(archive.lastOutcome(), c.outcome);
      EXPECT_EQ(archive.lastFailedMember(), c.failedMember);
      if (archiveExists)
        EXPECT_EQ(readFile("lib.qar"), before);
      else
        EXPECT_FALSE(fileExists("lib.qar"));
      EXPECT_EQ(files(), filesBefore);
    }
  }
}

TEST_F(AddMembers, DamagedArchiveIsNeverRewritten) {
  const std::string damaged = "not an archive at all";
  writeFile("lib.qar", damaged);
  // The temporary additions live until the whole expression ends, so the pointer into "1" is still
  // good while addAll runs.
  EXPECT_FALSE(addAll(prepared({{"c", "1", true}})));
  EXPECT_EQ(readFile("lib.qar"), damaged);
}

TEST_F(AddMembers, EmptyListChangesNothing) {
  const std::string before = archiveOf({{"a.qub", aQub}});
  writeFile("lib.qar", before);
  EXPECT_TRUE(addAll({}));
  EXPECT_EQ(readFile("lib.qar"), before);
  EXPECT_TRUE(addAll({}, qubLib::creation::onFirstChange));
  std::filesystem::remove("lib.qar");
  // With no archive there, an empty list still succeeds, yet it does not count as the first change
  // that would create the file.
  EXPECT_TRUE(addAll({}, qubLib::creation::onFirstChange));
  EXPECT_FALSE(fileExists("lib.qar"));
}

// Every allocation of a run failing in turn: the copy buffer's failure is
// met by moving bytes one at a time, and whatever fails, the archive is the
// old one or the whole new one.
TEST_F(AddMembers, FailedAllocationLeavesOldOrWholeNewArchive) {
  const std::string large = patternBytes(40000, 5);
  const std::string before =
      archiveOf({{"a", "AAAAA"}, {"b", large}, {"c", "CCC"}});
  const std::string after = archiveOf(
      {{"a", "AAAAA"}, {"c", "CCC"}, {"b", "b2"}, {"d", large}, {"e", "EE"}});
  const std::vector<Addition> additions = {
      {"b", "b2", true}, {"d", large}, {"e", "EE", true}};
  // Prepared once, ahead of the counting, so that the list's own allocations are neither counted
  // nor made to fail. It also writes the file d, which therefore belongs in the listing checked
  // after each run.
  const std::vector<qubLib::newMember> members = prepared(additions);

  writeFile("lib.qar", before);
  // Zero makes no allocation fail: this run must succeed, and it tells how many allocations there
  // are to fail one by one below.
  qub::failAllocation(0);
  ASSERT_TRUE(addAll(members));
  const unsigned long allocations = qub::allocationCount();
  ASSERT_GT(allocations, 0u);
  for (unsigned long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    // An earlier round may have succeeded and left the new archive, so each starts again from the
    // old one, written before the failure is armed.
    writeFile("lib.qar", before);
    qub::failAllocation(k);
    const bool added = addAll(members);
    // Disarmed before the checks, which allocate memory themselves.
    qub::failAllocation(0);
    // A failed allocation need not fail the call, so either result is accepted, but it must agree
    // with the file: true with the whole new archive, false with the old one untouched.
    EXPECT_EQ(readFile("lib.qar"), added ? after : before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"d", "lib.qar"}));
  }
}

// Writes failing at every stage of the new archive: in the kept data, in
// each added member, in the records, and at the count.
TEST_F(AddMembers, FailedWriteLeavesTheArchiveAsItWas) {
  TAVRICK_SKIP_ON_WINDOWS(noFileSizeLimit);
  const std::string kept = patternBytes(50000, 7);
  const std::string fromFile = patternBytes(45000, 8);
  const std::string inMemory = patternBytes(38000, 9);
  const std::string before = archiveOf({{"kept", kept}, {"old", "OLD"}});
  const std::vector<Addition> additions = {{"file", fromFile},
                                           {"old", inMemory, true}};
  const std::vector<qubLib::newMember> members = prepared(additions);
  // The old "OLD" is dropped and its replacement goes last, so the new file's size is taken from
  // that layout.
  const std::size_t newSize =
      archiveOf({{"kept", kept}, {"file", fromFile}, {"old", inMemory}}).size();
  // In bytes: 0, 1000, 50000 + 10 = 50010, 95010, 133010, and one byte less than the whole new
  // file, so that only its last byte does not fit.
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{1000}, kept.size() + 10,
        kept.size() + fromFile.size() + 10,
        kept.size() + fromFile.size() + inMemory.size() + 10, newSize - 1}) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    // Written outside the limited call, because the old archive is itself larger than the smaller
    // limits.
    writeFile("lib.qar", before);
    expectFailedWriteUnderLimit(static_cast<long long>(limit), [&] {
      char name[] = "lib";
      qubLib archive(name);
      // After the failure the same object must still read the old archive: two members, with "old"
      // giving its 3 bytes and not the 38000 meant to replace them.
      return !archive.addMembers(members) && failedWithFileTooLarge(archive) &&
             archive.numberOfEntries == 2 && loaded(archive, "old") == "OLD";
    });
    EXPECT_EQ(readFile("lib.qar"), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"file", "lib.qar"}));
  }
}

// Deleting several members in one rewrite: all of them, or none when one
// is absent.
class DeleteMembers : public InScratchDir {};

// Names match in any letter case, and one given twice, as A.QUB and a.qub, is deleted once and not
// reported absent the second time. Deleting every member leaves an archive with no entries, not a
// missing file. With "gone" first or second, a.qub stays, and the failed index is the position of
// "gone" in the list.
TEST_F(DeleteMembers, DeletesAllOrNone) {
  const std::vector<Member> three = {
      {"a.qub", aQub}, {"b.pcx", bPcx}, {"e", ""}};
  const struct {
    std::vector<std::string> names;
    std::vector<Member> after;  // empty with failedMember >= 0: unchanged
    int failedMember;
  } cases[] = {
      {{"a.qub", "E"}, {{"b.pcx", bPcx}}, -1},
      {{"A.QUB", "a.qub", "b.pcx"}, {{"e", ""}}, -1},
      {{"b.pcx", "a.qub", "e"}, {}, -1},
      {{}, three, -1},
      {{"a.qub", "gone"}, three, 1},
      {{"gone", "a.qub"}, three, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    writeFile("lib.qar", archiveOf(three));
    char name[] = "lib";
    qubLib archive(name);
    const bool deleted = archive.deleteMembers(c.names);
    // The index alone decides what is expected: -1 stands for success, also for the empty list,
    // and 0 or more for a refusal as absent.
    EXPECT_EQ(deleted, c.failedMember < 0);
    EXPECT_EQ(archive.lastFailedMember(), c.failedMember);
    EXPECT_EQ(archive.lastOutcome(), c.failedMember < 0
                                         ? qubLib::outcome::done
                                         : qubLib::outcome::absent);
    EXPECT_EQ(readFile("lib.qar"), archiveOf(c.after));
    EXPECT_EQ(archive.numberOfEntries, static_cast<int>(c.after.size()));
  }
}

}  // namespace
