// Sprites from sprite file images: the normal form copies the unrolled
// picture, the fast form rolls it back and has the kit compile it.
#include <tavrick/icon.h>
#include <tavrick/modex.h>
#include <tavrick/qublib.h>
#include <tavrick/qubstatus.h>

#include <cstring>
#include <memory>

#include "block.h"
#include "fileio.h"
#include "planar.h"
#include "spritefile.h"

namespace {

using Block = std::unique_ptr<unsigned char[]>;

char* asPicture(unsigned char* block) { return reinterpret_cast<char*>(block); }

const unsigned char* bytesOf(const char* block) {
  return reinterpret_cast<const unsigned char*>(block);
}

// A whole sprite file image and the reason when there is none.
struct LoadedImage {
  Block data;
  std::size_t size = 0;
  qub::Status status = qub::Status::done;
};

LoadedImage fileImage(const char* filename) {
  qub::LoadedFile file = qub::loadWholeFile(filename);
  if (!file.data) return {nullptr, 0, qub::Status::sourceUnreadable};
  return {std::move(file.data), file.size, qub::Status::done};
}

// The member's bytes; loadToMem lower-cases `filename` in place, so the size
// is asked under the same name.
LoadedImage memberImage(qubLib& archive, char* filename) {
  Block data(archive.loadToMem(filename));
  const unsigned long size = archive.fileSize(filename);
  if (!data)
    return {nullptr, 0,
            size == 0 ? qub::Status::absent : qub::Status::outOfMemory};
  return {std::move(data), size, qub::Status::done};
}

}  // namespace

char* rollBlt(const char* unRolledBlt, std::int16_t& iwidth,
              std::int16_t& iheight) {
  if (iwidth < 0 || iheight < 0) return nullptr;
  Block block(qub::allocateBlock(qub::rolledSize(iwidth, iheight)));
  if (!block) return nullptr;
  qub::writeWord(block.get(), static_cast<std::uint16_t>(iwidth));
  qub::writeWord(block.get() + 2, static_cast<std::uint16_t>(iheight));
  qub::planar::roll(bytesOf(unRolledBlt), iwidth, iheight, block.get() + 4);
  return asPicture(block.release());
}

char* AllocatedSprite(int logicalWidth, const char* bitmap) {
  const auto w = static_cast<unsigned char>(bitmap[0]);
  const auto h = static_cast<unsigned char>(bitmap[1]);
  const std::size_t reserved = modex::compilerBufferBytes(w, h);
  Block buffer(qub::allocateBlock(reserved));
  if (!buffer) return nullptr;
  const auto length = static_cast<std::uint16_t>(
      x_compile_bitmap(static_cast<std::uint16_t>(logicalWidth), bitmap,
                       asPicture(buffer.get())));
  if (length > reserved) return nullptr;
  // The shrink is a copy into a block of the reported length; without one
  // the reserved block serves as well.
  Block shrunk(qub::allocateBlock(length));
  if (!shrunk) return asPicture(buffer.release());
  std::memcpy(shrunk.get(), buffer.get(), length);
  return asPicture(shrunk.release());
}

qub::Status icon::installImage(const unsigned char* image, std::size_t length,
                               flagType iflags) {
  releasePicture();
  const qub::Status check = qub::checkSpritePicture(image, length);
  if (check != qub::Status::done) return check;
  flags = iflags;
  width = qub::spriteWidth(image);
  height = qub::spriteHeight(image);
  if (flags != normal && flags != fast) return qub::Status::unknownForm;
  const unsigned char* const picture = image + qub::spriteHeaderSize;
  const qub::Status made =
      flags == normal ? copyPicture(picture) : compilePicture(picture);
  // The file image is the one source of pixels in either form.
  collisionMapFrom(picture);
  return made;
}

qub::Status icon::copyPicture(const unsigned char* picture) {
  const std::size_t size = qub::planar::layoutFor(width, height).pictureBytes();
  unsigned char* const block = qub::allocateBlock(size);
  if (block == nullptr) return qub::Status::outOfMemory;
  std::memcpy(block, picture, size);
  unrolledPic = asPicture(block);
  return qub::Status::done;
}

// The linear bitmap is made in place: its two header bytes overwrite the
// rolled picture's height word, so its pixels are the rolled picture's.
qub::Status icon::compilePicture(const unsigned char* picture) {
  if (!qub::fitsFastForm(width, height))
    return qub::Status::tooLargeForFastForm;
  const Block tempRolled(reinterpret_cast<unsigned char*>(
      rollBlt(reinterpret_cast<const char*>(picture), width, height)));
  if (!tempRolled) return qub::Status::outOfMemory;
  tempRolled[2] = static_cast<unsigned char>(width & 0xFF);
  tempRolled[3] = static_cast<unsigned char>(height & 0xFF);
  unrolledPic = AllocatedSprite(ScrnLogicalPixelWidth >> 2,
                                asPicture(tempRolled.get() + 2));
  return unrolledPic != nullptr ? qub::Status::done : qub::Status::outOfMemory;
}

char* icon::useData(const unsigned char* myPointer, flagType iflags) {
  // The image is taken to hold all that its header promises.
  return useData(myPointer, SIZE_MAX, iflags);
}

char* icon::useData(const unsigned char* myPointer, std::size_t length,
                    flagType iflags) {
  installImage(myPointer, length, iflags);
  return unrolledPic;
}

char* icon::load(char* filename, flagType iflags, qubLib* myQubLib) {
  qub::Status ignored;
  return load(filename, iflags, myQubLib, ignored);
}

char* icon::load(char* filename, flagType iflags, qubLib* myQubLib,
                 qub::Status& reason) {
  const LoadedImage image = myQubLib != nullptr
                                ? memberImage(*myQubLib, filename)
                                : fileImage(filename);
  if (!image.data) {
    releasePicture();
    reason = image.status;
    return nullptr;
  }
  if (!qub::hasSpriteMagic(image.data.get(), image.size)) {
    releasePicture();
    reason = qub::Status::notSpriteFile;
    return nullptr;
  }
  reason = installImage(image.data.get(), image.size, iflags);
  return unrolledPic;
}
