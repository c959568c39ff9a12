/*
 * Turns a Status or a Failure into the text a user reads. describe gives the fixed wording,
 * message joins it with the failure's detail or lets the detail replace it, and messageWithSubject
 * puts the subject in front. concerning and unreadableFile work at the other end, filling in
 * failures that are worded later.
 */
#include <tavrick/qubstatus.h>
#include <tavrick/result.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace qub {

const char* describe(Status status) {
  // There is no default case, so a compiler can warn when a new Status lacks its text; a value
  // outside the enumeration falls through to "unknown error".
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
    case Status::badData:
      return "holds data that cannot be taken";
    case Status::partialAlpha:
      return "has pixels of partial alpha; a sprite has no partial "
             "transparency";
    case Status::tooManyColours:
      return "has more opaque colours than a palette takes besides the "
             "transparent 0";
    case Status::coloursNotInPalette:
      return "has colours that are not in the palette";
    case Status::refused:
      return "is refused";
  }
  return "unknown error";
}

namespace {

// Statuses whose detail says what the data hold: more than their text, and
// in place of it.
bool detailSaysItAll(Status status) {
  switch (status) {
    case Status::badData:
    case Status::partialAlpha:
    case Status::tooManyColours:
    case Status::coloursNotInPalette:
    case Status::refused:
      return true;
    // A status not listed above keeps its own text, with the detail added after it.
    default:
      return false;
  }
}

}  // namespace

std::string message(const Failure& failure) {
  std::string text = describe(failure.status);
  // Tested before detailSaysItAll, so that even a refused failure without detail still yields "is
  // refused" and not an empty message.
  if (failure.detail.empty()) return text;
  if (detailSaysItAll(failure.status)) return failure.detail;
  return text + ": " + failure.detail;
}

// With subject "a.qub", status writeFailed and detail "disk full" this gives "a.qub: cannot be
// written: disk full"; an empty subject leaves no stray colon.
std::string messageWithSubject(const Failure& failure) {
  if (failure.subject.empty()) return message(failure);
  return failure.subject + ": " + message(failure);
}

// Replaces any subject already set; status and detail stay as they were.
Failure concerning(std::string subject, Failure failure) {
  failure.subject = std::move(subject);
  return failure;
}

Failure unreadableFile(int error) {
  // EINVAL gets its own words because the system's text for it, about an invalid argument, would
  // tell a user nothing about the file. The subject stays empty for the caller to add, for
  // instance through concerning.
  if (error == EINVAL)
    return Failure{Status::sourceUnreadable, "not a regular file"};
  return Failure{Status::sourceUnreadable, std::strerror(error)};
}

}  // namespace qub
