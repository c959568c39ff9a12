#include <tavrick/qubstatus.h>

namespace qub {

const char* describe(Status status) {
  switch (status) {
    case Status::done:
      return "done";
    case Status::absent:
      return "no such member";
    case Status::sourceUnreadable:
      return "cannot be read";
    case Status::nameTooLong:
      return "member name longer than 14 characters";
    case Status::archiveFull:
      return "archive full";
    case Status::damagedArchive:
      return "damaged archive";
    case Status::unusable:
      return "cannot be opened or created";
    case Status::writeFailed:
      return "cannot be written";
    case Status::replacesArchive:
      return "refusing to extract over the archive itself";
    case Status::busy:
      return "busy: another process kept changing the archive";
    case Status::duplicateName:
      return "named twice: two members would have the same name";
    case Status::notSpriteFile:
      return "is not a sprite file";
    case Status::spriteCutShort:
      return "is cut short: fewer bytes than its width and height need";
    case Status::spriteEmpty:
      return "holds no pixels (width or height not above 0)";
    case Status::spriteTooLarge:
      return "holds a picture larger than 65,535 bytes";
    case Status::spriteHeader:
      return "is inconsistent: its plane header disagrees with its size";
    case Status::tooLargeForFastForm:
      return "is too large for the fast form (over 255 wide or high, or "
             "over 18,717 pixels)";
    case Status::unknownForm:
      return "cannot be loaded in an unknown form";
    case Status::notPaletteFile:
      return "is shorter than a palette";
    case Status::paletteRange:
      return "holds a value above 63, outside the VGA range";
    case Status::badZoom:
      return "cannot be scaled that far";
    case Status::outOfMemory:
      return "needs more memory than can be had";
  }
  return "unknown error";
}

}  // namespace qub
