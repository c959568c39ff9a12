// Palettes from palette files, archive members and DM256 files: the bytes as
// stored, and what a short, missing or empty source leaves.
#include <gtest/gtest.h>
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>

#include <string>

#include "archive_fixture.h"
#include "block.h"
#include "pictures.h"
#include "stream_fixture.h"
#include "test_support.h"

namespace {

using tavrick_test::bytesOf;
using tavrick_test::paletteOf;

// Takes the size from the array member itself, so the whole palette is compared, including zero
// bytes.
std::string paletteBytes(const qubPalette& palette) {
  return bytesOf(palette.paletteData, sizeof palette.paletteData);
}

// Values over the whole byte range: loading takes them as stored.
const std::string stored = paletteOf([](int i) { return (i * 37 + 11) % 256; });
// What a palette held before a load, to see which bytes a load left.
const std::string earlier = paletteOf([](int i) { return 255 - i % 200; });

// Copies without a bounds check: the string must not be longer than the palette. A shorter one
// would leave the remaining bytes alone.
void setTo(qubPalette& palette, const std::string& bytes) {
  std::copy(bytes.begin(), bytes.end(), palette.paletteData);
}

// Both load helpers first fill the palette with the earlier bytes, so the returned string shows
// which bytes the load replaced and which it left.
class PaletteLoad : public ::testing::Test {
 protected:
  // Returns the full path for the load. Tests write several contents under one name, so each file
  // must be loaded before the next is written.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path(name);
    tavrick_test::writeFile(path, bytes);
    return path;
  }
  // The palette `earlier` after load() from `path` (no archive).
  std::string loadedFrom(std::string path) {
    qubPalette palette;
    setTo(palette, earlier);
    // load() takes a writable name, which is why the path is passed by value and handed over
    // through data().
    palette.load(path.data(), nullptr);
    return paletteBytes(palette);
  }
  std::string dm256From(const std::string& path) {
    qubPalette palette;
    setTo(palette, earlier);
    palette.loadDM256(path.c_str());
    return paletteBytes(palette);
  }
  tavrick_test::ScratchDir dir_;
};

TEST_F(PaletteLoad, SavedPaletteLoadsBackUnscaled) {
  qubPalette saved;
  // Byte 2 of the stored palette is 85, above the register limit of 63, so cutting to six bits on
  // saving or loading would show up here.
  setTo(saved, stored);
  const std::string path = dir_.path("p.qpl");
  ASSERT_TRUE(saved.save(path.c_str()));
  EXPECT_EQ(loadedFrom(path), stored);
}

TEST_F(PaletteLoad, FileLengths) {
  const struct {
    const char* name;
    std::string file;
    std::string expected;
  } cases[] = {
      {"exactly a palette", stored, stored},
      {"longer: the first 768 bytes", stored + "trailing bytes", stored},
      {"shorter: what it holds, the rest as it was", stored.substr(0, 100),
       stored.substr(0, 100) + earlier.substr(100)},
      {"empty: unchanged", "", earlier},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loadedFrom(write("p.qpl", c.file)), c.expected) << c.name;
  EXPECT_EQ(loadedFrom(dir_.path("missing.qpl")), earlier);
  // The scratch directory itself is passed as the path: it exists but holds no palette bytes, and
  // counts as a failed load.
  EXPECT_EQ(loadedFrom(dir_.root()), earlier);
}

TEST_F(PaletteLoad, DM256TakesOffsetsNineteenToSevenEightySix) {
  // The palette follows 19 leading bytes, so a complete file has 19 + 768 = 787. A later case
  // fills those bytes with 0 to show that their content does not matter.
  const std::string front(19, '\x7F');
  const struct {
    const char* name;
    std::string file;
    std::string expected;
  } cases[] = {
      {"787 bytes", front + stored, stored},
      {"longer", front + stored + std::string(500, '\x01'), stored},
      {"other first 19 bytes", std::string(19, '\0') + stored, stored},
      {"cut short", front + stored.substr(0, 30),
       stored.substr(0, 30) + earlier.substr(30)},
      {"no palette at all", front, earlier},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dm256From(write("p.dm", c.file)), c.expected) << c.name;
  EXPECT_EQ(dm256From(dir_.path("missing.dm")), earlier);
}

TEST_F(PaletteLoad, ArchiveMemberLoadsAsTheFileDoes) {
  const std::string path = write("p.qpl", stored + "x");
  tavrick_test::writeFile(
      dir_.path("pal.qar"),
      tavrick_test::archiveOf({{"first.bin", "12345"},
                               {"p.qpl", stored + "x"},
                               {"short.qpl", stored.substr(0, 10)},
                               {"empty.qpl", ""}}));
  std::string archiveName = dir_.path("pal.qar");
  qubLib archive(archiveName.data());
  ASSERT_TRUE(archive.opened());

  qubPalette fromArchive;
  setTo(fromArchive, earlier);
  // The name is a writable array because load() changes it to lower case in place, which is also
  // how it matches the member p.qpl.
  char name[] = "P.QPL";
  fromArchive.load(name, &archive);
  EXPECT_STREQ(name, "p.qpl");
  EXPECT_EQ(paletteBytes(fromArchive), loadedFrom(path));
  EXPECT_EQ(paletteBytes(fromArchive), stored);

  const struct {
    const char* member;
    std::string expected;
  } cases[] = {
      {"short.qpl", stored.substr(0, 10) + earlier.substr(10)},
      {"empty.qpl", earlier},
      {"missing.qpl", earlier},
  };
  for (const auto& c : cases) {
    qubPalette palette;
    setTo(palette, earlier);
    std::string member = c.member;
    palette.load(member.data(), &archive);
    EXPECT_EQ(paletteBytes(palette), c.expected) << c.member;
  }

  // No buffer for the member: the palette stays as it was.
  qubPalette palette;
  setTo(palette, earlier);
  std::string member = "p.qpl";
  // Set after the name string has been built and directly before load(), so the failure meets the
  // load. It is switched off again before the result is compared.
  qub::failAllocation(1);
  palette.load(member.data(), &archive);
  qub::failAllocation(0);
  EXPECT_EQ(paletteBytes(palette), earlier);
}

TEST_F(PaletteLoad, ConstructorLoadsAsLoadDoes) {
  const std::string path = write("p.qpl", stored);
  std::string name = path;
  EXPECT_EQ(paletteBytes(qubPalette(name.data(), nullptr)), stored);
  // A new palette has no earlier bytes to keep, so a failed load in the constructor leaves 768
  // zeros.
  std::string missing = dir_.path("missing.qpl");
  EXPECT_EQ(paletteBytes(qubPalette(missing.data(), nullptr)),
            std::string(768, '\0'));

  tavrick_test::writeFile(dir_.path("pal.qar"),
                          tavrick_test::archiveOf({{"p.qpl", stored}}));
  std::string archiveName = dir_.path("pal.qar");
  qubLib archive(archiveName.data());
  // The constructor also lowers the caller's name in place, so it needs a writable array too.
  char member[] = "P.qpl";
  EXPECT_EQ(paletteBytes(qubPalette(member, &archive)), stored);
  EXPECT_STREQ(member, "p.qpl");
}

// --- sources that are not regular files ------------------------------------

// A pipe (here /dev/fd/N of an anonymous one): the palette as far as the
// pipe holds it, and not a byte more taken from it.
TEST_F(PaletteLoad, PipesAreReadAsFarAsThePaletteReaches) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/fd on Windows";
#else
  const std::string front(19, '\x7F');
  const struct {
    const char* name;
    bool dm256;
    std::string piped;
    std::string expected;
    // What must remain in the pipe after the load. Bytes read from a pipe cannot be put back, so
    // reading ahead would lose them for the next reader.
    std::string left;
  } cases[] = {
      {"a palette and more", false, stored + "TAIL", stored, "TAIL"},
      {"exactly a palette", false, stored, stored, ""},
      {"short", false, stored.substr(0, 100),
       stored.substr(0, 100) + earlier.substr(100), ""},
      {"empty", false, "", earlier, ""},
      {"DM256 and more", true, front + stored + "TAIL", stored, "TAIL"},
      {"DM256 cut short", true, front + stored.substr(0, 30),
       stored.substr(0, 30) + earlier.substr(30), ""},
      {"DM256 front only", true, front, earlier, ""},
      {"DM256 shorter than its front", true, front.substr(0, 7), earlier, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavrick_test::FilledPipe pipe(c.piped);
    EXPECT_EQ(c.dm256 ? dm256From(pipe.name()) : loadedFrom(pipe.name()),
              c.expected);
    // Asked for after the load, since it tells how much the load has taken.
    EXPECT_EQ(pipe.rest(), c.left);
  }
#endif
}

// A named pipe is waited for and read however its writer cuts the bytes.
TEST_F(PaletteLoad, NamedPipeIsReadAsItsWriterSendsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system on Windows";
#else
  // The sizes make reads come up short: pieces of 100 need eight writes for a palette, and in a
  // DM256 file the first piece holds the 19 leading bytes plus 81 of the palette.
  for (const std::size_t piece : {768u, 100u, 1u}) {
    SCOPED_TRACE(piece);
    const std::string path = dir_.path("palette.fifo");
    {
      const tavrick_test::FedFifo fifo(path, stored, piece);
      EXPECT_EQ(loadedFrom(path), stored);
    }
    // The inner block has ended the writer by now. Removing the path frees the name for the next
    // pipe.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    {
      const tavrick_test::FedFifo fifo(path, std::string(19, 'h') + stored,
                                       piece);
      EXPECT_EQ(dm256From(path), stored);
    }
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
#endif
}

// A character device that never ends gives as many bytes as the palette
// needs.
TEST_F(PaletteLoad, CharacterDeviceIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/zero on Windows";
#else
  // The earlier bytes range from 56 to 255, so 768 zeros prove that every byte was replaced.
  // Reading on to the end of the device would never finish.
  EXPECT_EQ(loadedFrom("/dev/zero"), std::string(768, '\0'));
  EXPECT_EQ(dm256From("/dev/zero"), std::string(768, '\0'));
  // /dev/null ends at once: nothing is read.
  EXPECT_EQ(loadedFrom("/dev/null"), earlier);
  EXPECT_EQ(dm256From("/dev/null"), earlier);
#endif
}

}  // namespace
