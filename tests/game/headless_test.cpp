// Headless runs: the key script, the frame file and its checksum, the same
// frames for the same seed and keys, and the program's command line.
#include "headless.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game.h"
#include "kit_support.h"
#include "test_support.h"

namespace {

using present::InputKind;

TEST(KeyScript, ReadsEventsByStep) {
  std::vector<game::ScriptedEvent> events;
  // The script mixes what the parser must skip or trim: a comment line, an empty line, leading
  // spaces, a tab, a carriage return before the newline, and a last line with no newline. Six
  // events remain, and two of them share step 12, so equal steps are accepted and keep their
  // order.
  const qub::Outcome parsed = game::parseKeyScript(
      "# a comment\n\n0 down left\n  12\tup left\r\n12 down space\n"
      "20 focus lost\n30 focus gained\n40 quit",
      events);
  ASSERT_TRUE(parsed) << parsed.message();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].step, 0u);
  EXPECT_EQ(events[0].event.kind, InputKind::keyDown);
  EXPECT_EQ(events[0].event.key, "left");
  EXPECT_EQ(events[1].step, 12u);
  EXPECT_EQ(events[1].event.kind, InputKind::keyUp);
  EXPECT_EQ(events[2].event.key, "space");
  EXPECT_EQ(events[3].event.kind, InputKind::focusLost);
  EXPECT_EQ(events[4].step, 30u);
  EXPECT_EQ(events[4].event.kind, InputKind::focusGained);
  EXPECT_EQ(events[5].step, 40u);
  EXPECT_EQ(events[5].event.kind, InputKind::quit);
}

TEST(KeyScript, RefusesWhatItCannotReadNamingTheLine) {
  const char* const wrongEvent =
      "line 1: expected \"down KEY\", \"up KEY\", \"focus lost\", "
      "\"focus gained\" or \"quit\" after the step";
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"down left", "line 1: expected a step number first"},
      {"-1 down left", "line 1: expected a step number first"},
      {"5x down left", "line 1: expected a step number first"},
      {"1 press left", wrongEvent},
      {"1 down", wrongEvent},
      {"1 quit now", wrongEvent},
      {"1 focus", wrongEvent},
      {"1 focus left", wrongEvent},
      {"1 down left right", "line 1: expected nothing after the key"},
      {"9 down a\n# fine\n3 up a",
       "line 3: step 3 comes before the line above"},
      {"99999999999 down a", "line 1: expected a step number first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<game::ScriptedEvent> events;
    const qub::Outcome parsed = game::parseKeyScript(c.script, events);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.message(), c.error);
  }
}

TEST(FrameFile, IsBinaryPpmOfTheRgbBytes) {
  // Channels run from 0 to 63 and are widened to 0 to 255, not just multiplied by 4: 63 becomes
  // 255, 1 becomes 4, 32 becomes 130 (0x82) and 21 becomes 85 (0x55).
  const std::vector<present::Pixel> frame = {
      present::pixelOf(63, 0, 0), present::pixelOf(0, 63, 1),
      present::pixelOf(0, 0, 32), present::pixelOf(21, 21, 21),
      present::pixelOf(0, 0, 0),  present::pixelOf(63, 63, 63)};
  // The length is given because the pixel bytes contain zeros; without it the string would end at
  // the first one. The header takes 11 bytes, and 3 x 2 pixels of 3 bytes take 18.
  EXPECT_EQ(game::ppmFrame(frame, 3, 2),
            std::string("P6\n3 2\n255\n"
                        "\xFF\x00\x00\x00\xFF\x04\x00\x00\x82"
                        "\x55\x55\x55\x00\x00\x00\xFF\xFF\xFF",
                        11 + 18));
}

TEST(FrameFile, ChecksumIsFnv1aOfTheRgbaBytes) {
  // FNV-1a of no bytes is its offset basis; of R, G, B, A = 0, 0, 0, 255
  // (a black pixel) worked out by hand from the algorithm.
  EXPECT_EQ(game::frameChecksum({}), 2166136261u);
  std::uint32_t h = 2166136261u;
  // The exclusive or comes before the multiplication, which is what tells FNV-1a from FNV-1. The
  // unsigned product wraps modulo 2^32, as the algorithm needs.
  for (unsigned char b : {0, 0, 0, 255}) h = (h ^ b) * 16777619u;
  EXPECT_EQ(game::frameChecksum({present::pixelOf(0, 0, 0)}), h);
  // One step of blue is enough to change the sum: the differing byte gives a different value
  // before a multiplication by an odd number, which maps distinct 32-bit values to distinct ones.
  EXPECT_NE(game::frameChecksum({present::pixelOf(0, 0, 1)}), h);
  // The text keeps its leading zeros, eight lower-case digits in all.
  EXPECT_EQ(game::checksumText(0x0012abcdu), "0012abcd");
}

class HeadlessTest : public tavrick_test::FreshScreen {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a game that has
  // no archive loaded.
  void SetUp() override {
    const qub::Outcome loaded = g.load(GAME_ARCHIVE);
    ASSERT_TRUE(loaded) << loaded.message();
  }

  // Runs on the fixture's own game, so a second call in one test also checks that the earlier run
  // left nothing behind that changes the result. The check is EXPECT because gtest's ASSERT macros
  // need a function returning void; after a failure the caller still gets whatever was written.
  std::string runOnce(const game::HeadlessRun& run) {
    std::ostringstream out;
    const qub::Outcome ran = game::runHeadless(g, run, out);
    EXPECT_TRUE(ran) << ran.message();
    return out.str();
  }

  game::Game g;
};

TEST_F(HeadlessTest, SameSeedAndKeysGiveTheSameFramesOthersDoNot) {
  game::HeadlessRun run;
  run.steps = 300;
  run.game = {3, 8};
  ASSERT_TRUE(game::parseKeyScript("0 down space\n70 down left\n", run.keys));
  const std::string first = runOnce(run);
  // rfind with position 0 can match only at the start, so this tests a prefix; the other rfind
  // checks here work the same way.
  EXPECT_EQ(first.rfind("steps 300 checksum ", 0), 0u) << first;
  EXPECT_EQ(runOnce(run), first);
  game::HeadlessRun otherSeed = run;
  otherSeed.game.seed = 4;
  EXPECT_NE(runOnce(otherSeed), first);
  game::HeadlessRun otherKeys = run;
  // Removes the "down left" at step 70 and keeps the space key, so the two runs get the same input
  // for steps 0 to 69 and differ only after that.
  otherKeys.keys.pop_back();
  EXPECT_NE(runOnce(otherKeys), first);
}

// The frames a benchmark times are frames of play: 2,000 frames with 32
// enemies reach game over in an ordinary game, never in the benchmark's.
TEST_F(HeadlessTest, TheBenchmarkPlaysAndSaysWhatAFrameHolds) {
  std::ostringstream out;
  game::runBenchmark(g, {7, game::maxEnemies}, 2000, out);
  const game::State& s = g.state();
  EXPECT_EQ(s.phase, game::Phase::playing);
  // Lives are unchanged although the report counts ship hits: in the benchmark a hit explodes
  // without costing a life.
  EXPECT_EQ(s.lives, game::startLives);
  EXPECT_GT(s.score, 0u);
  const std::string text = out.str();
  // The 32 is written out here while the run is given game::maxEnemies, so a change to that
  // constant must be made in this text too.
  EXPECT_EQ(text.rfind("frames 2000 of play: 32 enemies of 32 x 32", 0), 0u)
      << text;
  EXPECT_NE(text.find(" ship hits exploding, no life lost\n"),
            std::string::npos)
      << text;
  // The newline in the search text ties the match to the start of a line, and the next search
  // begins from this position so that it cannot match in the lines before it.
  const std::size_t budget = text.find("\nframe budget: ");
  ASSERT_NE(budget, std::string::npos) << text;
  EXPECT_NE(text.find(" % of 16.7 ms (target 0.3 %: ", budget),
            std::string::npos)
      << text;

  // The same player in an ordinary game loses its lives.
  g.start({7, game::maxEnemies});
  // One input state lives through the whole loop: playInput updates it for each step, so keys held
  // from earlier steps carry over. Making it anew inside the loop would lose them.
  present::InputState input;
  for (std::uint32_t step = 0; step < 2000; ++step) {
    game::playInput(input, step);
    g.step(input);
  }
  EXPECT_NE(g.state().phase, game::Phase::playing);
}

TEST_F(HeadlessTest, QuitEndsTheRunAtItsStep) {
  game::HeadlessRun run;
  run.steps = 500;
  ASSERT_TRUE(game::parseKeyScript("120 quit\n", run.keys));
  // The run asks for 500 steps, but the quit at step 120 ends it with steps 0 to 119 done, which
  // makes 120. The space after the number keeps 1200 from matching.
  EXPECT_EQ(runOnce(run).rfind("steps 120 ", 0), 0u);
}

TEST_F(HeadlessTest, WritesTheLastFrameAndEveryKthOne) {
  tavrick_test::ScratchDir dir;
  game::HeadlessRun run;
  // 25 is not a multiple of 10, so the periodic files are those of steps 10 and 20, and the last
  // frame appears only in last.ppm.
  run.steps = 25;
  run.finalFrame = dir.path("last.ppm");
  run.every = 10;
  run.everyDir = dir.root();
  const std::string line = runOnce(run);
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"frame-000010.ppm", "frame-000020.ppm",
                                      "last.ppm"}));
  present::PageConverter converter;
  // The frame is taken from the screen as the run left it, so this must come before anything else
  // draws.
  const std::vector<present::Pixel> frame = game::currentFrame(converter);
  EXPECT_EQ(tavrick_test::readFile(run.finalFrame),
            game::ppmFrame(frame, game::screenWidth, game::screenHeight));
  EXPECT_EQ(line, "steps 25 checksum " +
                      game::checksumText(game::frameChecksum(frame)) + "\n");
  // Guards against the periodic file and the last one being written from the same frame, which the
  // list of names would not show.
  EXPECT_NE(tavrick_test::readFile(dir.path("frame-000010.ppm")),
            tavrick_test::readFile(run.finalFrame));
}

// The system's reason for not making a file in `folder`, as the C library
// gives it (a file taken for a folder is ENOTDIR on POSIX, ENOENT on
// Windows).
std::string reasonForNoFileIn(const std::string& folder) {
  // errno is cleared first so that a value left by an earlier call cannot pass for the reason of
  // this fopen.
  errno = 0;
  std::FILE* made = std::fopen((folder + "/probe").c_str(), "wb");
  if (made != nullptr) {
    std::fclose(made);
    return "made a file";
  }
  return std::strerror(errno);
}

TEST(GameProgram, AFolderThatCannotTakeTheFramesGivesTheSystemsReason) {
  tavrick_test::ScratchDir dir;
  tavrick_test::writeFile(dir.path("file"), "not a folder");
  for (const char* option : {"--every", "--png-every"}) {
#ifndef GAME_PNG
    // A build without GAME_PNG skips the PNG option, and the checks below run for --every alone.
    if (std::string(option) == "--png-every") continue;
#endif
    for (const std::string& folder : {dir.path("missing"), dir.path("file")}) {
      SCOPED_TRACE(std::string(option) + " " + folder);
      // The expected reason comes from a real attempt in the same folder, so the test holds no
      // fixed wording of the system's messages. It must be an error: a probe that succeeded would
      // leave nothing to compare with.
      const std::string reason = reasonForNoFileIn(folder);
      ASSERT_NE(reason, "made a file");
      const tavrick_test::RunResult result =
          tavrick_test::run({GAME_BIN, "--headless", "--frames", "20", option,
                             "10", folder, "--archive", GAME_ARCHIVE},
                            dir.root());
      // Status 1 is for a run that fails on its files; a command line the program refuses gives 2.
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "tavrick-game: cannot write in " + folder + ": " +
                                reason + "\n");
      EXPECT_EQ(result.out, "");
    }
  }
  // Checks the helper itself on the missing folder, since the comparisons above are worth only as
  // much as the reason it returns.
  EXPECT_EQ(reasonForNoFileIn(dir.path("missing")), std::strerror(ENOENT));
}

TEST_F(HeadlessTest, AFrameThatCannotBeWrittenIsReported) {
  game::HeadlessRun run;
  run.steps = 2;
  run.finalFrame = "/nonexistent-dir/last.ppm";
  std::ostringstream out;
  const qub::Outcome ran = game::runHeadless(g, run, out);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.message().rfind("cannot write /nonexistent-dir/last.ppm: ", 0),
            0u)
      << ran.message();
  // When the frame cannot be written the steps and checksum line is left out as well, so a reader
  // of the output does not take the run for a finished one.
  EXPECT_EQ(out.str(), "");
}

TEST_F(HeadlessTest, TheProgramGivesTheFramesOfTheSameRunInProcess) {
  tavrick_test::ScratchDir dir;
  tavrick_test::writeFile(dir.path("keys"), "0 down space\n30 down right\n");
  const tavrick_test::RunResult result =
      tavrick_test::run({GAME_BIN, "--headless", "--frames", "150", "--seed",
                         "6", "--enemies", "10", "--keys", dir.path("keys"),
                         "--out", dir.path("f.ppm"), "--archive", GAME_ARCHIVE},
                        dir.root());
  EXPECT_EQ(result.status, 0) << result.err;
  game::HeadlessRun run;
  run.steps = 150;
  run.game = {6, 10};
  ASSERT_TRUE(game::parseKeyScript("0 down space\n30 down right\n", run.keys));
  // The in-process run must come before currentFrame is called below, because it draws the frame
  // that is then compared with the program's file.
  EXPECT_EQ(result.out, runOnce(run));
  present::PageConverter converter;
  EXPECT_EQ(tavrick_test::readFile(dir.path("f.ppm")),
            game::ppmFrame(game::currentFrame(converter), game::screenWidth,
                           game::screenHeight));
}

TEST(GameProgram, RefusesBadCommandLinesNamingTheWordAndWhatItNeeds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string hint = " (try 'tavrick-game --help')\n";
  // Status 2 marks a fault in the command line itself; status 1 marks a well-formed one whose
  // archive or key file cannot be opened. For "--bogus=3" the message names the option without its
  // value, and "--s" is refused because three options begin that way.
  const Case cases[] = {
      {{"--headless"}, 2, "--headless needs --frames N"},
      {{"--frames", "x"}, 2, "--frames needs a number above 0, not 'x'"},
      {{"--frames", "0"}, 2, "--frames needs a number above 0, not '0'"},
      {{"--frames"}, 2, "--frames needs a value"},
      {{"--seed", "-1"},
       2,
       "--seed needs a whole number from 0 to 4294967295, not '-1'"},
      {{"--enemies", "33"},
       2,
       "--enemies needs a number from 1 to 32, not '33'"},
      {{"--display", "400x240"},
       2,
       "--display needs WxH within 320x240, not '400x240'"},
      {{"--every", "0", "d"},
       2,
       "--every needs a count above 0 and a folder, not '0'"},
      {{"--png-every", "0", "d"},
       2,
       "--png-every needs a count above 0 and a folder, not '0'"},
      {{"--every", "5"}, 2, "--every needs a folder after its count"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--bogus=3"}, 2, "unknown option --bogus"},
      {{"-x"}, 2, "unknown option -x"},
      {{"--s", "1"}, 2, "option --s is ambiguous (--seed, --square, --scale)"},
      {{"extra"}, 2, "unexpected extra"},
      {{"--headless", "--frames", "1", "--archive", "/nonexistent.qar"},
       1,
       "cannot open the game's archive /nonexistent.qar"},
      {{"--headless", "--frames", "1", "--keys", "/nonexistent-keys"},
       1,
       "cannot read /nonexistent-keys"},
  };
  tavrick_test::ScratchDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> argv = {GAME_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The key-file case needs a working archive, or the archive might be the first thing to fail.
    // Indexing args[3] relies on each status 1 case having at least four words with any
    // "--archive" in that place; the status test comes first and shields the shorter lists.
    if (c.status == 1 && c.args[3] != "--archive") {
      argv.push_back("--archive");
      argv.push_back(GAME_ARCHIVE);
    }
    SCOPED_TRACE(c.args[0]);
    const tavrick_test::RunResult result = tavrick_test::run(argv, dir.root());
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // One line: the problem and the hint, never the whole help.
    if (c.status == 2) {
      // The search above accepts the text anywhere in the error output; this one requires the
      // whole output to match, so an extra line fails.
      EXPECT_EQ(result.err, "tavrick-game: " + std::string(c.says) + hint);
    }
  }
  const tavrick_test::RunResult help =
      tavrick_test::run({GAME_BIN, "--help"}, dir.root());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tavrick-game", 0), 0u);
}

}  // namespace

#ifdef GAME_PNG
#include <png.h>

namespace {

// The RGB bytes of a PNG file, through libpng's simplified reader.
std::string pngRgb(const std::string& path, int& width, int& height) {
  png_image image{};
  // libpng's simplified reader needs a zeroed structure with the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format must be set after the header is read, which fills in the file's own, and before
  // PNG_IMAGE_SIZE, which computes the buffer from it: three bytes a pixel here.
  image.format = PNG_FORMAT_RGB;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  // A row stride of 0 means rows packed without gaps, the same layout as the pixel part of a
  // binary PPM.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

TEST(GameProgram, PngFramesHoldThePixelsOfThePpmFrames) {
  tavrick_test::ScratchDir dir;
  const std::string ppm = dir.path("ppm"), png = dir.path("png");
  // Both folders are made first, since the program reports a missing folder as an error and does
  // not create it.
  ASSERT_EQ(mkdir(ppm.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(png.c_str(), 0700), 0);
  for (const auto& [option, into] :
       {std::pair{"--every", ppm}, std::pair{"--png-every", png}}) {
    // The two runs share seed and length and differ in the output option, so their frames should
    // be the same. With 150 frames and every 70th written, the files are those of steps 70 and
    // 140.
    const tavrick_test::RunResult result =
        tavrick_test::run({GAME_BIN, "--headless", "--frames", "150", "--seed",
                           "2", option, "70", into, "--archive", GAME_ARCHIVE},
                          dir.root());
    ASSERT_EQ(result.status, 0) << result.err;
  }
  for (const char* frame : {"frame-000070", "frame-000140"}) {
    SCOPED_TRACE(frame);
    // A PNG that cannot be read leaves these at 0 and gives empty pixels. Empty pixels would pass
    // the comparison below, so it is the size checks that catch the failure.
    int width = 0, height = 0;
    const std::string rgb = pngRgb(png + "/" + frame + ".png", width, height);
    EXPECT_EQ(width, game::screenWidth);
    EXPECT_EQ(height, game::screenHeight);
    const std::string ppmBytes =
        tavrick_test::readFile(ppm + "/" + frame + ".ppm");
    // The PPM is larger by its header, and this also keeps the subtraction below from wrapping
    // around.
    ASSERT_GT(ppmBytes.size(), rgb.size());
    // Comparing the tail of the PPM skips its header without parsing it. With EXPECT_TRUE a
    // mismatch does not print both images' bytes.
    EXPECT_TRUE(rgb == ppmBytes.substr(ppmBytes.size() - rgb.size()));
  }
}

}  // namespace
#endif
