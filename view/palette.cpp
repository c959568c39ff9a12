// Palettes as the viewers choose and check them.
#include <cstring>

#include "palette_source.h"
#include "palettefile.h"
#include "picture.h"
#include "view.h"

namespace view {

void greyRamp(qubPalette& palette) {
  for (int i = 0; i < modex::colourCount; ++i)
    std::memset(palette.paletteData + 3 * i, i >> 2, 3);
}

bool inVgaRange(const qubPalette& palette) {
  for (const unsigned char value : palette.paletteData)
    if (value > 63) return false;
  return true;
}

namespace {

// The 768 register values at `offset` in a file, stream or member: a .qpl
// or a DM256 file.
qub::Outcome loadRegisters(const Loaded& loaded, std::size_t offset,
                           qubPalette& palette) {
  if (!loaded) return loaded.failure();
  if (loaded->empty()) return tool::emptyFile();
  if (loaded->size() < offset + qub::paletteBytes)
    return qub::Failure{qub::Status::notPaletteFile};
  qubPalette read;
  std::memcpy(read.paletteData, loaded->data() + offset, qub::paletteBytes);
  if (!inVgaRange(read)) return qub::Failure{qub::Status::paletteRange};
  palette = read;
  return qub::Done{};
}

// The colours of a palette file as the VGA's registers take them.
void takeColours(const image::Palette& read, qubPalette& palette) {
  for (int i = 0; i < image::paletteEntries; ++i) {
    const image::Colour& colour = read.colours[static_cast<std::size_t>(i)];
    palette.paletteData[3 * i] = colour.red;
    palette.paletteData[3 * i + 1] = colour.green;
    palette.paletteData[3 * i + 2] = colour.blue;
  }
}

qub::Outcome takeRead(const qub::Result<image::Palette>& read,
                      qubPalette& palette) {
  if (!read) return read.failure();
  takeColours(*read, palette);
  return qub::Done{};
}

// The palette a --palette name names, in any format the converter reads: a
// member written ARCHIVE:MEMBER, else a member of `archive`, else a file.
qub::Result<image::Palette> readNamedPalette(const std::string& name,
                                             qubLib* archive) {
  if (archive != nullptr && !tool::paletteMemberOf(name))
    return tool::readPaletteMember(*archive, name);
  return tool::readPalette(name);
}

}  // namespace

qub::Outcome loadPalette(const PaletteChoice& choice, qubLib* archive,
                         qubPalette& palette) {
  if (!choice.dm256.empty())
    return loadRegisters(tool::diskBytes(choice.dm256, qub::dm256PaletteOffset +
                                                           qub::paletteBytes),
                         qub::dm256PaletteOffset, palette);
  const std::string& name = choice.palette;
  if (name.empty()) {
    greyRamp(palette);
    return qub::Done{};
  }
  // A .qpl, or a name of no palette extension, is read as the viewers have
  // always read it, with their words for what is wrong; a member of another
  // archive, written ARCHIVE:MEMBER, through that archive.
  const auto format = image::paletteFormatOf(name);
  if ((!format || *format == image::PaletteFormat::qpl) &&
      !tool::paletteMemberOf(name))
    return loadRegisters(archive != nullptr
                             ? tool::memberBytes(*archive, name)
                             : tool::diskBytes(name, qub::paletteBytes),
                         0, palette);
  return takeRead(readNamedPalette(name, archive), palette);
}

qub::Outcome readPaletteFile(const std::string& name, qubPalette& palette) {
  return takeRead(image::readPaletteFile(name.c_str()), palette);
}

std::string archivePaletteName(qubLib& archive) {
  std::string found;
  for (int position = 0; position < archive.numberOfEntries; ++position) {
    const std::string name = qubLib::memberName(archive.entryAt(position));
    if (!endsInAnyCase(name, ".qpl")) continue;
    if (!found.empty() && found != name) return "";
    found = name;
  }
  return found;
}

std::string paletteSubject(const std::string& name,
                           const std::string& archiveFile) {
  return tool::paletteMemberOf(name) ? name : subjectOf(name, archiveFile);
}

}  // namespace view
