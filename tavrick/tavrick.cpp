// tavrick: converts a 256-colour PCX picture into a planar sprite file (.qub)
// and a palette file (.qpl) beside it.
#include "tavrick.h"

#include <cstdio>
#include <string>

#include "fileio.h"
#include "icon.h"
#include "pcxfile.h"
#include "qubpal.h"

namespace {

constexpr std::size_t endingLength = 3;

int reportError() {
  std::fputs("File not found or other error.\n", stdout);
  return 1;
}

// The name with its last three characters replaced by `ending`, whatever
// they are: no dot is sought, and the case of the name plays no part.
std::string withEnding(const std::string& name, const char* ending) {
  return name.substr(0, name.size() - endingLength) + ending;
}

// The library decodes any header; the converter takes only what makes a
// sprite: one plane of 8-bit pixels, and at least one of them.
bool isConvertible(const qub::PcxFile& file) {
  if (file.size < qub::pcxHeaderSize) return false;
  const pcxHeader header = qub::pcxHeaderFrom(file.bytes.get());
  return header.bpp == 8 && header.numPlanes == 1 && header.bpl > 0;
}

void warnOfMissingMarker(const std::string& pictureName) {
  std::fprintf(stderr,
               "tavrick: %s has no palette marker; its last 768 bytes are "
               "taken as the palette.\n",
               pictureName.c_str());
}

}  // namespace

int tavrickMain(int argCount, char** argVector) {
  if (argCount < 2) {
    std::fputs("tavrick -- .pcx to .qub and .qpl converter\n", stdout);
    std::fputs("usage : tavrick spam.pcx\n", stdout);
    return 0;
  }
  const std::string pictureName = argVector[1];
  // The output names replace the last three characters; a shorter name has
  // no room for them.
  if (pictureName.size() < endingLength) return reportError();

  // One bounded read serves the sprite and the palette.
  const qub::PcxFile picture = qub::readPcxFile(pictureName.c_str());
  if (!picture.bytes || !isConvertible(picture)) return reportError();
  qubPalette myQubPalette;
  icon myIcon;
  myIcon.loadPCX(picture.bytes.get(), picture.size);
  if (myIcon.unrolledPic == nullptr) return reportError();
  qub::takePcxPalette(picture.trailer, myQubPalette.paletteData);
  if (!picture.trailer.hasMarker) warnOfMissingMarker(pictureName);

  // Both files are written whole before either replaces its old version, so
  // a failure leaves both as they were.
  qub::ReplacementBatch outputs;
  if (!myIcon.save(withEnding(pictureName, "qub").c_str()) ||
      !myQubPalette.save(withEnding(pictureName, "qpl").c_str()) ||
      !outputs.install())
    return reportError();
  return 0;
}
