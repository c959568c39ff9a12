// The game: a ship at the bottom of the screen shoots at saucers that drift
// down. It runs in fixed steps of game time (stepsPerSecond a second); each
// step takes the input and advances the state, each render draws the state
// on the hidden page and shows it. A host calls step() once per frame, or
// tick() as often as its clock says and render() once per presented frame.
// It draws through the kit on the current screen and knows no host.
//
// The playfield is the top playfieldHeight rows, which every display the
// program offers shows (320 x 200 too); the rows below it are a plain
// strip that nothing enters. A hit ship explodes (a zoomed burst and a
// flash of the registers); the last life lost fades out to the game over
// screen. The step pauses while its host has lost the keyboard's focus
// (InputState::focused()) and then says so on the screen.
#ifndef TAVRICK_GAME_GAME_H
#define TAVRICK_GAME_GAME_H

#include <tavrick/icon.h>
#include <tavrick/qubpal.h>
#include <tavrick/result.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "rng.h"

namespace game {

inline constexpr int stepsPerSecond = 70;
inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 240;
inline constexpr int playfieldHeight = 200;
// Two pages to draw on in turn and the background page they are repaired
// from, one after another in video memory.
inline constexpr std::uint16_t pageBytes = screenWidth / 4 * screenHeight;
inline constexpr std::array<std::uint16_t, 2> drawPages = {0, pageBytes};
inline constexpr std::uint16_t backgroundPage = 2 * pageBytes;

inline constexpr int maxEnemies = 32;
inline constexpr int maxShots = 4;
inline constexpr int startLives = 3;
inline constexpr int scoreDigits = 5;
inline constexpr int fadeSteps = 64;
// Colours 240 to 247 cycle, one place every cycleEvery steps.
inline constexpr int cycleStart = 240;
inline constexpr int cycleCount = 8;
inline constexpr int cycleEvery = 4;
// Steps an enemy takes to shrink away when hit.
inline constexpr int dyingSteps = 16;
inline constexpr int pointsPerEnemy = 10;
// The ship's explosion: it grows for explosionGrowth steps to its widest,
// then shrinks away; the registers flash toward white for flashSteps.
inline constexpr int explosionSteps = 44;
inline constexpr int explosionGrowth = 20;
inline constexpr int flashSteps = 12;
// The letters the game writes with, 16 x 16 sprites "letterX.qub".
inline constexpr char letters[] = "acdegmoprsuv";
inline constexpr int letterCount = sizeof letters - 1;
inline constexpr int letterSize = 16;
// Rows of the words on the screen.
inline constexpr int gameOverY = 56;
inline constexpr int finalScoreY = 84;
inline constexpr int pressSpaceY = 104;
inline constexpr int pausedY = (playfieldHeight - letterSize) / 2;

enum class Phase : std::uint8_t { fadeIn, playing, fadeOut, over };

// Positions are whole pixels of the top-left corner; enemies move in
// sixteenths of a pixel.
struct Enemy {
  std::int32_t x16 = 0;
  std::int32_t y16 = 0;
  std::int16_t vx16 = 0;
  std::int16_t vy16 = 0;
  std::uint8_t kind = 0;  // 0: the normal-form saucer, 1: the fast-form one
  bool alive = false;
  std::int16_t dying = 0;  // steps left of its shrinking, 0 when not hit
  int x() const { return x16 >> 4; }
  int y() const { return y16 >> 4; }
};

struct Shot {
  std::int16_t x = 0;
  std::int16_t y = 0;
  bool alive = false;
};

// What a step saw hit, for a host's sound or a test.
struct Hit {
  enum class What : std::uint8_t { shotEnemy, enemyPlayer } what;
  int enemy = 0;
  int shot = -1;
};

struct State {
  Phase phase = Phase::fadeIn;
  std::uint32_t steps = 0;      // steps since start
  std::int16_t phaseSteps = 0;  // steps in the current phase
  std::int16_t playerX = 0;
  std::int16_t playerY = 0;
  std::int16_t shotCooldown = 0;
  std::int16_t invulnerable = 0;  // steps the player cannot be hit
  std::int16_t exploding = 0;     // steps left of the ship's explosion
  bool paused = false;            // the host has lost the focus
  int lives = startLives;
  std::uint32_t score = 0;
  int enemyCount = 0;
  std::array<Enemy, maxEnemies> enemies{};
  std::array<Shot, maxShots> shots{};
  std::vector<Hit> hits;  // of the last step
  Rng rng;
};

struct Options {
  std::uint32_t seed = 1;
  int enemies = 6;  // 1 to maxEnemies
  // Hits explode but cost no life, so the game never ends (for benchmarks).
  bool endless = false;
};

// The rectangle of one drawn picture, to be repaired from the background
// page.
struct Drawn {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
};

// Where the ship's explosion is drawn: a zoomed copy `width` square.
struct Burst {
  int x = 0;
  int y = 0;
  int width = 0;
};

class Game {
 public:
  // Sets the current screen up (320 wide, 240 shown) and loads the art from
  // the archive at `archivePath`. Refused when the archive or a member is
  // missing or unreadable; the game must not run then.
  qub::Outcome load(const std::string& archivePath);
  // A new game: the background page drawn, black registers, the fade in
  // ahead. Needs a successful load().
  void start(const Options& options);

  void tick(present::InputState& input);
  void render();
  // One frame: a tick and a render.
  void step(present::InputState& input) {
    tick(input);
    render();
  }

  State& state() { return state_; }
  const State& state() const { return state_; }
  // The sprites as the game uses them, for hosts and tests.
  icon& playerSprite() { return player_; }
  icon& enemySprite(int kind) { return kind == 0 ? enemyA_ : enemyB_; }
  // The normal form of each enemy: the zoomed copies are made from it.
  icon& enemyPicture(int kind) { return kind == 0 ? enemyA_ : enemyBNormal_; }
  icon& shotSprite() { return shot_; }
  icon& digitSprite(int d) { return digits_[static_cast<std::size_t>(d)]; }
  icon& lifeSprite() { return life_; }
  icon& explosionSprite() { return explode_; }
  // The sprite of letter `c` (one of `letters`), null for a space.
  icon* letterSprite(char c);
  const qubPalette& palette() const { return palette_; }
  // The width of a shrinking enemy's zoomed copy, 0 when none is drawn.
  static int dyingWidth(const Enemy& enemy);
  // Where the HUD draws digit `i` of the score and life `i`.
  static int digitX(int i);
  static int lifeX(int i);
  static constexpr int hudY = 4;
  // Where the ship's explosion is drawn in this step; width 0 for none.
  Burst burst() const;
  // The left edge of `text` centred on the screen, and of digit `i` of the
  // final score.
  static int textX(std::string_view text);
  static int finalDigitX(int i);
  // Whether the player is drawn in this step (it blinks while it cannot be
  // hit).
  bool playerShown() const;

 private:
  void tickPlaying(present::InputState& input);
  void explosionEnded();
  void placeShipAtStart();
  void movePlayer(const present::InputState& input);
  void fire(present::InputState& input);
  void moveShots();
  void moveEnemies();
  void spawnEnemy(Enemy& enemy, bool anywhere);
  void testHits();
  void loseLife(int enemy);
  void drawBackground();
  void drawOverBackground();
  void copyBackgroundToPages();
  void showRegisters();
  void repair(std::uint16_t page);
  void draw(icon& sprite, int x, int y, std::uint16_t page);
  void drawZoomed(icon& sprite, int x, int y, int width, std::uint16_t page);
  void drawEnemies(std::uint16_t page);
  void drawScore(int (*digitLeft)(int), int y, std::uint16_t page);
  void drawHud(std::uint16_t page);
  void drawText(std::string_view text, int y, std::uint16_t page);
  void drawPlay(std::uint16_t page);
  void drawGameOver(std::uint16_t page);

  icon player_, enemyA_, enemyB_, enemyBNormal_, shot_, tile_, life_, explode_;
  std::array<icon, 10> digits_;
  std::array<icon, letterCount> letters_;
  // The palette as loaded, and as turned by the colour cycling so far.
  qubPalette loadedPalette_;
  qubPalette palette_;
  State state_;
  Options options_;  // of the game started last
  bool loaded_ = false;
  bool fullPaletteShown_ = false;
  int hiddenIndex_ = 1;
  std::array<std::vector<Drawn>, 2> drawn_;
};

}  // namespace game

#endif
