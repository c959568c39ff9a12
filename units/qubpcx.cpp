// The whole-file load and the run-length decoder of 256-colour PCX pictures.
#include "qubpcx.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "block.h"
#include "fileio.h"

namespace {

constexpr std::size_t headerSize = 128;
// The width and height words in front of the decoded bytes.
constexpr std::uint32_t pictureWordsSize = 4;

pcxHeader headerFrom(const unsigned char* bytes) {
  pcxHeader header{};
  header.maker = bytes[0];
  header.version = bytes[1];
  header.code = bytes[2];
  header.bpp = bytes[3];
  header.x1 = qub::readWord(bytes + 4);
  header.y1 = qub::readWord(bytes + 6);
  header.x2 = qub::readWord(bytes + 8);
  header.y2 = qub::readWord(bytes + 10);
  header.hres = qub::readWord(bytes + 12);
  header.vres = qub::readWord(bytes + 14);
  std::copy_n(bytes + 16, sizeof header.tripletData, header.tripletData);
  header.vmode = bytes[64];
  header.numPlanes = bytes[65];
  header.bpl = qub::readWord(bytes + 66);
  header.paletteFlag = qub::readWord(bytes + 68);
  std::copy_n(bytes + 70, sizeof header.unusedData, header.unusedData);
  return header;
}

// Expands the run-length-encoded stream [source, sourceEnd) into exactly
// [target, targetEnd). A byte with both top bits set is a run of its low six
// bits' count of the next byte; any other byte stands for itself. Runs may
// cross rows and planes. False when the stream ends first or a run would pass
// the end of the target.
bool expandRuns(const unsigned char* source, const unsigned char* sourceEnd,
                unsigned char* target, unsigned char* const targetEnd) {
  while (target != targetEnd) {
    if (source == sourceEnd) return false;
    const unsigned char code = *source++;
    if ((code & 0xC0) != 0xC0) {
      *target++ = code;
      continue;
    }
    const std::size_t count = code & 0x3F;
    if (source == sourceEnd ||
        count > static_cast<std::size_t>(targetEnd - target))
      return false;
    std::memset(target, *source++, count);
    target += count;
  }
  return true;
}

}  // namespace

pcxLayout pcxLayoutOf(const pcxHeader& header) {
  pcxLayout layout;
  if (header.y2 < header.y1) return layout;
  layout.rows = std::uint32_t{header.y2} - header.y1 + 1;
  layout.decodedBytes =
      std::uint64_t{header.numPlanes} * layout.rows * header.bpl;
  layout.fits = layout.rows <= UINT16_MAX &&
                qub::fitsBlock(pictureWordsSize + layout.decodedBytes);
  return layout;
}

unsigned char* loadDosToMem(const char* filename) {
  return qub::loadWholeFile(filename).data.release();
}

pcxPicture* decodedPCXPic(const char* filename) {
  const qub::LoadedFile file = qub::loadWholeFile(filename);
  if (!file.data || file.size < headerSize) return nullptr;
  std::unique_ptr<pcxPicture> picture(qub::allocateRecord<pcxPicture>());
  if (!picture) return nullptr;
  picture->header = headerFrom(file.data.get());
  const pcxLayout layout = pcxLayoutOf(picture->header);
  if (!layout.fits) return nullptr;

  std::unique_ptr<unsigned char[]> block(
      qub::allocateBlock(pictureWordsSize + layout.decodedBytes));
  if (!block) return nullptr;
  qub::writeWord(block.get(), picture->header.bpl);
  qub::writeWord(block.get() + 2, static_cast<std::uint16_t>(layout.rows));
  unsigned char* const pixels = block.get() + pictureWordsSize;
  if (!expandRuns(file.data.get() + headerSize, file.data.get() + file.size,
                  pixels, pixels + layout.decodedBytes))
    return nullptr;
  picture->pictureData = block.release();
  return picture.release();
}
