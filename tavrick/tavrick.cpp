// tavrick: converts a 256-colour PCX picture into a planar sprite file (.qub)
// and a palette file (.qpl) beside it.
#include "tavrick.h"

#include <cstdio>
#include <string>

#include "icon.h"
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

  qubPalette myQubPalette;
  icon myIcon;
  myIcon.loadPCX(pictureName.c_str());
  if (myIcon.unrolledPic == nullptr) return reportError();
  myQubPalette.loadPCX(pictureName.c_str());

  if (!myIcon.save(withEnding(pictureName, "qub").c_str()))
    return reportError();
  if (!myQubPalette.save(withEnding(pictureName, "qpl").c_str()))
    return reportError();
  return 0;
}
