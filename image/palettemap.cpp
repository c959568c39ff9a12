// Mapping pictures onto a palette, and the palette shared by many pictures.
#include <array>
#include <cstdio>
#include <limits>

#include "imagecore.h"
#include "picture.h"

namespace image {

namespace {

// Entries a sprite can give its opaque pixels: all but the transparent 0.
constexpr std::uint32_t opaqueEntries = paletteEntries - 1;

// With 6-bit components the sum is at most 3 * 63 * 63 = 11,907, so the cast to unsigned loses
// nothing.
std::uint32_t squaredDistance(Colour a, Colour b) {
  const int red = a.red - b.red;
  const int green = a.green - b.green;
  const int blue = a.blue - b.blue;
  return static_cast<std::uint32_t>(red * red + green * green + blue * blue);
}

// The entry 1..count-1 nearest to `colour`, the lower one of equals; 0 when
// the palette has no such entry.
std::uint8_t nearestOpaqueEntry(const Palette& palette, Colour colour) {
  std::uint8_t best = 0;
  std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
  for (int i = 1; i < palette.count; ++i) {
    const std::uint32_t distance = squaredDistance(palette.colours[i], colour);
    if (distance < bestDistance) {
      best = static_cast<std::uint8_t>(i);
      bestDistance = distance;
      // No later entry can beat distance 0, and an equal one would lose to this lower index
      // anyway.
      if (distance == 0) break;
    }
  }
  return best;
}

std::string describeColour(Colour colour) {
  char text[24];
  std::snprintf(text, sizeof text, "(%u, %u, %u)", unsigned{colour.red},
                unsigned{colour.green}, unsigned{colour.blue});
  return text;
}

std::array<std::uint64_t, paletteEntries> pixelsPerEntry(
    const IndexedPicture& picture) {
  std::array<std::uint64_t, paletteEntries> counts{};
  for (const std::uint8_t index : picture.indices) ++counts[index];
  return counts;
}

// Where each entry of the picture goes, and how many pixels change colour.
struct EntryMap {
  // A 0 stands both for the transparent entry and for one that is unused or unmatched.
  // mapOntoPalette applies the map only when nothing is unmatched, so by then each opaque entry in
  // use has a target other than 0.
  std::array<std::uint8_t, paletteEntries> to{};
  std::uint64_t movedPixels = 0;
  std::uint32_t unmatchedColours = 0;
  // Holds a found colour only when unmatchedColours is above 0.
  Colour firstUnmatched;
};

// Counts pixels per entry first, so the work of matching is done once per entry in use and not
// once per pixel. Entry 0 is left out of the loop and so stays at 0.
EntryMap entryMapOnto(const IndexedPicture& picture, const Palette& target,
                      Matching matching) {
  EntryMap map;
  const auto counts = pixelsPerEntry(picture);
  for (int e = 1; e < paletteEntries; ++e) {
    // A colour that no pixel shows must not make the picture fail, so unused entries are passed
    // over.
    if (counts[e] == 0) continue;
    const Colour colour = picture.palette.colours[e];
    const std::uint8_t nearest = nearestOpaqueEntry(target, colour);
    const bool exact = nearest != 0 && target.colours[nearest] == colour;
    if (exact || (matching == Matching::nearest && nearest != 0)) {
      map.to[e] = nearest;
      // An entry with 40 pixels that lands on an unequal colour adds 40; an exact match adds
      // nothing, even when its index changes.
      if (!exact) map.movedPixels += counts[e];
      continue;
    }
    if (map.unmatchedColours++ == 0) map.firstUnmatched = colour;
  }
  return map;
}

}  // namespace

// The map is complete before the picture is touched, so a Failure leaves the picture as it was.
Result<std::uint64_t> mapOntoPalette(IndexedPicture& picture,
                                     const Palette& target, Matching matching) {
  const EntryMap map = entryMapOnto(picture, target, matching);
  // Tested before the general refusal: under Matching::nearest an entry stays unmatched only when
  // the target has no opaque entry, so that case always ends here.
  if (map.unmatchedColours > 0 && target.count <= 1)
    return Failure{qub::Status::badData,
                   "cannot be mapped onto a palette that holds no entry "
                   "besides the transparent 0"};
  if (map.unmatchedColours > 0)
    return Failure{qub::Status::coloursNotInPalette,
                   "has " + std::to_string(map.unmatchedColours) +
                       " colour(s) not in the palette, the first " +
                       describeColour(map.firstUnmatched) +
                       " in 6-bit register values (entry 0 is kept for "
                       "transparency)"};
  for (std::uint8_t& index : picture.indices) index = map.to[index];
  // Read before the flags are cleared below. Only entry 0 keeps its mark, as the other indices now
  // stand for the target's colours.
  const bool markedTransparent = picture.transparent[transparentIndex];
  picture.palette = target;
  picture.transparent = {};
  picture.transparent[transparentIndex] = markedTransparent;
  markUsedEntries(picture);
  return map.movedPixels;
}

void SharedPaletteBuilder::add(const IndexedPicture& picture) {
  if (!transparentColour_)
    transparentColour_ = picture.palette.colours[transparentIndex];
  // Lets only the first pixel of each entry in this picture go on to the key; colours repeated
  // across entries or pictures are caught by seen_.
  std::array<bool, paletteEntries> entrySeen{};
  for (const std::uint8_t index : picture.indices) {
    if (index == transparentIndex || entrySeen[index]) continue;
    entrySeen[index] = true;
    const Colour colour = picture.palette.colours[index];
    // Packs the colour into 18 bits, one bit of seen_ per possible colour. Red 1, green 2, blue 3
    // give 4096 + 128 + 3 = 4227, which is bit 3 of word 66.
    const std::uint32_t key = (std::uint32_t{colour.red} & 63) << 12 |
                              (std::uint32_t{colour.green} & 63) << 6 |
                              (std::uint32_t{colour.blue} & 63);
    std::uint64_t& word = seen_[key / 64];
    const std::uint64_t bit = std::uint64_t{1} << (key % 64);
    if ((word & bit) != 0) continue;
    word |= bit;
    ++colourCount_;
    // The list stops at 255 while colourCount_ goes on, so palette() can report the full number.
    if (order_.size() < opaqueEntries) order_.push_back(colour);
  }
}

Result<Palette> SharedPaletteBuilder::palette() const {
  if (colourCount_ > opaqueEntries)
    return Failure{qub::Status::tooManyColours,
                   "the pictures hold " + withThousands(colourCount_) +
                       " distinct opaque colours in 6-bit register values; one "
                       "palette takes at most 255 besides the transparent 0"};
  Palette palette;
  // Entry 0 has the colour of the first picture added, or a default Colour when none was.
  palette.colours[transparentIndex] = transparentColour_.value_or(Colour{});
  for (std::size_t i = 0; i < order_.size(); ++i)
    palette.colours[i + 1] = order_[i];
  palette.count = static_cast<int>(order_.size()) + 1;
  return palette;
}

// The order of the pictures decides the numbering, since colours are entered as they are first
// met. The pointers must not be null.
Result<Palette> sharedPalette(std::span<const IndexedPicture* const> pictures) {
  SharedPaletteBuilder builder;
  for (const IndexedPicture* picture : pictures) builder.add(*picture);
  return builder.palette();
}

}  // namespace image
