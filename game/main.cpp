// tavrick-game: the game in a window, or headless for scripts and tests.
#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "exit_status.h"
#include "fileio.h"
#include "game.h"
#include "headless.h"
#include "option_table.h"
#include "window.h"

#ifdef TAVRICK_GAME_PNG
#include <tavrick/pagepng.h>
#endif

namespace {

// The name its messages start with.
constexpr const char* program = "tavrick-game";

// Only the head of the help; printHelp adds the options from the table, so they need no mention
// here.
constexpr const char* usageHead =
    "Usage: tavrick-game [OPTIONS]\n"
    "Plays the game in a window: arrows move, space fires, Escape quits,\n"
    "F11 or Alt+Enter toggles full screen; the game pauses while the window\n"
    "does not have the keyboard's focus.\n";

// What the command line asked for: takeOption fills it in and main passes it on to the mode
// chosen. An empty string or a zero count means the option was not given, which is why takeOption
// refuses 0 for --frames, --every and --bench.
struct Arguments {
  std::string archive;
  game::Options game;
  bool headless = false;
  std::uint32_t frames = 0;
  std::string keys;
  std::string out;
  // This count, the folder and the PNG flag are set together by --every or --png-every; the last
  // of these options given wins.
  std::uint32_t every = 0;
  std::string everyDir;
  bool png = false;
  std::uint32_t bench = 0;
  game::WindowOptions window;
};

// Reads a whole number and demands that it fills the text: "12x" and an empty text are refused.
// With "12x" `value` has already become 12, so a caller must not use it after false.
template <class Number>
bool number(std::string_view text, Number& value) {
  const auto [end, failure] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return failure == std::errc{} && end == text.data() + text.size();
}

// Splits at the first 'x': "320x200" gives 320 and 200, while "320x200x2" fails because "200x2" is
// not a number. The size must be above zero and within the game's screen. The fields may already
// be changed when this returns false.
bool displaySize(std::string_view text, game::WindowOptions& window) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  return number(text.substr(0, x), window.displayWidth) &&
         number(text.substr(x + 1), window.displayHeight) &&
         window.displayWidth > 0 && window.displayHeight > 0 &&
         window.displayWidth <= game::screenWidth &&
         window.displayHeight <= game::screenHeight;
}

// The problem and the one-line hint; the whole text is for --help.
int usageError(const qub::Failure& problem) {
  // The result is the exit status, so parse can return it directly.
  return tool::reportUsageError(program, problem);
}

int usageError(std::string problem) {
  return usageError(tool::usageProblem(std::move(problem)));
}

// "OPTION needs WHAT, not 'VALUE'": what a wrong value should have been.
qub::Failure needs(const char* option, const char* what,
                   std::string_view value) {
  return tool::usageProblem(std::string(option) + " needs " + what + ", not '" +
                            std::string(value) + "'");
}

// Done for a good value, else the problem.
qub::Outcome taken(bool good, qub::Failure problem) {
  // Callers build the problem's text before the call, even for a good value, so it must not depend
  // on the check having failed.
  if (good) return qub::Done{};
  return problem;
}

// parse receives these ids in the same int as letters such as 'h' and the shared help and version
// ids, so they must differ from all of those. The order here need not follow the table, since each
// entry names its id.
enum OptionId {
  optArchive = tool::firstToolOption,
  optSeed,
  optEnemies,
  optHeadless,
  optFrames,
  optKeys,
  optOut,
  optEvery,
  optPngEvery,
  optBench,
  optDisplay,
  optSquare,
  optScale,
  optRate,
  optNoVsync,
  optLockstep,
  optGenerate
};

// The one table of the options: parsing, --help, the manual page's OPTIONS
// and the completion come from it.
constexpr tool::OptionEntry optionTable[] = {
    {"archive", 0, required_argument, "FILE",
     "the game's art (default: game.qar beside the program,\n"
     "else ../share/games/tavrick/game.qar from there)",
     optArchive, tool::Completes::archive},
    {"seed", 0, required_argument, "N",
     "the enemies' random numbers (default 1)", optSeed},
    {"enemies", 0, required_argument, "N",
     "enemies on the screen, 1 to 32 (default 6)", optEnemies},
    {"headless", 0, no_argument, nullptr,
     "no window: run --frames steps and print a checksum", optHeadless},
    {"frames", 0, required_argument, "N",
     "steps to run headless; in a window, steps after which\n"
     "the picture stays until Escape",
     optFrames},
    {"lockstep", 0, no_argument, nullptr,
     "in a window, one step per frame (the headless frames)", optLockstep},
    {"keys", 0, required_argument, "FILE",
     "key events by step for a headless run: lines\n"
     "\"STEP down KEY\", \"STEP up KEY\", \"STEP focus lost\",\n"
     "\"STEP focus gained\" or \"STEP quit\"",
     optKeys, tool::Completes::anyFile},
    {"out", 0, required_argument, "FILE", "write the last frame as binary PPM",
     optOut, tool::Completes::anyFile},
    {"every", 0, required_argument, "K DIR",
     "write every K-th frame as DIR/frame-NNNNNN.ppm", optEvery},
    {"png-every", 0, required_argument, "K DIR",
     "the same as PNG (where built with libpng)", optPngEvery},
    {"bench", 0, required_argument, "N",
     "play N frames as fast as possible (an endless game:\n"
     "hits cost no life) and print the rate and the share\n"
     "of a 60 Hz frame",
     optBench},
    {"display", 0, required_argument, "WxH",
     "the part of the screen shown (default 320x240)", optDisplay},
    {"square", 0, no_argument, nullptr,
     "square pixels instead of the monitor's 4:3 shape", optSquare},
    {"scale", 0, required_argument, "N",
     "the window's starting scale (default 2)", optScale},
    {"rate", 0, required_argument, "HZ",
     "frames a second when the display has no vsync (70)", optRate},
    {"no-vsync", 0, no_argument, nullptr,
     "pace frames by the clock, not the display", optNoVsync},
    tool::helpEntry,
    tool::versionEntry,
    tool::generateEntry(optGenerate),
};

// The column at which --help's option texts start.
constexpr int helpColumn = 21;

// The same table drives parsing, so an option added there appears here without further work.
void printHelp() {
  std::cout << usageHead << tool::optionHelp(optionTable, helpColumn);
}

// Takes one option; a usage problem when its value is not good.
qub::Outcome takeOption(int id, const char* value, char** argv,
                        Arguments& args) {
  // Options without a value arrive with a null pointer, from which a string_view must not be made.
  const std::string_view v = value != nullptr ? value : "";
  switch (id) {
    case optArchive:
      args.archive = v;
      return qub::Done{};
    case optSeed:
      // The number goes straight into `args`; a failure ends the program through parse, so a
      // half-accepted value is not used.
      return taken(number(v, args.game.seed),
                   needs("--seed", "a whole number from 0 to 4294967295", v));
    case optEnemies:
      // The range is tested only once the number was read. "-3" is a valid int and is refused by
      // the lower bound.
      return taken(number(v, args.game.enemies) && args.game.enemies >= 1 &&
                       args.game.enemies <= game::maxEnemies,
                   needs("--enemies", "a number from 1 to 32", v));
    case optHeadless:
      args.headless = true;
      return qub::Done{};
    case optFrames:
      return taken(number(v, args.frames) && args.frames > 0,
                   needs("--frames", "a number above 0", v));
    case optKeys:
      args.keys = v;
      return qub::Done{};
    case optOut:
      args.out = v;
      return qub::Done{};
    case optEvery:
    // These two options take two words, but getopt knows only about the first. In "--every 10
    // shots" it delivers "10" in optarg, and the folder is the next word it has not looked at yet.
    case optPngEvery: {
      const char* option = id == optPngEvery ? "--png-every" : "--every";
      if (!number(v, args.every) || args.every == 0)
        return needs(option, "a count above 0 and a folder", v);
      // argv ends with a null pointer, so null means that the count was the last word.
      if (argv[optind] == nullptr)
        return tool::usageProblem(std::string(option) +
                                  " needs a folder after its count");
      // Moving optind on makes getopt skip the folder; otherwise it would stop there, and parse
      // would report an unexpected word.
      args.everyDir = argv[optind++];
      args.png = id == optPngEvery;
#ifndef TAVRICK_GAME_PNG
      // The option stays in the table in every build, so it is recognised here and refused with
      // its reason.
      if (args.png)
        return tool::usageProblem(
            "--png-every needs a build with libpng; use --every");
#endif
      return qub::Done{};
    }
    case optBench:
      // Zero is refused because main takes it to mean that no benchmark was asked for.
      return taken(number(v, args.bench) && args.bench > 0,
                   needs("--bench", "a number above 0", v));
    case optDisplay:
      return taken(displaySize(v, args.window),
                   needs("--display", "WxH within 320x240", v));
    case optSquare:
      args.window.squarePixels = true;
      return qub::Done{};
    case optScale:
      return taken(number(v, args.window.scale) && args.window.scale >= 1,
                   needs("--scale", "a number above 0", v));
    case optRate:
      return taken(number(v, args.window.rate) && args.window.rate >= 1,
                   needs("--rate", "a number above 0", v));
    case optNoVsync:
      args.window.vsync = false;
      return qub::Done{};
    case optLockstep:
      args.window.lockstep = true;
      return qub::Done{};
    // Help, version and generate do not get here, because parse deals with them first.
    default:
      return tool::usageProblem("unknown option");
  }
}

// What getopt could not take: the word as the user wrote it, and why.
std::string notUnderstood(const option* options, int id, const char* word) {
  std::string text = word != nullptr ? word : "";
  // Drops an attached value, so "--foo=bar" is reported as "--foo".
  text = text.substr(0, text.find('='));
  if (id == ':') return text + " needs a value";
  // For a short option getopt leaves the letter in optopt, which names the culprit even inside a
  // group such as "-xy", where the word alone would not.
  if (text.rfind("--", 0) != 0)
    return "unknown option " +
           (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : text);
  // Collects the long names that begin with what was typed. getopt accepts an abbreviation only
  // when it is clear, so "--s" fails and is answered with a list that includes --seed, --square
  // and --scale.
  std::string matches;
  for (const option* o = options; o->name != nullptr; ++o)
    if (std::string_view(o->name).rfind(text.substr(2), 0) == 0)
      matches += std::string(matches.empty() ? "" : ", ") + "--" + o->name;
  // Names are joined with ", ", so a comma shows that at least two matched.
  if (matches.find(',') != std::string::npos)
    return "option " + text + " is ambiguous (" + matches + ")";
  return "unknown option " + text;
}

// What parse gives when the game is to run; otherwise the exit status.
constexpr int keepRunning = -1;

// keepRunning; tool::exitDone when help, the version or a generated file was
// printed; tool::exitUsage for a usage error, reported.
int parse(int argc, char** argv, Arguments& args) {
  // Static, so the array that getopt_long and notUnderstood read through `options` stays in place
  // for the program's life.
  static const std::vector<option> table = tool::getoptOptions(optionTable);
  const option* options = table.data();
  // Silences getopt's own messages; notUnderstood words them instead.
  opterr = 0;
  // "+": no reordering, so --every can take the word after its value; ":":
  // a missing value is told from an unknown option.
  int id;
  const std::string letters = "+" + tool::getoptLetters(optionTable);
  // Ends at the last option or, because of the "+", at the first word that is not one.
  while ((id = getopt_long(argc, argv, letters.c_str(), options, nullptr)) !=
         -1) {
    // Acts at once: options after it are not looked at, while a mistake before it has already been
    // reported.
    if (id == 'h' || id == tool::helpOption) {
      printHelp();
      return tool::exitDone;
    }
    if (id == tool::versionOption) {
      tool::printVersion("tavrick-game");
      return tool::exitDone;
    }
    if (id == optGenerate) {
      tool::CompletionShape shape;
      shape.tool = "tavrick-game";
      shape.operands = tool::Completes::nothing;
      // A false result is taken to mean that the value names nothing that can be generated, hence
      // the usage error.
      if (tool::generate(optarg, optionTable, shape)) return tool::exitDone;
      return usageError(needs("--generate", "man or bash", optarg));
    }
    // getopt has already stepped past the word it refused, so that word is the one before optind.
    if (id == '?' || id == ':')
      return usageError(notUnderstood(options, id, argv[optind - 1]));
    if (qub::Outcome took = takeOption(id, optarg, argv, args); !took)
      return usageError(took.failure());
  }
  // The program takes no operands, so the first word left over is an error.
  if (optind < argc)
    return usageError(std::string("unexpected ") + argv[optind]);
  // Tested after the loop, so --headless and --frames may come in either order.
  if (args.headless && args.frames == 0)
    return usageError("--headless needs --frames N");
  return keepRunning;
}

#ifdef TAVRICK_GAME_PNG
// The visible page as an RGB PNG through the registers.
qub::Outcome writeVisiblePng(const std::string& path) {
  // Reads the current screen at the moment of the call, so it shows the step just finished when
  // runHeadless calls it through HeadlessRun::png.
  const modex::Screen& screen = modex::currentScreen();
  const image::PageRegion region{0, 0, game::screenWidth, game::screenHeight,
                                 screen.visiblePage()};
  const qub::Status status = image::writePagePng(path.c_str(), screen, region,
                                                 image::PngLayout::rgb, 1);
  if (status == qub::Status::done) return qub::Done{};
  return qub::Failure{status, "", path};
}
#endif

// The folder of the running program: /proc/self/exe where there is one (a
// program started through a link or by PATH), else its argv[0].
std::filesystem::path programFolder(const char* argv0) {
  std::error_code failure;
  // The error_code form returns instead of throwing where the link does not exist, which leads to
  // the fallback below.
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", failure);
  if (!failure && self.is_absolute()) return self.parent_path();
  // A bare "tavrick-game" has no folder part and gives an empty path, so the archive is then
  // looked for from the current directory.
  return std::filesystem::path(argv0).parent_path();
}

// game.qar beside the program (a build folder), else where an installation
// puts the art: ../share/games/tavrick from the program's folder.
std::string defaultArchive(const char* argv0) {
  const std::filesystem::path folder = programFolder(argv0);
  const std::filesystem::path beside = folder / "game.qar";
  std::error_code failure;
  // An error while looking counts as not found, so the search goes on.
  if (std::filesystem::exists(beside, failure)) return beside.string();
  const std::filesystem::path installed =
      folder / ".." / "share" / "games" / "tavrick" / "game.qar";
  if (std::filesystem::exists(installed, failure))
    return installed.lexically_normal().string();
  // With neither file there, the path beside the program is returned all the same, and main
  // reports the failure when load() refuses it.
  return beside.string();
}

// Turns the arguments into a HeadlessRun and the outcome into an exit status. The key script is
// read and parsed before the run, so a bad one stops the program before any step.
int runHeadless(game::Game& g, const Arguments& args) {
  game::HeadlessRun run;
  run.steps = args.frames;
  run.game = args.game;
  run.finalFrame = args.out;
  run.every = args.every;
  run.everyDir = args.everyDir;
#ifdef TAVRICK_GAME_PNG
  // Left empty otherwise, which makes the numbered frames PPM files.
  if (args.png) run.png = writeVisiblePng;
#endif
  if (!args.keys.empty()) {
    const qub::LoadedFile script = qub::loadWholeFile(args.keys.c_str());
    if (script.data == nullptr)
      return tool::reportFailure(
          program,
          qub::Failure{qub::Status::refused, "cannot read " + args.keys});
    // A view into the loaded file, valid only inside this block; the events keep their own copies
    // of the key names.
    const std::string_view text(
        reinterpret_cast<const char*>(script.data.get()), script.size);
    // The parser knows only line numbers, so the file's name is added here.
    if (qub::Outcome parsed = game::parseKeyScript(text, run.keys); !parsed)
      return tool::reportFailure(program,
                                 qub::concerning(args.keys, parsed.failure()));
  }
  if (qub::Outcome ran = game::runHeadless(g, run, std::cout); !ran)
    return tool::reportFailure(program, ran.failure());
  return tool::exitDone;
}

}  // namespace

// Parses first, so help and usage errors need no archive, then loads the art, which all three
// modes need, and picks the mode: --bench goes before --headless, and the window is what remains.
int main(int argc, char** argv) {
  // Comes before parse, which may already print the help or a generated file.
  tool::writeConsoleAsBinary();
  Arguments args;
  const int parsed = parse(argc, argv, args);
  if (parsed != keepRunning) return parsed;
  // The search is made only when --archive was not given; a path from the user is taken as it is.
  if (args.archive.empty()) args.archive = defaultArchive(argv[0]);
  game::Game g;
  if (qub::Outcome loaded = g.load(args.archive); !loaded)
    return tool::reportFailure(program, loaded.failure());
  if (args.bench > 0) {
    game::runBenchmark(g, args.game, args.bench, std::cout);
    return tool::exitDone;
  }
  if (args.headless) return runHeadless(g, args);
  // --frames serves both modes, so it is kept in Arguments and handed to the window only here.
  args.window.frames = args.frames;
  return game::runWindow(g, args.game, args.window);
}
