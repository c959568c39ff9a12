// The whole-file load, the bounded read of a PCX file and the run-length
// decoder of 256-colour PCX pictures.
#include <tavrick/qubpcx.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "block.h"
#include "fileio.h"
#include "pcxfile.h"

namespace {

using qub::pcxHeaderSize;
using qub::pcxPaletteSize;
// The width and height words in front of the decoded bytes.
constexpr std::uint32_t pictureWordsSize = 4;
// The palette and its marker.
constexpr std::size_t trailerSize = pcxPaletteSize + 1;

}  // namespace

pcxHeader qub::pcxHeaderFrom(const unsigned char* bytes) {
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

namespace {

// The number of leading bytes of p[0..8) that stand for themselves (a byte
// with both top bits set starts a run), read as one little-endian word.
std::size_t literalsInEight(const unsigned char* p) {
  const std::uint64_t word = qub::readEightBytes<std::endian::little>(p);
  const std::uint64_t runStarts = word & (word << 1) & 0x8080808080808080ull;
  return runStarts == 0
             ? 8
             : static_cast<std::size_t>(std::countr_zero(runStarts) / 8);
}

// Room that lets a step of the fast loop write whole words: the longest run
// (63 bytes) rounded up, and eight source bytes.
constexpr std::ptrdiff_t targetRoom = 64;
constexpr std::ptrdiff_t sourceRoom = 8;

// Expands the run-length-encoded stream [source, sourceEnd) into exactly
// [target, targetEnd). A byte with both top bits set is a run of its low six
// bits' count of the next byte; any other byte stands for itself. Runs may
// cross rows and planes. False when the stream ends first or a run would pass
// the end of the target. While there is room, literal bytes are copied
// eight at a time and a run is written as a whole 64-byte word, of which
// only its count is kept; the last bytes go one code at a time.
bool expandRuns(const unsigned char* source, const unsigned char* sourceEnd,
                unsigned char* target, unsigned char* const targetEnd) {
  while (sourceEnd - source >= sourceRoom && targetEnd - target >= targetRoom) {
    const std::size_t literals = literalsInEight(source);
    if (literals > 0) {
      std::memcpy(target, source, 8);
      source += literals;
      target += literals;
      continue;
    }
    std::memset(target, source[1], targetRoom);
    target += source[0] & 0x3F;
    source += 2;
  }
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

pcxPicture* decodedPCXPic(const unsigned char* bytes, std::size_t size) {
  if (size < pcxHeaderSize) return nullptr;
  std::unique_ptr<pcxPicture> picture(qub::allocateRecord<pcxPicture>());
  if (!picture) return nullptr;
  picture->header = qub::pcxHeaderFrom(bytes);
  const pcxLayout layout = pcxLayoutOf(picture->header);
  if (!layout.fits) return nullptr;

  std::unique_ptr<unsigned char[]> block(
      qub::allocateBlock(pictureWordsSize + layout.decodedBytes));
  if (!block) return nullptr;
  qub::writeWord(block.get(), picture->header.bpl);
  qub::writeWord(block.get() + 2, static_cast<std::uint16_t>(layout.rows));
  unsigned char* const pixels = block.get() + pictureWordsSize;
  if (!expandRuns(bytes + pcxHeaderSize, bytes + size, pixels,
                  pixels + layout.decodedBytes))
    return nullptr;
  picture->pictureData = block.release();
  return picture.release();
}

pcxPicture* decodedPCXPic(const char* filename) {
  const qub::PcxFile file = qub::readPcxFile(filename);
  if (!file.bytes) return nullptr;
  return decodedPCXPic(file.bytes.get(), file.size);
}

void releasePCXPic(pcxPicture* picture) {
  if (picture == nullptr) return;
  delete[] picture->pictureData;
  delete picture;
}

qub::PcxTrailer qub::pcxTrailerOf(const unsigned char* end, std::size_t size) {
  PcxTrailer trailer;
  if (size < pcxPaletteSize) return trailer;
  std::memcpy(trailer.palette, end - pcxPaletteSize, pcxPaletteSize);
  trailer.hasPalette = true;
  trailer.hasMarker =
      size > pcxPaletteSize &&
      end[-1 - static_cast<std::ptrdiff_t>(pcxPaletteSize)] == pcxPaletteMarker;
  return trailer;
}

namespace {

// The last bytes of an open file of `length` bytes, read with one call.
qub::PcxTrailer trailerOfDescriptor(int fd, std::uint64_t length) {
  unsigned char tail[trailerSize];
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, trailerSize));
  if (!qub::readAt(fd, tail, size, length - size)) return {};
  return qub::pcxTrailerOf(tail + size, size);
}

// How much of the file's front the header's picture can need.
std::uint64_t neededBytes(const unsigned char* header, std::uint64_t length) {
  if (length < pcxHeaderSize) return length;
  const pcxLayout layout = pcxLayoutOf(qub::pcxHeaderFrom(header));
  if (!layout.fits) return pcxHeaderSize;
  return std::min<std::uint64_t>(length,
                                 pcxHeaderSize + 2 * layout.decodedBytes);
}

}  // namespace

qub::PcxFile qub::readPcxFile(const char* filename) {
  int error = 0;
  long long length = 0;
  const Descriptor fd(openRegularDescriptor(filename, false, error, length));
  if (fd.get() < 0) return {};
  return readPcxDescriptor(fd.get(), static_cast<std::uint64_t>(length));
}

qub::PcxFile qub::readPcxDescriptor(int fd, std::uint64_t length) {
  PcxFile file;
  unsigned char header[pcxHeaderSize];
  const std::size_t headerBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, pcxHeaderSize));
  if (!readAt(fd, header, headerBytes, 0)) return file;

  const auto size = static_cast<std::size_t>(neededBytes(header, length));
  std::unique_ptr<unsigned char[]> bytes(allocateBytes(size));
  if (!bytes) return file;
  std::memcpy(bytes.get(), header, headerBytes);
  if (!readAt(fd, bytes.get() + headerBytes, size - headerBytes, headerBytes))
    return file;
  // A file read whole holds its trailer already.
  file.trailer = size == length ? pcxTrailerOf(bytes.get() + size, size)
                                : trailerOfDescriptor(fd, length);
  file.bytes = std::move(bytes);
  file.size = size;
  return file;
}

qub::PcxTrailer qub::readPcxTrailer(const char* filename) {
  int error = 0;
  long long length = 0;
  const Descriptor fd(openRegularDescriptor(filename, false, error, length));
  if (fd.get() < 0) return {};
  return trailerOfDescriptor(fd.get(), static_cast<std::uint64_t>(length));
}
