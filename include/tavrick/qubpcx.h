// PCX input: the whole-file load and the 256-colour PCX decoder.
#ifndef TAVRICK_QUBPCX_H
#define TAVRICK_QUBPCX_H

#include <cstddef>
#include <cstdint>

// The 128-byte PCX file header, field for field as it lies at the start of
// the file. Words are little-endian on disk; the decoder reads them byte by
// byte, so the record is never overlaid on file bytes.
struct pcxHeader {
  std::uint8_t maker;
  std::uint8_t version;
  std::uint8_t code;
  std::uint8_t bpp;
  std::uint16_t x1;
  std::uint16_t y1;
  std::uint16_t x2;
  std::uint16_t y2;
  std::uint16_t hres;
  std::uint16_t vres;
  std::uint8_t tripletData[48];
  std::uint8_t vmode;
  std::uint8_t numPlanes;
  std::uint16_t bpl;
  std::uint16_t paletteFlag;
  std::uint8_t unusedData[58];
};

// The decoder's result. The caller releases it with releasePCXPic().
struct pcxPicture {
  pcxHeader header;
  // A rolled picture: width word (`bpl`), height word (rows), then the
  // decoded bytes.
  unsigned char* pictureData;
};

// What a header asks of the decoder: rows = y2 - y1 + 1 and the decoded size
// N = numPlanes x rows x bpl, both exact. `fits` is false when y2 < y1, when
// rows does not fit the picture block's 16-bit height word, or when 4 + N
// bytes would not fit one block (N above 65,531).
struct pcxLayout {
  std::uint32_t rows = 0;
  std::uint64_t decodedBytes = 0;
  bool fits = false;
};
pcxLayout pcxLayoutOf(const pcxHeader& header);

// Reads a whole file into one new block owned by the caller (delete[]), or
// returns null when the file cannot be read or no memory can be had.
unsigned char* loadDosToMem(const char* filename);

// Decodes a 256-colour PCX picture held in memory: `size` bytes from the
// start of its file (the header, then the encoded data; anything after the
// picture's data may be missing). Returns a new record, or null when the
// bytes are shorter than the header, the header asks for a picture that
// does not fit one block, or the encoded data end early or run past the
// picture. Nothing stays allocated on failure.
pcxPicture* decodedPCXPic(const unsigned char* bytes, std::size_t size);

// Decodes the PCX picture in a file as the function above does, or returns
// null when the file cannot be read. Only the header and the encoded data
// that its picture can need are read (at most 2 bytes per decoded byte), so
// a long file costs no more than a short one; data beyond that, such as
// runs that write nothing, do not count.
pcxPicture* decodedPCXPic(const char* filename);

// Releases a record from decodedPCXPic and its picture block; null is
// allowed.
void releasePCXPic(pcxPicture* picture);

#endif
