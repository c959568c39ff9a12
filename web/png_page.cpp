// The image library's PNG reading in the page: the file's bytes go to the
// page's decoder (png.js, fast-png), and the rows it gives go through the
// library's rules for every decoder, as libpng's rows do in the tools; so
// a PNG converts in the page as `tavrick` converts it. Writing PNG is left
// to the tools.
#include <emscripten/emscripten.h>

#include <new>

#include "imagecore.h"
#include "picture.h"

namespace {

// The parts of the decoder's result the module copies out.
enum Part { rowsPart = 0, plteBytesPart = 1, alphaPart = 2, errorPart = 3 };
// Its numbers.
enum Field {
  widthField = 0,
  heightField = 1,
  colourTypeField = 2,
  depthField = 3,
  keyCountField = 4,
  keyField = 5  // keyField + i: the tRNS sample i
};

// The size the header declares, if its first chunk is IHDR; else 0.
EM_JS(int, pageDeclaredSize,
      (const std::uint8_t* bytes, std::size_t size, std::uint32_t* out), {
        const declared = globalThis.tavrickPng.declaredSize(
            HEAPU8.subarray(bytes, bytes + size));
        if (!declared) return 0;
        HEAPU32[out >> 2] = declared.width;
        HEAPU32[(out >> 2) + 1] = declared.height;
        return 1;
      });

// Decodes the file and keeps the result (or the reason) for the calls
// below; 1 on success.
EM_JS(int, pageDecode, (const std::uint8_t* bytes, std::size_t size), {
  Module.pngResult = null;
  Module.pngError = null;
  try {
    Module.pngResult =
        globalThis.tavrickPng.decodePng(HEAPU8.slice(bytes, bytes + size));
    return 1;
  } catch (error) {
    Module.pngError =
        new TextEncoder().encode(String((error && error.message) || error));
    return 0;
  }
});

EM_JS(double, pageField, (int field), {
  const png = Module.pngResult;
  const names = [ "width", "height", "colourType", "depth" ];
  if (field < 4) return png[names[field]];
  const key = png.key || [];
  return field == 4 ? key.length : key[field - 5];
});

EM_JS(std::size_t, pagePartLength, (int part), {
  const png = Module.pngResult;
  return [ png && png.rows, png && png.plte, png && png.alpha,
           Module.pngError ][part]
      .length;
});

EM_JS(void, pageCopyPart, (int part, std::uint8_t* to), {
  const png = Module.pngResult;
  HEAPU8.set(
      [ png && png.rows, png && png.plte, png && png.alpha,
        Module.pngError ][part],
      to);
});

EM_JS(void, pageForget, (), {
  Module.pngResult = null;
  Module.pngError = null;
});

std::vector<std::uint8_t> copiedPart(Part part) {
  std::vector<std::uint8_t> bytes(pagePartLength(part));
  if (!bytes.empty()) pageCopyPart(part, bytes.data());
  return bytes;
}

// The decoded form, or the refusal: the same checks before the decode as
// the tools' decoder makes, in the same order.
qub::Result<image::DecodedPng> decoded(const std::uint8_t* bytes,
                                       std::size_t size,
                                       const image::DecodeOptions& options) {
  if (!image::hasPngSignature(bytes, size))
    return qub::Failure{qub::Status::badData, image::noPngSignature};
  std::uint32_t declared[2] = {};
  if (pageDeclaredSize(bytes, size, declared) != 0) {
    const qub::Outcome taken =
        image::checkPictureSize(declared[0], declared[1], options);
    if (!taken) return taken.failure();
  }
  if (pageDecode(bytes, size) == 0) {
    const std::vector<std::uint8_t> text = copiedPart(errorPart);
    pageForget();
    return qub::Failure{
        qub::Status::badData,
        image::unreadablePng + std::string(text.begin(), text.end())};
  }
  image::DecodedPng png;
  png.width = static_cast<std::uint32_t>(pageField(widthField));
  png.height = static_cast<std::uint32_t>(pageField(heightField));
  png.colourType = static_cast<std::uint8_t>(pageField(colourTypeField));
  png.depth = static_cast<std::uint8_t>(pageField(depthField));
  png.rows = copiedPart(rowsPart);
  const std::vector<std::uint8_t> plte = copiedPart(plteBytesPart);
  for (std::size_t i = 0; i + 2 < plte.size(); i += 3)
    png.plte.push_back({plte[i], plte[i + 1], plte[i + 2]});
  png.alpha = copiedPart(alphaPart);
  const int keys = static_cast<int>(pageField(keyCountField));
  if (keys == 1 || keys == 3) {
    std::array<std::uint16_t, 3> key{};
    for (int i = 0; i < keys; ++i)
      key[static_cast<std::size_t>(i)] =
          static_cast<std::uint16_t>(pageField(keyField + i));
    png.key = key;
  }
  pageForget();
  return png;
}

}  // namespace

namespace image {

bool pngSupported() { return true; }

Result<IndexedPicture> decodePng(const std::uint8_t* bytes, std::size_t size,
                                 const DecodeOptions& options) {
  try {
    const auto png = decoded(bytes, size, options);
    if (!png) return png.failure();
    return pictureOfPng(*png, options);
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

Result<Palette> pngPaletteOf(const std::uint8_t* bytes, std::size_t size) {
  try {
    const auto png = decoded(bytes, size, DecodeOptions{});
    if (!png) return png.failure();
    return paletteOfPng(*png);
  } catch (const std::bad_alloc&) {
    return outOfMemoryFailure();
  }
}

Result<std::vector<std::uint8_t>> pngOfPalette(const Palette&) {
  return Failure{qub::Status::badData, pngUnsupportedReason};
}

}  // namespace image
