// Fuzz target: any bytes as a palette file, a DM256 palette file and an
// archive member holding a palette. Each loader must take exactly the bytes
// there are, as stored, and leave the rest of the palette as it was.
#include <tavrick/qublib.h>
#include <tavrick/qubpal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "block.h"
#include "fuzz_support.h"
#include "palettefile.h"

namespace {

using tavrick_fuzz::require;

constexpr std::size_t paletteSize = qub::paletteBytes;
constexpr std::size_t dm256Offset = qub::dm256PaletteOffset;

struct Paths {
  std::string palette = tavrick_fuzz::scratchPath("in.qpl");
  std::string archive = tavrick_fuzz::scratchPath("in.qar");
};

// A palette whose bytes no load can confuse with the input's.
void fillEarlier(qubPalette& palette) {
  for (std::size_t i = 0; i < paletteSize; ++i)
    palette.paletteData[i] = static_cast<unsigned char>(i * 11 + 3);
}

// The palette holds `bytes[0 .. count)` at its front and the earlier values
// behind them.
void checkLoaded(const qubPalette& palette, const std::uint8_t* bytes,
                 std::size_t count, const char* what) {
  qubPalette expected;
  fillEarlier(expected);
  std::memcpy(expected.paletteData, bytes, std::min(count, paletteSize));
  require(
      std::memcmp(palette.paletteData, expected.paletteData, paletteSize) == 0,
      what);
}

// An archive holding the input as its one member, "p.qpl".
std::string archiveHolding(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string record(15, '\0');
  record.replace(0, 5, "p.qpl");
  unsigned char words[8];
  qub::writeLong(words, 0);
  qub::writeLong(words + 4, static_cast<std::uint32_t>(size));
  record.append(reinterpret_cast<const char*>(words), sizeof words);
  unsigned char count[2];
  qub::writeWord(count, 1);
  return bytes + record + std::string(reinterpret_cast<char*>(count), 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const Paths paths;
  tavrick_fuzz::writeBytes(paths.palette, data, size);

  qubPalette palette;
  fillEarlier(palette);
  std::string name = paths.palette;
  palette.load(name.data(), nullptr);
  checkLoaded(palette, data, size, "palette file load");

  fillEarlier(palette);
  palette.loadDM256(paths.palette.c_str());
  checkLoaded(palette, data + std::min(size, dm256Offset),
              size > dm256Offset ? size - dm256Offset : 0, "DM256 load");

  const std::string archive = archiveHolding(data, size);
  tavrick_fuzz::writeBytes(
      paths.archive, reinterpret_cast<const std::uint8_t*>(archive.data()),
      archive.size());
  std::string archiveName = paths.archive;
  qubLib lib(archiveName.data());
  require(lib.opened() && !lib.damaged(), "the archive does not open");
  fillEarlier(palette);
  char member[] = "P.QPL";
  palette.load(member, &lib);
  checkLoaded(palette, data, size, "archive member load");
  require(std::strcmp(member, "p.qpl") == 0, "member name not lower-cased");

  // The constructor loads as load does, from a palette that starts black.
  std::string again = paths.palette;
  const qubPalette constructed(again.data(), nullptr);
  qubPalette black;
  std::memcpy(black.paletteData, data, std::min(size, paletteSize));
  require(
      std::memcmp(constructed.paletteData, black.paletteData, paletteSize) == 0,
      "constructor load");
  return 0;
}
