// Indexed pictures: the operations on their entries, the choice between the
// PNG and PCX front ends, and the file access the image library shares.
#include "picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "block.h"
#include "fileio.h"
#include "imagecore.h"

namespace image {

namespace {

constexpr std::uint8_t pngSignature[] = {0x89, 'P',  'N',  'G',
                                         0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

Failure cutShortFailure() {
  return Failure{qub::Status::sourceUnreadable,
                 "it ended early or a read failed"};
}

namespace {

Failure tooLargeFailure(std::uint64_t maxBytes) {
  return Failure{
      qub::Status::badData,
      "is larger than " + withThousands(maxBytes) +
          " bytes, more than a picture or palette of this kind takes"};
}

}  // namespace

// Reads the whole file behind an open descriptor into one buffer of exactly `length` bytes.
// Nothing is thrown to the caller: an oversized file, a failed read and a failed allocation each
// come back as a Failure.
Result<std::vector<std::uint8_t>> loadDescriptorBytes(int fd,
                                                      std::uint64_t length,
                                                      std::uint64_t maxBytes) {
  // Must come before the vector is made, so that a huge length is refused without allocating that
  // much.
  if (length > maxBytes) return tooLargeFailure(maxBytes);
  try {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // Starts at offset 0 whatever was read before, so readPictureDescriptor can look at the first
    // bytes and still get the whole file here.
    if (!qub::readAt(fd, bytes.data(), bytes.size(), 0))
      return cutShortFailure();
    return bytes;
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

Failure outOfMemoryFailure() { return Failure{qub::Status::outOfMemory, ""}; }

std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so earlier insertions don't shift the places still to come: 268435456
  // has 9 digits, gets a comma at 6, then at 3, and gives 268,435,456. Stopping at 0 avoids a
  // leading comma. The position is signed because a number of one or two digits starts below zero,
  // where an unsigned one would wrap.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3;
       at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  return digits;
}

Result<std::vector<std::uint8_t>> loadFileBytes(const char* filename,
                                                std::uint64_t maxBytes) {
  return readOpenFile(filename, [maxBytes](int fd, std::uint64_t length) {
    return loadDescriptorBytes(fd, length, maxBytes);
  });
}

Outcome replaceFileWith(const char* filename,
                        const std::vector<std::uint8_t>& bytes) {
  qub::ReplacementFile file(filename, qub::Durability::atomicOnly);
  file.write(bytes.data(), bytes.size());
  // The outcome rests on commit alone; the result of write is not looked at here.
  if (!file.commit())
    return Failure{qub::Status::writeFailed, std::strerror(file.error())};
  return Done{};
}

bool hasPngSignature(const std::uint8_t* bytes, std::size_t size) {
  // The size is tested first, so a buffer shorter than the signature is never read past its end.
  return size >= sizeof pngSignature &&
         std::equal(pngSignature, pngSignature + sizeof pngSignature, bytes);
}

void markUsedEntries(IndexedPicture& picture) {
  // Cleared first, or entries whose last pixel has gone would stay marked.
  picture.used.fill(false);
  for (const std::uint8_t index : picture.indices) picture.used[index] = true;
}

void swapEntries(IndexedPicture& picture, std::uint8_t a, std::uint8_t b) {
  if (a == b) return;
  std::swap(picture.palette.colours[a], picture.palette.colours[b]);
  std::swap(picture.used[a], picture.used[b]);
  std::swap(picture.transparent[a], picture.transparent[b]);
  // Each pixel is changed at most once: with a = 3 and b = 0, a 3 becomes 0 and the else keeps it
  // from being turned back into 3.
  for (std::uint8_t& index : picture.indices) {
    if (index == a)
      index = b;
    else if (index == b)
      index = a;
  }
}

std::optional<std::uint8_t> entryOfColour(const Palette& palette,
                                          Colour colour) {
  // Goes upwards, so of duplicate colours the lowest entry wins. Stopping at count keeps black
  // from matching the undefined entries behind it.
  for (int i = 0; i < palette.count; ++i)
    if (palette.colours[i] == colour) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

Result<IndexedPicture> decodePicture(const std::uint8_t* bytes,
                                     std::size_t size,
                                     const DecodeOptions& options) {
  if (hasPngSignature(bytes, size)) return decodePng(bytes, size, options);
  return decodePcx(bytes, size, options);
}

namespace {

// A PNG's whole file, from the descriptor it was opened as.
Result<IndexedPicture> readPngDescriptor(int fd, std::uint64_t length,
                                         const DecodeOptions& options) {
  const auto bytes = loadDescriptorBytes(fd, length, maxPictureFileBytes);
  if (!bytes) return bytes.failure();
  return decodePng(bytes->data(), bytes->size(), options);
}

// The file's first bytes tell a PNG, read whole, from a PCX
// (readPcxPicture).
Result<IndexedPicture> readPictureDescriptor(int fd, std::uint64_t length,
                                             const DecodeOptions& options) {
  std::uint8_t start[sizeof pngSignature] = {};
  // A file shorter than the signature is read only as far as it goes: 5 bytes give startBytes 5,
  // the signature test fails, and the file is tried as a PCX. The minimum is taken in 64 bits,
  // before the cast could cut a large length.
  const auto startBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof start));
  if (!qub::readAt(fd, start, startBytes, 0)) return cutShortFailure();
  if (hasPngSignature(start, startBytes))
    return readPngDescriptor(fd, length, options);
  // Gets the descriptor, not the bytes read so far, so the PCX side does its own reading.
  return readPcxPicture(fd, length, options);
}

}  // namespace

// The file is opened once, for both the test of its kind and its reading.
Result<IndexedPicture> readPicture(const char* filename,
                                   const DecodeOptions& options) {
  return readOpenFile(filename, [&options](int fd, std::uint64_t length) {
    return readPictureDescriptor(fd, length, options);
  });
}

}  // namespace image
