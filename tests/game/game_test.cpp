// The game's step: its random numbers, the frame it shows against an
// independent model of its state, and hits at the step the pixels meet.
#include "game.h"

#include <gtest/gtest.h>
#include <tavrick/modex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "frame_model.h"
#include "headless.h"
#include "kit_support.h"
#include "rng.h"
#include "test_support.h"

namespace {

using game_test::FrameModel;
using game_test::Pictures;

// The first number for seed 1 can be checked by hand with shifts 13, 17 and 5: 1 ^ (1 << 13) is
// 8193, 8193 >> 17 is 0 and changes nothing, and 8193 ^ (8193 << 5) is 270369.
TEST(Rng, IsMarsagliasXorshift32) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::uint32_t> numbers;
  };
  // Xorshift maps 0 to 0 for ever, so seed 0 needs a substitute state. The last two rows must give
  // the same number, which ties the substitute to zeroSeedState.
  const Case cases[] = {
      {1, {270369u, 67634689u, 2647435461u, 307599695u, 2398689233u}},
      {0, {1359758873u}},  // 0 starts from 0x9E3779B9
      {game::Rng::zeroSeedState, {1359758873u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    game::Rng rng(c.seed);
    for (std::uint32_t expected : c.numbers) EXPECT_EQ(rng.next(), expected);
  }
}

// The range has 33 values, so 10000 draws leave practically no chance of missing an end, and the
// fixed seed makes each run draw the same numbers.
TEST(Rng, BetweenStaysInItsRangeAndReachesBothEnds) {
  game::Rng rng(12345);
  bool low = false, high = false;
  for (int i = 0; i < 10000; ++i) {
    const int v = rng.between(-16, 16);
    ASSERT_GE(v, -16);
    ASSERT_LE(v, 16);
    low |= v == -16;
    high |= v == 16;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

// GoogleTest builds a new fixture for each test, but the cases inside one test share `g`. A case
// therefore has to start the game again before it sets up its own state.
class GameTest : public tavrick_test::FreshScreen {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test steps a game whose archive
    // did not load.
    const qub::Outcome loaded = g.load(GAME_ARCHIVE);
    ASSERT_TRUE(loaded) << loaded.message();
  }

  // Steps through the fade in, with no keys.
  void playFromStart(const game::Options& options) {
    // The loop stops after the step that leaves the fade in, so callers get the game at the very
    // start of play and can then overwrite its state.
    g.start(options);
    present::InputState none;
    while (g.state().phase == game::Phase::fadeIn) g.step(none);
  }

  game::Game g;
};

// The frame shown equals the model of the state, pixel by pixel, in the
// colours the registers hold.
void expectFrameOfState(const game::Game& g, Pictures& art) {
  // The model comes from the state and the sprites, the frame from the screen itself. They are
  // compared as final colours, so a wrong index and a wrong register both show, while two indexes
  // with equal registers count as the same.
  const FrameModel model = FrameModel::of(g, art);
  present::PageConverter converter;
  const std::vector<present::Pixel> frame = game::currentFrame(converter);
  const unsigned char* registers = modex::currentScreen().registers();
  int wrong = 0;
  for (int y = 0; y < game::screenHeight; ++y)
    for (int x = 0; x < game::screenWidth; ++x) {
      const unsigned char c = model.at(x, y);
      // A colour takes three registers in a row: colour 5 is read from registers 15, 16 and 17.
      const present::Pixel expected = present::pixelOf(
          registers[3 * c], registers[3 * c + 1], registers[3 * c + 2]);
      // The && runs ++wrong only for a pixel that differs, so every difference is counted but only
      // the first three are reported.
      if (frame[static_cast<std::size_t>(y) * game::screenWidth + x] !=
              expected &&
          ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << " should be colour "
                      << int(c);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GameTest, EveryFrameShowsTheStateOverTheBackground) {
  struct Case {
    std::uint32_t seed;
    int enemies;
    int steps;
    // Each line gives a step, a direction and a key: "64 down up" presses the up arrow at step 64
    // and "90 up up" lets it go at step 90.
    const char* keys;  // a key script
  };
  const Case cases[] = {
      {1, 6, 1, ""},  // the first frame, registers still nearly black
      {3, 6, 200, "0 down space\n0 down left\n40 up left\n100 down right\n"},
      {7, 32, 400, "0 down space\n64 down up\n90 up up\n200 down right\n"},
      {11, 12, 900, "0 down space\n100 down left\n300 up left\n"},
  };
  Pictures art(GAME_ARCHIVE);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "seed " << c.seed << ", " << c.steps << " steps");
    std::vector<game::ScriptedEvent> script;
    const qub::Outcome parsed = game::parseKeyScript(c.keys, script);
    ASSERT_TRUE(parsed) << parsed.message();
    g.start({c.seed, c.enemies});
    // One input lives through the whole run, so a key stays held from its down event until its up
    // event.
    present::InputState input;
    std::size_t next = 0;
    bool sawDying = false;
    for (int step = 0; step < c.steps; ++step) {
      // All events due by this step go in before the game steps, such as the two at step 0 in the
      // second case. `next` only moves forward, so the script has to be in step order.
      while (next < script.size() &&
             script[next].step <= static_cast<std::uint32_t>(step))
        input.apply(script[next++].event);
      g.step(input);
      // A dying enemy is seen only for a while, so the flag gathers over all steps instead of
      // being read at the end.
      for (const game::Enemy& e : g.state().enemies) sawDying |= e.dying > 0;
      // Every step's frame over the last ones, so leftovers of a repair show.
      if (step % 37 == 0 || step == c.steps - 1) expectFrameOfState(g, art);
      // Later frames build on this one, so the run stops at the first bad frame rather than
      // repeating its failures.
      if (HasFailure()) return;
    }
    // Only the runs of 400 and 900 steps must show a hit, which proves that the zoomed, dying
    // enemies were on some of their steps. The shorter runs may end without one.
    if (c.steps > 300) {
      EXPECT_TRUE(sawDying) << "no enemy was hit in the run";
    }
  }
}

TEST_F(GameTest, FadesInFromBlackThenShowsThePalette) {
  g.start({1, 6});
  const unsigned char* registers = modex::currentScreen().registers();
  // Reads through the pointer taken after start, so each call sees the registers as they are at
  // that moment.
  const auto brightest = [&] {
    return *std::max_element(registers, registers + modex::registerBytes);
  };
  EXPECT_EQ(brightest(), 0);
  present::InputState none;
  int previous = 0;
  for (int i = 0; i < game::fadeSteps; ++i) {
    g.step(none);
    // Equal is allowed because registers hold whole numbers, and a small step of the fade may not
    // change the brightest one.
    EXPECT_GE(brightest(), previous);
    previous = brightest();
  }
  EXPECT_EQ(g.state().phase, game::Phase::playing);
  g.step(none);
  // Outside the cycling colours the registers now hold the palette.
  EXPECT_EQ(
      0, std::memcmp(registers, g.palette().paletteData, 3 * game::cycleStart));
  // The cycling colours hold the palette as turned so far, at their own
  // registers.
  EXPECT_EQ(0, std::memcmp(registers + 3 * game::cycleStart,
                           g.palette().paletteData + 3 * game::cycleStart,
                           3 * game::cycleCount));
}

TEST_F(GameTest, CyclingColoursTurnOnePlaceEveryFewSteps) {
  playFromStart({1, 6});
  present::InputState none;
  const unsigned char* registers = modex::currentScreen().registers();
  // A copy is needed because the registers change in place. It holds eight colours and the check
  // below indexes it up to cycleCount - 1, so cycleCount must not be more than 8.
  std::vector<unsigned char> before(registers + 3 * game::cycleStart,
                                    registers + 3 * (game::cycleStart + 8));
  // A turn comes once in cycleEvery steps, so this many steps hold exactly one turn wherever in
  // the period they begin.
  for (int i = 0; i < game::cycleEvery; ++i) g.step(none);
  // Turned up by one: entry k shows what entry k + 1 showed.
  for (int k = 0; k < game::cycleCount; ++k)
    for (int rgb = 0; rgb < 3; ++rgb)
      EXPECT_EQ(registers[3 * (game::cycleStart + k) + rgb],
                before[3 * ((k + 1) % game::cycleCount) + rgb]);
  // Were all the cycling colours alike, the comparison above would pass without any turn. This
  // makes sure that something did change.
  EXPECT_NE(0, std::memcmp(registers + 3 * game::cycleStart, before.data(),
                           before.size()));
}

// True when a solid pixel of `a` at (ax, ay) lies on one of `b` at (bx, by),
// found pixel by pixel.
bool pixelsMeet(icon& a, int ax, int ay, icon& b, int bx, int by) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      // (u, v) is the same screen point seen from `b`: with `a` at x 114 and `b` at x 100, column
      // 0 of `a` falls on column 14 of `b`.
      const int u = ax + x - bx, v = ay + y - by;
      // Points outside `b` are dropped before getPixel is asked for them.
      if (u < 0 || v < 0 || u >= b.width || v >= b.height) continue;
      if (a.getPixel(x, y) != 0 && b.getPixel(u, v) != 0) return true;
    }
  return false;
}

// One still enemy of `kind` at (ex, ey), the player far below.
void onlyOneStillEnemy(game::State& s, int kind, int ex, int ey) {
  s.enemyCount = 1;
  // Clearing the slot first removes what the former enemy left there, such as its movement or a
  // dying count, so the new one stands still and whole.
  s.enemies[0] = {};
  // Positions are kept in sixteenths of a pixel: x 100 is stored as 1600.
  s.enemies[0].x16 = ex << 4;
  s.enemies[0].y16 = ey << 4;
  s.enemies[0].kind = static_cast<std::uint8_t>(kind);
  s.enemies[0].alive = true;
}

TEST_F(GameTest, AShotHitsAtTheStepItsPixelsFirstMeetTheEnemys) {
  struct Case {
    int kind;
    int shotX;  // the enemy stands at (100, 40), 32 x 32
  };
  // Columns through the middle, and near the edges of the box where the
  // round or diamond outline leaves only a few solid pixels, or none.
  const Case cases[] = {{0, 114}, {0, 99},  {0, 101}, {0, 128},
                        {0, 131}, {1, 114}, {1, 100}, {1, 104},
                        {1, 127}, {1, 131}, {0, 96},  {1, 96}};
  Pictures art(GAME_ARCHIVE);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.kind << ", shot at x " << c.shotX);
    playFromStart({5, 1});
    // A reference to the live state: writes set the scene, and later reads see what each step did.
    game::State& s = g.state();
    onlyOneStillEnemy(s, c.kind, 100, 40);
    s.shots = {};
    s.shots[0] = {static_cast<std::int16_t>(c.shotX), 120, true};
    // Far longer than the 30 steps run below, so the only shot in flight is the one placed by
    // hand.
    s.shotCooldown = 1000;  // no shots of the game's own
    const std::uint32_t score = s.score;
    icon& enemy = c.kind == 0 ? art.enemyA : art.enemyB;
    // Stays -1 when the pixels never meet, and then the game must not report a hit either, even
    // where the two boxes overlap.
    int expected = -1;
    // The shot rises 5 rows before each test, so step 0 tests y 115. Step 9 tests y 70, the first
    // with the shot's top inside the enemy's rows 40 to 71. The last position tried is y 20, at
    // step 19, well within the 30 steps the game gets.
    for (int step = 0, y = 120; y - 5 >= 16; ++step) {
      y -= 5;
      if (pixelsMeet(art.shot, c.shotX, y, enemy, 100, 40)) {
        expected = step;
        break;
      }
    }
    present::InputState none;
    int hitAt = -1;
    // Stops at the first hit, so the score and the shot are checked as that very step left them.
    for (int step = 0; step < 30 && hitAt < 0; ++step) {
      g.step(none);
      for (const game::Hit& hit : s.hits)
        if (hit.what == game::Hit::What::shotEnemy) hitAt = step;
    }
    EXPECT_EQ(hitAt, expected);
    if (expected >= 0) {
      EXPECT_EQ(s.score, score + game::pointsPerEnemy);
      EXPECT_FALSE(s.shots[0].alive);
    } else {
      EXPECT_EQ(s.score, score);
    }
  }
}

TEST_F(GameTest, AnEnemyTouchingTheShipCostsALifeOnce) {
  struct Case {
    int kind;
    int enemyX;  // the ship starts at x 144, 24 rows high, at y 172
  };
  const Case cases[] = {{0, 144}, {0, 170}, {1, 120}, {1, 172}, {0, 178}};
  Pictures art(GAME_ARCHIVE);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.kind << " at x " << c.enemyX);
    playFromStart({9, 1});
    game::State& s = g.state();
    const int px = s.playerX, py0 = s.playerY;
    onlyOneStillEnemy(s, c.kind, c.enemyX, 130);
    icon& enemy = c.kind == 0 ? art.enemyA : art.enemyB;
    // The ship moves up 2 a step, as far as row 120.
    int expected = -1;
    // From y 172 the ship is at 170 in step 0 and at 160 in step 5, the first position that
    // reaches the enemy's rows 130 to 161. It gets to row 120 in step 25 and stays there.
    for (int step = 0, y = py0; step < 60; ++step) {
      y = std::max(120, y - 2);
      if (pixelsMeet(art.player, px, y, enemy, c.enemyX, 130)) {
        expected = step;
        break;
      }
    }
    present::InputState input;
    input.keyDown("up");
    // Unlike the shot's test, this one runs on after the first hit and counts them all, so a
    // second hit from the same touch fails. The count relies on s.hits holding only the latest
    // step's hits.
    int hitAt = -1, hits = 0;
    for (int step = 0; step < 60; ++step) {
      g.step(input);
      for (const game::Hit& hit : s.hits)
        if (hit.what == game::Hit::What::enemyPlayer) {
          if (hitAt < 0) hitAt = step;
          ++hits;
        }
    }
    EXPECT_EQ(hitAt, expected);
    EXPECT_EQ(hits, expected >= 0 ? 1 : 0);
    EXPECT_EQ(s.lives, game::startLives - hits);
  }
}

// The brightest register value of the screen, and all of them added up.
int brightestRegister() {
  const unsigned char* registers = modex::currentScreen().registers();
  return *std::max_element(registers, registers + modex::registerBytes);
}
int registerSum() {
  // The int 0 makes the sum an int; a byte as the start value would wrap round.
  const unsigned char* registers = modex::currentScreen().registers();
  return std::accumulate(registers, registers + modex::registerBytes, 0);
}

TEST_F(GameTest, AHitShipExplodesWithAFlashThenComesBack) {
  Pictures art(GAME_ARCHIVE);
  playFromStart({2, 1});
  game::State& s = g.state();
  const int startX = s.playerX, startY = s.playerY;
  // Away from the start column, so that the return to startX later can be told from staying in
  // place.
  s.playerX = 40;
  // Ten rows above the ship, the enemy overlaps it enough for the hit to come in the very next
  // step.
  onlyOneStillEnemy(s, 0, s.playerX, s.playerY - 10);
  present::InputState input;
  input.keyDown("right");  // the ship does not move while it explodes
  // Cycling only moves colours between registers and leaves their sum alone, so a sum above this
  // one means the flash.
  const int plain = registerSum();
  g.step(input);
  // Read after the hit step, since the held key may still have moved the ship in that step; the
  // burst must stay centred here.
  const int hitX = s.playerX;
  EXPECT_EQ(s.lives, game::startLives - 1);
  EXPECT_EQ(s.phase, game::Phase::playing);
  EXPECT_FALSE(g.playerShown());
  int widest = 0, flashed = 0;
  // Counts from 1 because the step that made the hit has already been taken.
  for (int step = 1; s.exploding > 0; ++step) {
    ASSERT_LT(step, game::explosionSteps + 1) << "the explosion never ends";
    const game::Burst b = g.burst();
    widest = std::max(widest, b.width);
    // Round the ship's middle while the playfield has room.
    EXPECT_EQ(b.x + b.width / 2, hitX + art.player.width / 2);
    if (registerSum() > plain) ++flashed;
    if (step % 5 == 1) expectFrameOfState(g, art);
    if (HasFailure()) return;
    // Stepping last means the loop ends right after the step that brings the new ship, which is
    // the state checked below.
    g.step(input);
  }
  EXPECT_GT(widest, art.player.width);
  EXPECT_EQ(flashed, game::flashSteps);
  // A new ship at the start, moving in the same step, blinking while it
  // cannot be hit.
  EXPECT_EQ(s.playerX, startX + 2);
  EXPECT_EQ(s.playerY, startY);
  EXPECT_GT(s.invulnerable, 0);
  EXPECT_EQ(registerSum(), plain);
  expectFrameOfState(g, art);
}

TEST_F(GameTest, TheExplosionStaysInsideThePlayfield) {
  struct Case {
    int playerX, playerY;
  };
  // The corners and edges the ship can reach.
  const Case cases[] = {{0, 120}, {288, 120}, {0, 172}, {288, 172}, {144, 172}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.playerX << "," << c.playerY);
    playFromStart({2, 1});
    game::State& s = g.state();
    s.playerX = static_cast<std::int16_t>(c.playerX);
    s.playerY = static_cast<std::int16_t>(c.playerY);
    s.enemies[0].alive = false;
    s.exploding = game::explosionSteps;
    // The count is lowered by hand without stepping the game, because burst() works from the state
    // alone. Each stage of the explosion is thus tried at a fixed ship position.
    for (; s.exploding > 0; --s.exploding) {
      const game::Burst b = g.burst();
      EXPECT_GE(b.x, 0);
      EXPECT_LE(b.x + b.width, game::screenWidth);
      EXPECT_GE(b.y, 0);
      // The burst is square, so its width also serves as its height.
      EXPECT_LE(b.y + b.width, game::playfieldHeight);
    }
  }
}

TEST_F(GameTest, TheLastLifeLostEndsOnTheGameOverScreenAndSpaceStartsAgain) {
  Pictures art(GAME_ARCHIVE);
  playFromStart({2, 1});
  game::State& s = g.state();
  s.lives = 1;
  // Not zero, so the new game's score of 0 at the end proves a reset.
  s.score = 1230;
  onlyOneStillEnemy(s, 0, s.playerX, s.playerY - 10);
  present::InputState none;
  g.step(none);
  // The life goes at the moment of the hit, but the phase changes only once the explosion has run
  // out.
  EXPECT_EQ(s.lives, 0);
  while (s.exploding > 0) g.step(none);
  EXPECT_EQ(s.phase, game::Phase::fadeOut);
  // The fade out takes exactly fadeSteps steps and ends with all registers at 0, where the game
  // over phase begins.
  for (int i = 0; i < game::fadeSteps; ++i) g.step(none);
  EXPECT_EQ(s.phase, game::Phase::over);
  EXPECT_EQ(brightestRegister(), 0);
  // The words and the score fade in, then stay.
  int previous = 0;
  for (int i = 0; i < game::fadeSteps; ++i) {
    g.step(none);
    EXPECT_GE(brightestRegister(), previous);
    previous = brightestRegister();
  }
  // Without the space key the screen has to stay, however long it waits.
  for (int i = 0; i < 200; ++i) g.step(none);
  EXPECT_EQ(s.phase, game::Phase::over);
  EXPECT_EQ(0, std::memcmp(modex::currentScreen().registers(),
                           g.palette().paletteData, 3 * game::cycleStart));
  expectFrameOfState(g, art);
  present::InputState space;
  space.keyDown("space");
  g.step(space);
  EXPECT_EQ(s.phase, game::Phase::fadeIn);
  EXPECT_EQ(s.lives, game::startLives);
  EXPECT_EQ(s.score, 0u);
  // A few steps into the new game, nothing of the game over screen may be left in the frame.
  for (int i = 0; i < 5; ++i) g.step(none);
  expectFrameOfState(g, art);
}

TEST_F(GameTest, AnEndlessGameLosesNoLife) {
  playFromStart({2, 1, true});
  present::InputState none;
  game::State& s = g.state();
  onlyOneStillEnemy(s, 0, s.playerX, s.playerY - 10);
  g.step(none);
  // An endless game still blows the ship up; only the count of lives is spared.
  EXPECT_GT(s.exploding, 0);
  EXPECT_EQ(s.lives, game::startLives);
  present::InputState space;
  space.keyDown("space");
  // Long enough for many more chances of a hit while firing, none of which may cost a life or end
  // play.
  for (int i = 0; i < 3000; ++i) g.step(space);
  EXPECT_EQ(s.phase, game::Phase::playing);
  EXPECT_EQ(s.lives, game::startLives);
}

TEST_F(GameTest, WithoutTheFocusNothingMovesAndThePauseIsShown) {
  struct Case {
    const char* name;
    int stepsFirst;  // before the focus goes
    game::Phase phase;
    bool shown;  // "PAUSED" on the screen
  };
  const Case cases[] = {{"in the fade in", 10, game::Phase::fadeIn, true},
                        {"in play", 200, game::Phase::playing, true}};
  Pictures art(GAME_ARCHIVE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.start({3, 12});
    present::InputState input;
    input.keyDown("space");
    input.keyDown("left");
    for (int i = 0; i < c.stepsFirst; ++i) g.step(input);
    ASSERT_EQ(g.state().phase, c.phase);
    input.apply({present::InputKind::focusLost, {}});
    // Losing the focus lets go of the held keys, since their release may never reach the window.
    EXPECT_FALSE(input.held("left"));
    // One step lets the game take up the pause, so the snapshot below already belongs to the
    // paused state.
    g.step(input);
    // A copy, not a reference, or it would follow the game and the comparisons below would prove
    // nothing.
    const game::State before = g.state();
    std::vector<unsigned char> registers(
        modex::currentScreen().registers(),
        modex::currentScreen().registers() + modex::registerBytes);
    input.keyDown("right");  // what reaches a window without the focus
    for (int i = 0; i < 100; ++i) g.step(input);
    const game::State& s = g.state();
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(s.steps, before.steps);
    EXPECT_EQ(s.playerX, before.playerX);
    EXPECT_EQ(s.enemies[0].y16, before.enemies[0].y16);
    EXPECT_EQ(s.shots[0].y, before.shots[0].y);
    // The registers must stand still too: in the first case the pause falls in the middle of the
    // fade in.
    EXPECT_EQ(0,
              std::memcmp(registers.data(), modex::currentScreen().registers(),
                          registers.size()));
    expectFrameOfState(g, art);
    input.apply({present::InputKind::focusGained, {}});
    g.step(input);
    EXPECT_FALSE(s.paused);
    // Just one step is added: the 100 paused ones are not made up for afterwards.
    EXPECT_EQ(s.steps, before.steps + 1);
    expectFrameOfState(g, art);
  }
}

TEST_F(GameTest, TheGameOverScreenWaitsWithoutAPause) {
  Pictures art(GAME_ARCHIVE);
  playFromStart({2, 1});
  game::State& s = g.state();
  // No lives and one step of explosion left lead straight to the end of the game without playing
  // up to it.
  s.lives = 0;
  s.exploding = 1;
  present::InputState input;
  while (s.phase != game::Phase::over) g.step(input);
  input.apply({present::InputKind::focusLost, {}});
  for (int i = 0; i < 10; ++i) g.step(input);
  EXPECT_FALSE(s.paused);
  expectFrameOfState(g, art);
}

TEST_F(GameTest, ArrowsMoveTheShipWithinItsArea) {
  struct Case {
    const char* key;
    int steps;
    int dx, dy;  // from the start, after clamping
  };
  // The ship moves 2 pixels a step, so 10 steps give 20. Longer runs stop at the edge: from x 144
  // at 0, and from y 172 at 120, which is 52 rows. It starts on its lowest row, so "down" does
  // nothing.
  const Case cases[] = {{"left", 10, -20, 0},   {"right", 10, 20, 0},
                        {"up", 10, 0, -20},     {"down", 10, 0, 0},
                        {"left", 200, -144, 0}, {"up", 200, 0, -52},
                        {"a", 10, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " for " << c.steps);
    playFromStart({4, 1});
    game::State& s = g.state();
    onlyOneStillEnemy(s, 0, 0, 16);
    // No enemy is left to hit the ship, as a hit would put it back at its start and spoil the
    // distance.
    s.enemies[0].alive = false;
    const int x0 = s.playerX, y0 = s.playerY;
    present::InputState input;
    input.keyDown(c.key);
    for (int i = 0; i < c.steps; ++i) g.step(input);
    EXPECT_EQ(s.playerX - x0, c.dx);
    EXPECT_EQ(s.playerY - y0, c.dy);
  }
}

TEST(GameLoad, RefusesAMissingOrDamagedArchive) {
  tavrick_test::ScratchDir dir;
  tavrick_test::writeFile(dir.path("junk.qar"), "not an archive at all");
  // The length is given because a string built from the bare literal would end at the first zero
  // byte and be empty.
  tavrick_test::writeFile(dir.path("empty.qar"), std::string("\0\0", 2));
  for (const char* name : {"none.qar", "junk.qar", "empty.qar"}) {
    SCOPED_TRACE(name);
    // A new game for each name, so nothing from one refused load carries over to the next.
    game::Game g;
    const qub::Outcome loaded = g.load(dir.path(name));
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.message(), "");
    // Trying to load a missing archive must not create it.
    EXPECT_FALSE(tavrick_test::fileExists(dir.path("none.qar")));
  }
}

}  // namespace
