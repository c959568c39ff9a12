#include "convert.h"

#include <tavrick/qublib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "block.h"
#include "fileid.h"
#include "fileio.h"
#include "palette_source.h"
#include "planar.h"
#include "spritefile.h"
#include "tool_files.h"

namespace tavrick {

namespace {

// A picture of the run, as decoded and then made ready to cut.
struct source {
  std::string name;
  qub::IndexedPicture picture;
};

// One file or member the run makes: where it goes, the picture it comes
// from, what it is (for refusals), and its bytes.
struct output {
  std::string name;
  std::string from;
  const char* role;
  std::vector<unsigned char> bytes;
};

constexpr const char* spriteRole = "sprite file";
constexpr const char* paletteRole = "palette file";

std::string withReason(const char* what, int error) {
  if (error == 0) return what;
  return std::string(what) + ": " + std::strerror(error);
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// "1 pixel", "2 pixels".
std::string counted(std::uint64_t count, const char* thing) {
  return decimal(count) + " " + thing + (count == 1 ? "" : "s");
}

// ------------------------------------------------------------------ names

// Where the file name starts in a path: after the last separator (and, on
// Windows, after a drive's colon).
std::size_t fileNameStart(const std::string& path) {
#ifdef _WIN32
  const std::size_t separator = path.find_last_of("/\\:");
#else
  const std::size_t separator = path.find_last_of('/');
#endif
  return separator == std::string::npos ? 0 : separator + 1;
}

// The name without the text from the last dot of its file name on.
std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < fileNameStart(name)) return name;
  return name.substr(0, dot);
}

// A name formed beside the picture, placed as the run says: moved into the
// output folder, or kept bare for an archive member.
std::string placed(const std::string& formed,
                   const conversionOptions& options) {
  const std::string file = formed.substr(fileNameStart(formed));
  if (options.archive) return file;
  if (options.outputDir) return *options.outputDir + "/" + file;
  return formed;
}

// The path a name reaches through links and "..", so that two names of a
// file not made yet still meet.
std::string reachedPath(const std::string& name) {
  std::error_code error;
  const std::filesystem::path reached = std::filesystem::weakly_canonical(
      std::filesystem::absolute(name, error), error);
  if (error) return std::filesystem::path(name).lexically_normal().string();
  return reached.generic_string();
}

// The keys under which two outputs count as the same: members by their
// lower-cased name, files by the path the replacement writes (links followed
// as it follows them, a dangling one too); where those
// lie in more than one folder, in the folder each reaches (each folder
// resolved once: a sheet makes thousands of files).
std::vector<std::string> sameOutputKeys(const std::vector<output>& outputs,
                                        const conversionOptions& options,
                                        qub::FolderListing& listing) {
  std::vector<std::string> keys;
  if (options.archive) {
    for (const output& made : outputs) {
      keys.push_back(made.name);
      tolower(keys.back().data());
    }
    return keys;
  }
  std::vector<std::filesystem::path> written;
  for (const output& made : outputs)
    written.push_back(listing.resolved(made.name).path);
  if (written.empty()) return keys;
  const std::filesystem::path first = written.front().parent_path();
  const bool oneFolder = std::all_of(written.begin(), written.end(),
                                     [&](const std::filesystem::path& path) {
                                       return path.parent_path() == first;
                                     });
  std::map<std::string, std::string> reached;
  for (const std::filesystem::path& path : written) {
    if (oneFolder) {
      keys.push_back(path.filename().string());
      continue;
    }
    const std::string folder =
        path.has_parent_path() ? path.parent_path().string() : ".";
    const auto [known, added] = reached.emplace(folder, std::string());
    if (added) known->second = reachedPath(folder);
    keys.push_back((std::filesystem::path(known->second) / path.filename())
                       .generic_string());
  }
  return keys;
}

// A name as messages show it: the empty name quoted.
std::string shownName(const std::string& name) {
  return name.empty() ? "''" : name;
}

// --------------------------------------------------------------- pictures

// Whether pixels of index 0 are ones the picture itself marks see-through
// (alpha 0, tRNS): a chosen colour then joins them rather than changing
// places with them, which would make them opaque.
bool hasSeeThroughPixels(const qub::IndexedPicture& image) {
  return image.transparent[qub::transparentIndex] &&
         image.used[qub::transparentIndex];
}

void mergeIntoTransparent(qub::IndexedPicture& image, std::uint8_t entry) {
  if (entry == qub::transparentIndex) return;
  std::replace(image.indices.begin(), image.indices.end(), entry,
               qub::transparentIndex);
  qub::markUsedEntries(image);
}

std::optional<failure> applyTransparent(source& picture,
                                        const transparentChoice& choice) {
  qub::IndexedPicture& image = picture.picture;
  std::uint8_t entry = 0;
  switch (choice.how) {
    case transparentChoice::kind::asDecoded:
      return std::nullopt;
    case transparentChoice::kind::index:
      entry = choice.index;
      break;
    case transparentChoice::kind::corner:
      entry = image.at(0, 0);
      break;
    case transparentChoice::kind::colour: {
      const std::optional<std::uint8_t> found =
          qub::entryOfColour(image.palette, choice.colour);
      if (!found || !image.used[*found])
        return failure{picture.name, "has no pixel of colour " + choice.given +
                                         " to make transparent"};
      entry = *found;
      break;
    }
  }
  if (hasSeeThroughPixels(image))
    mergeIntoTransparent(image, entry);
  else
    qub::swapEntries(image, entry, qub::transparentIndex);
  return std::nullopt;
}

// A number as the messages write it, its thousands grouped by commas.
std::string grouped(std::uint64_t value) {
  const std::string digits = decimal(value);
  std::string text;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k != 0 && (digits.size() - k) % 3 == 0) text += ',';
    text += digits[k];
  }
  return text;
}

std::string spriteLimits() {
  return "a sprite is at most " +
         grouped(qub::planar::planes * qub::planar::maxQuads) +
         " pixels wide and " + decimal(qub::planar::maxHeight) + " high, in " +
         "one " + grouped(qub::maxBlockSize) + "-byte block";
}

std::optional<failure> checkSpriteSize(const std::string& name,
                                       std::uint32_t width,
                                       std::uint32_t height) {
  if (qub::planar::unrollable(width, height)) return std::nullopt;
  return failure{name, "is " + decimal(width) + " x " + decimal(height) +
                           " pixels; " + spriteLimits()};
}

// Without frames a picture larger than a sprite is refused from its header,
// before it costs its decode.
qub::SizeRule spriteSizeRule(const std::string& name,
                             const conversionOptions& options) {
  if (options.frames) return nullptr;
  return [name](std::uint32_t width,
                std::uint32_t height) -> std::optional<std::string> {
    if (auto refused = checkSpriteSize(name, width, height))
      return refused->reason;
    return std::nullopt;
  };
}

std::optional<failure> decodeOne(const std::string& name,
                                 const conversionOptions& options,
                                 source& picture) {
  if (name == "-") return failure{name, standardInputRefusal};
  if (name.size() < endingLength)
    return failure{shownName(name),
                   "the name is shorter than the three characters that the "
                   "outputs' names replace"};
  qub::DecodeOptions decoding;
  decoding.alphaThreshold = options.alphaThreshold;
  decoding.declaredSize = spriteSizeRule(name, options);
  qub::Result<qub::IndexedPicture> decoded =
      qub::readPicture(name.c_str(), decoding);
  if (!decoded) return failure{name, decoded.reason()};
  if (!decoded->note.empty()) note(name, decoded->note);
  picture = {name, std::move(decoded.value())};
  if (auto refused = applyTransparent(picture, options.transparent))
    return refused;
  if (options.frames) return std::nullopt;
  return checkSpriteSize(name, picture.picture.width, picture.picture.height);
}

// -------------------------------------------------------------- palettes

// The palette every picture is mapped onto, read from --palette.
std::optional<failure> readTargetPalette(const conversionOptions& options,
                                         std::optional<qub::Palette>& target) {
  if (!options.palette) return std::nullopt;
  qub::Result<qub::Palette> read = tool::readPalette(*options.palette);
  if (!read) return failure{*options.palette, read.reason()};
  target = read.value();
  return std::nullopt;
}

std::optional<failure> mapOntoTarget(source& picture,
                                     const conversionOptions& options,
                                     const qub::Palette& target) {
  const qub::Matching matching =
      options.nearest ? qub::Matching::nearest : qub::Matching::exact;
  qub::Result<std::uint64_t> moved =
      qub::mapOntoPalette(picture.picture, target, matching);
  if (!moved) return failure{picture.name, moved.reason()};
  if (options.nearest)
    note(picture.name, "had " + counted(*moved, "pixel") +
                           " moved to the nearest colours of " +
                           *options.palette);
  return std::nullopt;
}

// ---------------------------------------------------------------- outputs

// The sprite file of the width x height pixels at (x, y): the magic, the
// two words and the unrolled picture, made in one picture block.
std::optional<std::vector<unsigned char>> spriteFile(
    const qub::IndexedPicture& picture, std::uint32_t x, std::uint32_t y,
    std::uint32_t width, std::uint32_t height) {
  const qub::planar::Layout layout =
      qub::planar::layoutFor(static_cast<int>(width), static_cast<int>(height));
  const std::unique_ptr<unsigned char[]> block(
      qub::allocateBlock(layout.pictureBytes()));
  if (!block) return std::nullopt;
  // A frame's rows are gathered; a whole picture's lie one after another.
  const unsigned char* rows = picture.indices.data();
  std::vector<unsigned char> frameRows;
  if (width != picture.width) {
    frameRows.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t row = 0; row < height; ++row)
      std::copy_n(&picture.indices[(std::size_t{y} + row) * picture.width + x],
                  width, &frameRows[std::size_t{row} * width]);
    rows = frameRows.data();
  } else {
    rows += static_cast<std::size_t>(y) * picture.width;
  }
  qub::planar::unroll(rows, static_cast<int>(width), layout, block.get());

  std::vector<unsigned char> file(qub::spriteHeaderSize);
  std::memcpy(file.data(), qub::spriteMagic, qub::spriteMagicSize);
  qub::writeWord(file.data() + qub::spriteWidthOffset,
                 static_cast<std::uint16_t>(width));
  qub::writeWord(file.data() + qub::spriteHeightOffset,
                 static_cast<std::uint16_t>(height));
  file.insert(file.end(), block.get(), block.get() + layout.pictureBytes());
  return file;
}

failure outOfMemory(const std::string& name) {
  return failure{name, qub::describe(qub::Status::outOfMemory)};
}

std::optional<failure> addSprites(const source& picture,
                                  const conversionOptions& options,
                                  std::vector<output>& outputs) {
  const qub::IndexedPicture& image = picture.picture;
  if (!options.frames) {
    auto sprite = spriteFile(image, 0, 0, image.width, image.height);
    if (!sprite) return outOfMemory(picture.name);
    outputs.push_back({placed(withEnding(picture.name, "qub"), options),
                       picture.name, spriteRole, std::move(*sprite)});
    return std::nullopt;
  }
  const frameGrid& grid = *options.frames;
  const sheetCut cut = cutSheet(image, grid);
  if (cut.frames.empty())
    return failure{picture.name, "holds no whole " + decimal(grid.width) + "x" +
                                     decimal(grid.height) +
                                     " frame with a pixel in it"};
  if (cut.cutByEdge > 0)
    note(picture.name, "has " + counted(cut.cutByEdge, "cell") +
                           " cut by its edge, left out");
  const std::string base = withoutExtension(picture.name);
  for (std::size_t k = 0; k < cut.frames.size(); ++k) {
    auto sprite = spriteFile(image, cut.frames[k].x, cut.frames[k].y,
                             grid.width, grid.height);
    if (!sprite) return outOfMemory(picture.name);
    outputs.push_back({placed(base + "-" + decimal(k) + ".qub", options),
                       picture.name, spriteRole, std::move(*sprite)});
  }
  return std::nullopt;
}

// A palette file the run writes, its entry 0 coloured as the options say.
std::optional<failure> addPaletteFile(const std::string& name,
                                      const std::string& from,
                                      qub::Palette palette,
                                      qub::PaletteFormat format,
                                      const conversionOptions& options,
                                      std::vector<output>& outputs) {
  if (options.zeroColour)
    palette.colours[qub::transparentIndex] = *options.zeroColour;
  qub::Result<std::vector<std::uint8_t>> bytes =
      qub::encodePalette(format, palette);
  if (!bytes) return failure{name, bytes.reason()};
  outputs.push_back({name, from, paletteRole, std::move(bytes.value())});
  return std::nullopt;
}

// A picture's outputs: its sprites and, unless it is mapped onto a palette
// of the run, its own palette file.
std::optional<failure> prepareOutputsOf(source& picture,
                                        const conversionOptions& options,
                                        const qub::Palette* target,
                                        std::vector<output>& outputs) {
  if (target)
    if (auto refused = mapOntoTarget(picture, options, *target)) return refused;
  if (auto refused = addSprites(picture, options, outputs)) return refused;
  if (target) return std::nullopt;
  return addPaletteFile(placed(withEnding(picture.name, "qpl"), options),
                        picture.name, picture.picture.palette,
                        qub::PaletteFormat::qpl, options, outputs);
}

// Every picture decoded first, for the palette they share; then each
// mapped onto it, and the palette itself among the outputs. With an archive
// the palette is a member too, and `sharedFile` the file OUT names, written
// once the archive is.
std::optional<failure> prepareOnSharedPalette(const conversionOptions& options,
                                              std::vector<output>& outputs,
                                              std::vector<output>& sharedFile) {
  std::vector<source> sources(options.pictures.size());
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (auto refused = decodeOne(options.pictures[i], options, sources[i]))
      return refused;
  std::vector<const qub::IndexedPicture*> pictures;
  for (const source& picture : sources) pictures.push_back(&picture.picture);
  const std::string& name = *options.sharedPalette;
  qub::Result<qub::Palette> shared = qub::sharedPalette(pictures);
  if (!shared) return failure{name, shared.reason()};
  for (source& picture : sources)
    if (auto refused = prepareOutputsOf(picture, options, &*shared, outputs))
      return refused;
  const qub::PaletteFormat format = *qub::paletteFormatOf(name);
  if (!options.archive)
    return addPaletteFile(name, name, *shared, format, options, outputs);
  if (auto refused = addPaletteFile(name.substr(fileNameStart(name)), name,
                                    *shared, format, options, outputs))
    return refused;
  sharedFile.push_back(outputs.back());
  sharedFile.back().name = name;
  return std::nullopt;
}

// Each picture decoded and made into its outputs in turn, so that only one
// picture's pixels are held at a time.
std::optional<failure> prepareOneByOne(const conversionOptions& options,
                                       std::vector<output>& outputs) {
  std::optional<qub::Palette> target;
  if (auto refused = readTargetPalette(options, target)) return refused;
  for (const std::string& name : options.pictures) {
    source picture;
    if (auto refused = decodeOne(name, options, picture)) return refused;
    if (auto refused = prepareOutputsOf(picture, options,
                                        target ? &*target : nullptr, outputs))
      return refused;
  }
  return std::nullopt;
}

// Two pictures that would make the same file or member, or a member name
// the archive cannot hold.
std::optional<failure> checkOutputNames(const conversionOptions& options,
                                        const std::vector<output>& outputs,
                                        qub::FolderListing& listing) {
  const std::vector<std::string> keys =
      sameOutputKeys(outputs, options, listing);
  std::map<std::string, const output*> seen;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const output& made = outputs[i];
    if (options.archive && made.name.size() > qubLib::maxNameLength)
      return failure{made.from, "would make the member " + made.name +
                                    ", longer than 14 characters"};
    const auto [earlier, added] = seen.emplace(keys[i], &made);
    if (!added)
      return failure{earlier->second->from + " and " + made.from,
                     "would both make " + made.name};
  }
  return std::nullopt;
}

// A file the run reads or writes, as refusals name it.
struct namedFile {
  std::string name;
  const char* role;
};

// The palette the run reads, as the file it lies in: the palette file, or
// the archive that holds the member. A member of the run's own archive is
// read before the archive is rewritten, so that archive is left out.
void addPaletteInput(const std::string& palette,
                     const std::optional<std::string>& archiveFile,
                     std::vector<namedFile>& inputs) {
  const std::optional<tool::PaletteMember> member =
      tool::paletteMemberOf(palette);
  if (!member) {
    inputs.push_back({palette, paletteRole});
    return;
  }
  if (archiveFile && tool::sameFile(member->archive, *archiveFile)) return;
  inputs.push_back({member->archive, "archive of the palette"});
}

// An output that is the same file as an input, or as another output, would
// destroy it: every name is compared by the identity of the file it
// reaches (through symbolic and hard links and any spelling), before
// anything is written. Names of no file yet meet no input.
std::optional<failure> checkFilesKept(const std::vector<namedFile>& inputs,
                                      const std::vector<namedFile>& outputs,
                                      qub::FolderListing& listing) {
  std::map<qub::FileIdentity, const namedFile*> known;
  for (const namedFile& input : inputs)
    if (const auto identity = qub::fileIdentity(input.name.c_str()))
      known.emplace(*identity, &input);
  for (const namedFile& made : outputs) {
    const auto& identity = listing.resolved(made.name).identity;
    if (!identity) continue;
    const auto [earlier, added] = known.emplace(*identity, &made);
    if (!added)
      return failure{"", tool::sameFileRefusal(made.name, earlier->second->role,
                                               earlier->second->name)};
  }
  return std::nullopt;
}

// The files of a conversion of pictures: the pictures and the palette read;
// the outputs, or the archive and the shared palette's file.
std::optional<failure> checkInputsKept(const conversionOptions& options,
                                       const std::vector<output>& outputs,
                                       const std::vector<output>& sharedFile,
                                       qub::FolderListing& listing) {
  std::optional<std::string> archiveFile;
  if (options.archive)
    archiveFile = qubLib::archiveFileName(options.archive->c_str(),
                                          qubLib::extension::anyCase);
  std::vector<namedFile> inputs;
  for (const std::string& picture : options.pictures)
    inputs.push_back({picture, "picture"});
  if (options.palette) addPaletteInput(*options.palette, archiveFile, inputs);
  std::vector<namedFile> written;
  if (archiveFile) written.push_back({*archiveFile, "archive"});
  for (const output& made : archiveFile ? sharedFile : outputs)
    written.push_back({made.name, made.role});
  return checkFilesKept(inputs, written, listing);
}

// Writes every output as a new file; each replaces its target only when
// the innermost ReplacementBatch installs.
std::optional<failure> prepareFiles(const std::vector<output>& outputs) {
  for (const output& made : outputs) {
    qub::ReplacementFile file(made.name.c_str(), qub::Durability::atomicOnly);
    file.write(made.bytes.data(), made.bytes.size());
    if (!file.commit())
      return failure{made.name, tool::cannotBeWritten(made.name, errno)};
  }
  return std::nullopt;
}

std::optional<failure> writeFiles(const std::vector<output>& outputs,
                                  qub::FolderListing& listing) {
  qub::ReplacementBatch batch(&listing);
  if (auto refused = prepareFiles(outputs)) return refused;
  if (!batch.install())
    return failure{"the outputs", withReason("cannot be put in place", errno)};
  return std::nullopt;
}

// Refuses a file that cannot be written, found by preparing it and throwing
// it away: the shared palette's file is written after the archive, and a
// folder that is missing or closed to writing is better told before the
// archive changes.
std::optional<failure> checkWritable(const std::vector<output>& outputs) {
  const qub::ReplacementBatch neverInstalled;
  return prepareFiles(outputs);
}

std::optional<failure> addToArchive(const std::string& archiveName,
                                    const std::vector<output>& outputs) {
  std::vector<qubLib::newMember> members;
  for (const output& made : outputs) {
    qubLib::newMember member;
    member.name = made.name;
    member.bytes = made.bytes.data();
    member.size = made.bytes.size();
    members.push_back(member);
  }
  std::string name = archiveName;
  qubLib archive(name.data(), qubLib::creation::onFirstChange,
                 qubLib::extension::anyCase);
  if (archive.addMembers(members)) return std::nullopt;
  const int position = archive.lastFailedMember();
  const std::string reason =
      withReason(qub::describe(archive.lastOutcome()), archive.lastError());
  if (position >= 0)
    return failure{
        archive.libFilename,
        outputs[static_cast<std::size_t>(position)].name + ": " + reason};
  return failure{archive.libFilename, reason};
}

std::optional<failure> checkOptions(const conversionOptions& options) {
  if (options.pictures.empty()) return failure{"", "no picture named"};
  const std::string conflict = optionConflict(options);
  if (!conflict.empty()) return failure{"", conflict};
  if (options.sharedPalette && !qub::paletteFormatOf(*options.sharedPalette))
    return failure{*options.sharedPalette, qub::unknownPaletteExtension};
  if (options.outputDir) {
    std::error_code error;
    const auto status = std::filesystem::status(*options.outputDir, error);
    if (!std::filesystem::exists(status))
      return failure{*options.outputDir,
                     "does not exist: the output folder must be made first"};
    if (!std::filesystem::is_directory(status))
      return failure{*options.outputDir, "is not a folder"};
  }
  if (options.frames)
    return checkSpriteSize(decimal(options.frames->width) + "x" +
                               decimal(options.frames->height) + " frames",
                           options.frames->width, options.frames->height);
  return std::nullopt;
}

}  // namespace

std::string optionConflict(const conversionOptions& options) {
  if (options.palette && options.sharedPalette)
    return "--palette and --shared-palette exclude each other";
  if (options.nearest && !options.palette) return "--nearest needs --palette";
  if (options.archive && options.outputDir)
    return "--archive and --output-dir exclude each other";
  if (options.zeroColour && options.palette)
    return "--zero-colour colours the palettes written, and --palette writes "
           "none";
  return "";
}

std::string withEnding(const std::string& name, const char* ending) {
  return name.substr(0, name.size() - endingLength) + ending;
}

std::optional<std::uint32_t> parseNumber(const std::string& text,
                                         std::uint32_t largest) {
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::uint64_t value = std::stoull(text);
  if (value > largest) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<frameGrid> parseFrameSize(const std::string& text) {
  const std::size_t by = text.find_first_of("xX");
  if (by == std::string::npos) return std::nullopt;
  const auto width = parseNumber(text.substr(0, by), 65535);
  const auto height = parseNumber(text.substr(by + 1), 65535);
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  frameGrid grid;
  grid.width = *width;
  grid.height = *height;
  return grid;
}

std::optional<qub::Colour> parseColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data() + 1, end, value, 16);
  if (problem != std::errc{} || stop != end) return std::nullopt;
  return qub::Colour{qub::toSixBits(static_cast<std::uint8_t>(value >> 16)),
                     qub::toSixBits(static_cast<std::uint8_t>(value >> 8)),
                     qub::toSixBits(static_cast<std::uint8_t>(value))};
}

std::optional<transparentChoice> parseTransparent(const std::string& text) {
  transparentChoice choice;
  choice.given = text;
  if (text == "corner") {
    choice.how = transparentChoice::kind::corner;
    return choice;
  }
  if (const auto colour = parseColour(text)) {
    choice.how = transparentChoice::kind::colour;
    choice.colour = *colour;
    return choice;
  }
  const auto index = parseNumber(text, 255);
  if (!index) return std::nullopt;
  choice.how = transparentChoice::kind::index;
  choice.index = static_cast<std::uint8_t>(*index);
  return choice;
}

std::optional<failure> convertPictures(const conversionOptions& options) {
  if (auto refused = checkOptions(options)) return refused;
  std::vector<output> outputs;
  std::vector<output> sharedFile;
  if (auto refused = options.sharedPalette
                         ? prepareOnSharedPalette(options, outputs, sharedFile)
                         : prepareOneByOne(options, outputs))
    return refused;
  // The outputs' folders, read once where a run makes many files in them.
  qub::FolderListing listing;
  if (auto refused = checkInputsKept(options, outputs, sharedFile, listing))
    return refused;
  if (auto refused = checkOutputNames(options, outputs, listing))
    return refused;
  if (!options.archive) return writeFiles(outputs, listing);
  if (auto refused = checkWritable(sharedFile)) return refused;
  if (auto refused = addToArchive(*options.archive, outputs)) return refused;
  // The user named the shared palette's file: it is written where the name
  // says as well, once the archive holds the palette.
  return writeFiles(sharedFile, listing);
}

std::optional<failure> convertPaletteFile(const std::string& input,
                                          const std::string& output) {
  if (!qub::paletteFormatOf(output))
    return failure{output, qub::unknownPaletteExtension};
  std::vector<namedFile> inputs;
  addPaletteInput(input, std::nullopt, inputs);
  qub::FolderListing listing;
  if (auto refused = checkFilesKept(inputs, {{output, paletteRole}}, listing))
    return refused;
  qub::Result<qub::Palette> palette = tool::readPalette(input);
  if (!palette) return failure{input, palette.reason()};
  qub::Outcome written = qub::writePaletteFile(output.c_str(), *palette);
  if (!written) return failure{output, written.reason()};
  return std::nullopt;
}

void note(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "tavrick: %s %s.\n", file.c_str(), text.c_str());
}

int reportFailure(const failure& what) {
  std::fputs(errorLine, stdout);
  std::fflush(stdout);
  if (what.file.empty())
    std::fprintf(stderr, "tavrick: %s\n", what.reason.c_str());
  else
    std::fprintf(stderr, "tavrick: %s: %s\n", what.file.c_str(),
                 what.reason.c_str());
  return 1;
}

}  // namespace tavrick
