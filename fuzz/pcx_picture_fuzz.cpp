// Fuzz target: any bytes as a PCX picture of the picture library, in every
// layout it takes (256 colours, 1, 2 and 4 bits, 1 bit in 2 to 4 planes,
// 24 bits), with and without a size rule. A decode either fails with a
// reason of one line or gives a picture whose indices, used entries and
// palette agree, of the size the header gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "picture.h"

namespace {

using tavrick_fuzz::require;

// Pictures beyond this are refused from the header, as in png_picture_fuzz.
constexpr std::uint64_t fuzzMaxPixels = std::uint64_t{1} << 20;

void checkPicture(const image::IndexedPicture& picture) {
  require(picture.indices.size() == std::size_t{picture.width} * picture.height,
          "indices and size disagree");
  std::array<bool, image::paletteEntries> used{};
  for (const std::uint8_t index : picture.indices) used[index] = true;
  require(used == picture.used, "the used entries are wrong");
  require(picture.palette.count >= 0 &&
              picture.palette.count <= image::paletteEntries,
          "palette count out of range");
  for (const image::Colour& c : picture.palette.colours)
    require(c.red <= 63 && c.green <= 63 && c.blue <= 63,
            "a colour outside the registers' 6 bits");
  // Pixels of the indexed layouts stay within their palette's entries.
  if (picture.palette.count < image::paletteEntries)
    for (int i = picture.palette.count; i < image::paletteEntries; ++i)
      require(!picture.used[i], "a pixel beyond the palette's entries");
}

void decode(const std::uint8_t* data, std::size_t size, bool withRule) {
  image::DecodeOptions options;
  options.maxPixels = fuzzMaxPixels;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> declared;
  if (withRule)
    options.declaredSize = [&declared](std::uint32_t width,
                                       std::uint32_t height) -> qub::Outcome {
      declared.emplace(width, height);
      if (width % 3 == 0)
        return qub::Failure{qub::Status::badData, "refused by the rule"};
      return qub::Done{};
    };
  const auto picture = image::decodePcx(data, size, options);
  if (!picture) {
    require(!picture.message().empty() &&
                picture.message().find('\n') == std::string::npos,
            "a failure without a one-line reason");
    return;
  }
  checkPicture(*picture);
  if (withRule) {
    require(declared.has_value(), "a picture decoded without its rule");
    require(declared->first == picture->width &&
                declared->second == picture->height,
            "the rule saw another size than the picture has");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  decode(data, size, false);
  decode(data, size, true);
  return 0;
}
