// The library's reasons for a result, one enumeration for every unit and
// tool, with the text a tool shows for each. The operations with a plain
// interface reduce them to their null / 0 / 1.
#ifndef TAVRICK_QUBSTATUS_H
#define TAVRICK_QUBSTATUS_H

namespace qub {

enum class Status : int {
  done,
  // Archives.
  absent,            // no member of that name, or only an empty one
  sourceUnreadable,  // a file to read cannot be opened or read whole
  nameTooLong,       // a member name of 15 characters or more
  archiveFull,       // 1,424 members, or the archive would reach 2 GB
  damagedArchive,    // the archive does not fit its format; left alone
  unusable,          // the archive could be neither opened nor created
  writeFailed,       // a write, flush or rename failed; nothing replaced
  replacesArchive,   // extracting would overwrite the archive's own file
  busy,              // another process kept changing the archive too long
  duplicateName,     // two members of one change have the same name
  // Sprite file images.
  notSpriteFile,   // the first seven bytes are not "QARFILE"
  spriteCutShort,  // fewer bytes than its header and size need
  spriteEmpty,     // a width or height below 1
  spriteTooLarge,  // an unrolled picture larger than one 65,535-byte block
  spriteHeader,    // the picture's header bytes disagree with the size words
  tooLargeForFastForm,  // over 255 wide or high, or over 18,717 pixels
  unknownForm,          // a form other than normal and fast
  // Palettes and pictures.
  notPaletteFile,  // shorter than the palette it should hold
  paletteRange,    // a value above the VGA range 0..63
  badZoom,         // a scale factor outside what a picture can take
  outOfMemory,
  // Pictures and palette files of other programs: what their data hold,
  // which a Failure's detail says in full (tavrick/result.h).
  badData,              // data of no layout or value that can be taken
  partialAlpha,         // pixels neither opaque nor transparent
  tooManyColours,       // more opaque colours than one palette takes
  coloursNotInPalette,  // opaque colours that the palette to map onto lacks
  // A tool's request it does not carry out (names or options that do not
  // go together); the detail says why.
  refused,
};

// The text for a user, to follow the name of the file it concerns.
const char* describe(Status status);

}  // namespace qub

#endif
