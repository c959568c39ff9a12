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
#include "exit_status.h"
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
  image::IndexedPicture picture;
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

// An error of 0 means the system gave no reason, so the text is returned alone rather than with a
// meaningless strerror() message.
std::string withReason(const char* what, int error) {
  if (error == 0) return what;
  return std::string(what) + ": " + std::strerror(error);
}

// A refusal of the converter's own, about `subject`: the text says it all.
qub::Failure refusal(std::string subject, std::string text) {
  return qub::Failure{qub::Status::refused, std::move(text),
                      std::move(subject)};
}

// The library's failure about a picture, followed by the converter's option
// that would help with it.
qub::Failure withOptionHint(qub::Failure failure) {
  switch (failure.status) {
    case qub::Status::partialAlpha:
      failure.detail +=
          " (--alpha-threshold N makes alpha below N transparent)";
      break;
    case qub::Status::tooManyColours:
      failure.detail +=
          ": map it onto a palette with --palette FILE --nearest, or reduce "
          "its colours in an editor";
      break;
    case qub::Status::coloursNotInPalette:
      failure.detail += "; --nearest maps them to the nearest entry";
      break;
    default:
      break;
  }
  return failure;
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
  // With no separator the whole path is the file name, so the start is 0; "art/hero.png" gives 4.
  return separator == std::string::npos ? 0 : separator + 1;
}

// The name without the text from the last dot of its file name on.
std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  // A dot before the file name belongs to a folder: in "art.v2/hero" the last dot is at 3 and the
  // file name starts at 7, so the name is returned whole.
  if (dot == std::string::npos || dot < fileNameStart(name)) return name;
  return name.substr(0, dot);
}

// A name formed beside the picture, placed as the run says: moved into the
// output folder, or kept bare for an archive member.
std::string placed(const std::string& formed,
                   const conversionOptions& options) {
  // Only the part after the folder is carried over, so pictures from different folders can end up
  // with the same name here. checkOutputNames finds such clashes later.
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
bool hasSeeThroughPixels(const image::IndexedPicture& image) {
  return image.transparent[image::transparentIndex] &&
         image.used[image::transparentIndex];
}

void mergeIntoTransparent(image::IndexedPicture& image, std::uint8_t entry) {
  if (entry == image::transparentIndex) return;
  std::replace(image.indices.begin(), image.indices.end(), entry,
               image::transparentIndex);
  image::markUsedEntries(image);
}

qub::Outcome applyTransparent(source& picture,
                              const transparentChoice& choice) {
  image::IndexedPicture& image = picture.picture;
  std::uint8_t entry = 0;
  switch (choice.how) {
    case transparentChoice::kind::asDecoded:
      return qub::Done{};
    case transparentChoice::kind::index:
      entry = choice.index;
      break;
    case transparentChoice::kind::corner:
      entry = image.at(0, 0);
      break;
    case transparentChoice::kind::colour: {
      const std::optional<std::uint8_t> found =
          image::entryOfColour(image.palette, choice.colour);
      if (!found || !image.used[*found])
        return refusal(picture.name, "has no pixel of colour " + choice.given +
                                         " to make transparent");
      entry = *found;
      break;
    }
  }
  if (hasSeeThroughPixels(image))
    mergeIntoTransparent(image, entry);
  else
    image::swapEntries(image, entry, image::transparentIndex);
  return qub::Done{};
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

qub::Outcome checkSpriteSize(const std::string& name, std::uint32_t width,
                             std::uint32_t height) {
  if (qub::planar::unrollable(width, height)) return qub::Done{};
  return refusal(name, "is " + decimal(width) + " x " + decimal(height) +
                           " pixels; " + spriteLimits());
}

// Without frames a picture larger than a sprite is refused from its header,
// before it costs its decode.
image::SizeRule spriteSizeRule(const std::string& name,
                               const conversionOptions& options) {
  if (options.frames) return nullptr;
  return [name](std::uint32_t width, std::uint32_t height) {
    return checkSpriteSize(name, width, height);
  };
}

qub::Outcome decodeOne(const std::string& name,
                       const conversionOptions& options, source& picture) {
  if (name == "-") return refusal(name, standardInputRefusal);
  if (name.size() < endingLength)
    return refusal(shownName(name),
                   "the name is shorter than the three characters that the "
                   "outputs' names replace");
  image::DecodeOptions decoding;
  decoding.alphaThreshold = options.alphaThreshold;
  decoding.declaredSize = spriteSizeRule(name, options);
  qub::Result<image::IndexedPicture> decoded =
      image::readPicture(name.c_str(), decoding);
  if (!decoded) return qub::concerning(name, withOptionHint(decoded.failure()));
  if (!decoded->note.empty()) note(name, decoded->note);
  picture = {name, std::move(decoded.value())};
  if (qub::Outcome done = applyTransparent(picture, options.transparent); !done)
    return done;
  if (options.frames) return qub::Done{};
  return checkSpriteSize(name, picture.picture.width, picture.picture.height);
}

// -------------------------------------------------------------- palettes

// The palette every picture is mapped onto, read from --palette.
qub::Outcome readTargetPalette(const conversionOptions& options,
                               std::optional<image::Palette>& target) {
  if (!options.palette) return qub::Done{};
  qub::Result<image::Palette> read = tool::readPalette(*options.palette);
  if (!read) return qub::concerning(*options.palette, read.failure());
  target = read.value();
  return qub::Done{};
}

qub::Outcome mapOntoTarget(source& picture, const conversionOptions& options,
                           const image::Palette& target) {
  const image::Matching matching =
      options.nearest ? image::Matching::nearest : image::Matching::exact;
  qub::Result<std::uint64_t> moved =
      image::mapOntoPalette(picture.picture, target, matching);
  if (!moved)
    return qub::concerning(picture.name, withOptionHint(moved.failure()));
  if (options.nearest)
    note(picture.name, "had " + counted(*moved, "pixel") +
                           " moved to the nearest colours of " +
                           *options.palette);
  return qub::Done{};
}

// ---------------------------------------------------------------- outputs

// The sprite file of the width x height pixels at (x, y): the magic, the
// two words and the unrolled picture, made in one picture block.
std::optional<std::vector<unsigned char>> spriteFile(
    const image::IndexedPicture& picture, std::uint32_t x, std::uint32_t y,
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

qub::Failure outOfMemory(const std::string& name) {
  return qub::Failure{qub::Status::outOfMemory, "", name};
}

qub::Outcome addSprites(const source& picture, const conversionOptions& options,
                        std::vector<output>& outputs) {
  const image::IndexedPicture& image = picture.picture;
  if (!options.frames) {
    auto sprite = spriteFile(image, 0, 0, image.width, image.height);
    if (!sprite) return outOfMemory(picture.name);
    outputs.push_back({placed(withEnding(picture.name, "qub"), options),
                       picture.name, spriteRole, std::move(*sprite)});
    return qub::Done{};
  }
  const frameGrid& grid = *options.frames;
  const sheetCut cut = cutSheet(image, grid);
  if (cut.frames.empty())
    return refusal(picture.name, "holds no whole " + decimal(grid.width) + "x" +
                                     decimal(grid.height) +
                                     " frame with a pixel in it");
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
  return qub::Done{};
}

// A palette file the run writes, its entry 0 coloured as the options say.
qub::Outcome addPaletteFile(const std::string& name, const std::string& from,
                            image::Palette palette, image::PaletteFormat format,
                            const conversionOptions& options,
                            std::vector<output>& outputs) {
  if (options.zeroColour)
    palette.colours[image::transparentIndex] = *options.zeroColour;
  qub::Result<std::vector<std::uint8_t>> bytes =
      image::encodePalette(format, palette);
  if (!bytes) return qub::concerning(name, bytes.failure());
  outputs.push_back({name, from, paletteRole, std::move(bytes.value())});
  return qub::Done{};
}

// A picture's outputs: its sprites and, unless it is mapped onto a palette
// of the run, its own palette file.
qub::Outcome prepareOutputsOf(source& picture, const conversionOptions& options,
                              const image::Palette* target,
                              std::vector<output>& outputs) {
  if (target)
    if (qub::Outcome done = mapOntoTarget(picture, options, *target); !done)
      return done;
  if (qub::Outcome done = addSprites(picture, options, outputs); !done)
    return done;
  if (target) return qub::Done{};
  return addPaletteFile(placed(withEnding(picture.name, "qpl"), options),
                        picture.name, picture.picture.palette,
                        image::PaletteFormat::qpl, options, outputs);
}

// Every picture decoded first, for the palette they share; then each
// mapped onto it, and the palette itself among the outputs. With an archive
// the palette is a member too, and `sharedFile` the file OUT names, written
// once the archive is.
qub::Outcome prepareOnSharedPalette(const conversionOptions& options,
                                    std::vector<output>& outputs,
                                    std::vector<output>& sharedFile) {
  std::vector<source> sources(options.pictures.size());
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (qub::Outcome done = decodeOne(options.pictures[i], options, sources[i]);
        !done)
      return done;
  std::vector<const image::IndexedPicture*> pictures;
  for (const source& picture : sources) pictures.push_back(&picture.picture);
  const std::string& name = *options.sharedPalette;
  qub::Result<image::Palette> shared = image::sharedPalette(pictures);
  if (!shared) return qub::concerning(name, shared.failure());
  for (source& picture : sources)
    if (qub::Outcome done =
            prepareOutputsOf(picture, options, &*shared, outputs);
        !done)
      return done;
  const image::PaletteFormat format = *image::paletteFormatOf(name);
  if (!options.archive)
    return addPaletteFile(name, name, *shared, format, options, outputs);
  if (qub::Outcome done = addPaletteFile(name.substr(fileNameStart(name)), name,
                                         *shared, format, options, outputs);
      !done)
    return done;
  sharedFile.push_back(outputs.back());
  sharedFile.back().name = name;
  return qub::Done{};
}

// Each picture decoded and made into its outputs in turn, so that only one
// picture's pixels are held at a time.
qub::Outcome prepareOneByOne(const conversionOptions& options,
                             std::vector<output>& outputs) {
  std::optional<image::Palette> target;
  if (qub::Outcome done = readTargetPalette(options, target); !done)
    return done;
  for (const std::string& name : options.pictures) {
    source picture;
    if (qub::Outcome done = decodeOne(name, options, picture); !done)
      return done;
    if (qub::Outcome done = prepareOutputsOf(
            picture, options, target ? &*target : nullptr, outputs);
        !done)
      return done;
  }
  return qub::Done{};
}

// Two pictures that would make the same file or member, or a member name
// the archive cannot hold.
qub::Outcome checkOutputNames(const conversionOptions& options,
                              const std::vector<output>& outputs,
                              qub::FolderListing& listing) {
  const std::vector<std::string> keys =
      sameOutputKeys(outputs, options, listing);
  std::map<std::string, const output*> seen;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const output& made = outputs[i];
    if (options.archive && made.name.size() > qubLib::maxNameLength)
      return refusal(made.from, "would make the member " + made.name +
                                    ", longer than 14 characters");
    const auto [earlier, added] = seen.emplace(keys[i], &made);
    if (!added)
      return refusal(earlier->second->from + " and " + made.from,
                     "would both make " + made.name);
  }
  return qub::Done{};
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
qub::Outcome checkFilesKept(const std::vector<namedFile>& inputs,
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
      return refusal("", tool::sameFileRefusal(made.name, earlier->second->role,
                                               earlier->second->name));
  }
  return qub::Done{};
}

// The files of a conversion of pictures: the pictures and the palette read;
// the outputs, or the archive and the shared palette's file.
qub::Outcome checkInputsKept(const conversionOptions& options,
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
qub::Outcome prepareFiles(const std::vector<output>& outputs) {
  for (const output& made : outputs) {
    qub::ReplacementFile file(made.name.c_str(), qub::Durability::atomicOnly);
    file.write(made.bytes.data(), made.bytes.size());
    if (!file.commit())
      return qub::concerning(made.name,
                             tool::cannotBeWritten(made.name, errno));
  }
  return qub::Done{};
}

qub::Outcome writeFiles(const std::vector<output>& outputs,
                        qub::FolderListing& listing) {
  qub::ReplacementBatch batch(&listing);
  if (qub::Outcome done = prepareFiles(outputs); !done) return done;
  if (!batch.install())
    return refusal("the outputs", withReason("cannot be put in place", errno));
  return qub::Done{};
}

// Refuses a file that cannot be written, found by preparing it and throwing
// it away: the shared palette's file is written after the archive, and a
// folder that is missing or closed to writing is better told before the
// archive changes.
qub::Outcome checkWritable(const std::vector<output>& outputs) {
  const qub::ReplacementBatch neverInstalled;
  return prepareFiles(outputs);
}

qub::Outcome addToArchive(const std::string& archiveName,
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
  if (archive.addMembers(members)) return qub::Done{};
  const int position = archive.lastFailedMember();
  std::string subject = archive.libFilename;
  if (position >= 0)
    subject += ": " + outputs[static_cast<std::size_t>(position)].name;
  const int error = archive.lastError();
  return qub::Failure{archive.lastOutcome(),
                      error == 0 ? "" : std::strerror(error),
                      std::move(subject)};
}

qub::Outcome checkOptions(const conversionOptions& options) {
  if (options.pictures.empty()) return refusal("", "no picture named");
  if (qub::Outcome fits = checkOptionsFit(options); !fits) return fits;
  if (options.sharedPalette && !image::paletteFormatOf(*options.sharedPalette))
    return refusal(*options.sharedPalette, image::unknownPaletteExtension);
  if (options.outputDir) {
    std::error_code error;
    const auto status = std::filesystem::status(*options.outputDir, error);
    if (!std::filesystem::exists(status))
      return refusal(*options.outputDir,
                     "does not exist: the output folder must be made first");
    if (!std::filesystem::is_directory(status))
      return refusal(*options.outputDir, "is not a folder");
  }
  if (options.frames)
    return checkSpriteSize(decimal(options.frames->width) + "x" +
                               decimal(options.frames->height) + " frames",
                           options.frames->width, options.frames->height);
  return qub::Done{};
}

}  // namespace

qub::Outcome checkOptionsFit(const conversionOptions& options) {
  if (options.palette && options.sharedPalette)
    return tool::usageProblem(
        "--palette and --shared-palette exclude each other");
  if (options.nearest && !options.palette)
    return tool::usageProblem("--nearest needs --palette");
  if (options.archive && options.outputDir)
    return tool::usageProblem("--archive and --output-dir exclude each other");
  if (options.zeroColour && options.palette)
    return tool::usageProblem(
        "--zero-colour colours the palettes written, and --palette writes "
        "none");
  return qub::Done{};
}

// The name must have at least endingLength characters, which decodeOne makes sure of. The dot is
// not part of the ending: "hero.png" with "qub" gives "hero.qub".
std::string withEnding(const std::string& name, const char* ending) {
  return name.substr(0, name.size() - endingLength) + ending;
}

std::optional<std::uint32_t> parseNumber(const std::string& text,
                                         std::uint32_t largest) {
  // Only digits pass, so signs and spaces that stoull would accept are refused. Ten digits reach
  // at most 9,999,999,999, which fits 64 bits, so stoull cannot throw; the limit is compared
  // before narrowing.
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::uint64_t value = std::stoull(text);
  if (value > largest) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<frameGrid> parseFrameSize(const std::string& text) {
  // The first x splits the text: "16x24" gives 16 and 24. A second x falls into the height, where
  // parseNumber refuses it, as it does an empty side.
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

std::optional<image::Colour> parseColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data() + 1, end, value, 16);
  if (problem != std::errc{} || stop != end) return std::nullopt;
  return image::Colour{image::toSixBits(static_cast<std::uint8_t>(value >> 16)),
                       image::toSixBits(static_cast<std::uint8_t>(value >> 8)),
                       image::toSixBits(static_cast<std::uint8_t>(value))};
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

qub::Outcome convertPictures(const conversionOptions& options) {
  if (qub::Outcome done = checkOptions(options); !done) return done;
  std::vector<output> outputs;
  std::vector<output> sharedFile;
  if (qub::Outcome done =
          options.sharedPalette
              ? prepareOnSharedPalette(options, outputs, sharedFile)
              : prepareOneByOne(options, outputs);
      !done)
    return done;
  // The outputs' folders, read once where a run makes many files in them.
  qub::FolderListing listing;
  if (qub::Outcome done =
          checkInputsKept(options, outputs, sharedFile, listing);
      !done)
    return done;
  if (qub::Outcome done = checkOutputNames(options, outputs, listing); !done)
    return done;
  if (!options.archive) return writeFiles(outputs, listing);
  if (qub::Outcome done = checkWritable(sharedFile); !done) return done;
  if (qub::Outcome done = addToArchive(*options.archive, outputs); !done)
    return done;
  // The user named the shared palette's file: it is written where the name
  // says as well, once the archive holds the palette.
  return writeFiles(sharedFile, listing);
}

qub::Outcome convertPaletteFile(const std::string& input,
                                const std::string& output) {
  if (!image::paletteFormatOf(output))
    return refusal(output, image::unknownPaletteExtension);
  std::vector<namedFile> inputs;
  addPaletteInput(input, std::nullopt, inputs);
  qub::FolderListing listing;
  if (qub::Outcome done =
          checkFilesKept(inputs, {{output, paletteRole}}, listing);
      !done)
    return done;
  qub::Result<image::Palette> palette = tool::readPalette(input);
  if (!palette) return qub::concerning(input, palette.failure());
  qub::Outcome written = image::writePaletteFile(output.c_str(), *palette);
  if (!written) return qub::concerning(output, written.failure());
  return qub::Done{};
}

// The text continues a sentence that begins with the file name and gets its full stop here, so
// callers pass something like "had 1 pixel moved" without one.
void note(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "tavrick: %s %s.\n", file.c_str(), text.c_str());
}

int reportFailure(const qub::Failure& what) {
  std::fputs(errorLine, stdout);
  std::fflush(stdout);
  return tool::reportFailure("tavrick", what);
}

int exitStatusOf(const qub::Outcome& run) {
  return run ? tool::exitDone : reportFailure(run.failure());
}

}  // namespace tavrick
