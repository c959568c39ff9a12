/*
 * Loads the game's sprites and palette from an archive and runs its rules one fixed step at a
 * time. load comes first, because start places the ship and enemies by the sizes of the loaded
 * sprites; each tick then advances state_ by one step. The phase in state_ goes from the fade in
 * through play and the fade out to the game over screen, from where space starts again. During
 * play a step moves ship, shots and enemies before it tests for hits, and the hits it records stay
 * until the next tick. The functions at the end derive sizes and positions from that state without
 * changing it.
 */
#include "game.h"

#include <tavrick/modex.h>
#include <tavrick/qublib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace game {

namespace {

constexpr int playerSpeed = 2;
constexpr int shotSpeed = 5;
// Steps between two shots: the cooldown is counted down before it is tested, so a shot on step 100
// allows the next on step 110.
constexpr int shotInterval = 10;
constexpr int invulnerableSteps = 2 * stepsPerSecond;
// Rows the score and lives take at the top, and the player's lowest row
// above the bottom edge.
constexpr int hudHeight = 16;
constexpr int playerTop = 120;
constexpr int bottomMargin = 4;

// Loads one sprite member in the form given.
qub::Outcome loadSprite(icon& sprite, qubLib& archive, const char* member,
                        icon::flagType form) {
  // One byte more than the longest name and zeroed, since strncpy adds no terminator when the name
  // fills its limit.
  char name[qubLib::maxNameLength + 1] = {};
  std::strncpy(name, member, qubLib::maxNameLength);
  qub::Status reason = qub::Status::done;
  if (sprite.load(name, form, &archive, reason) != nullptr) return qub::Done{};
  return qub::Failure{reason, "", std::string("member ") + member};
}

}  // namespace

qub::Outcome Game::load(const std::string& archivePath) {
  // Cleared first and set again only at the end, so each early return below leaves the game marked
  // as not loaded.
  loaded_ = false;
  modexReset(screenWidth);
  std::string path = archivePath;
  qubLib archive(path.data(), qubLib::creation::onFirstChange);
  if (!archive.opened() || archive.missing() || archive.damaged())
    return qub::Failure{qub::Status::refused,
                        "cannot open the game's archive " + archivePath};
  struct Member {
    icon* sprite;
    const char* name;
    icon::flagType form;
  };
  const Member members[] = {
      {&player_, "player.qub", icon::normal},
      {&enemyA_, "enemya.qub", icon::normal},
      {&enemyB_, "enemyb.qub", icon::fast},
      {&enemyBNormal_, "enemyb.qub", icon::normal},
      {&shot_, "shot.qub", icon::fast},
      {&tile_, "tile.qub", icon::normal},
      {&life_, "life.qub", icon::normal},
      {&explode_, "explode.qub", icon::normal},
  };
  for (const Member& m : members)
    if (qub::Outcome done = loadSprite(*m.sprite, archive, m.name, m.form);
        !done)
      return done;
  for (int d = 0; d < 10; ++d) {
    const std::string name = "digit" + std::to_string(d) + ".qub";
    if (qub::Outcome done = loadSprite(digits_[static_cast<std::size_t>(d)],
                                       archive, name.c_str(), icon::normal);
        !done)
      return done;
  }
  // Sprite i belongs to the character at position i of letters; letterSprite depends on this
  // order.
  for (int i = 0; i < letterCount; ++i) {
    const std::string name = std::string("letter") + letters[i] + ".qub";
    if (qub::Outcome done = loadSprite(letters_[static_cast<std::size_t>(i)],
                                       archive, name.c_str(), icon::normal);
        !done)
      return done;
  }
  char paletteName[] = "game.qpl";
  // A shorter member is refused before the palette is read from it; a longer one passes.
  if (archive.fileSize(paletteName) < sizeof palette_.paletteData)
    return qub::Failure{qub::Status::badData, "no palette", "member game.qpl"};
  loadedPalette_.load(paletteName, &archive);
  // tick rotates palette_, so loadedPalette_ is kept as read and start can return to the unrotated
  // colours.
  palette_ = loadedPalette_;
  // One table for the zoomed copies (the enemies' and the explosion's),
  // made from their full size.
  if (explode_.width != enemyA_.width)
    return qub::Failure{qub::Status::badData, "not as wide as enemya.qub",
                        "member explode.qub"};
  if (icon::setZoomTable(enemyA_.width) == nullptr)
    return qub::Failure{qub::Status::refused, "no memory for the zoom table"};
  loaded_ = true;
  return qub::Done{};
}

void Game::start(const Options& options) {
  options_ = options;
  state_ = State{};
  palette_ = loadedPalette_;
  state_.rng = Rng(options.seed);
  // The loops over state_.enemies run to this count, so the clamp keeps their indexes below
  // maxEnemies whatever the options ask for.
  state_.enemyCount = std::clamp(options.enemies, 1, maxEnemies);
  placeShipAtStart();
  for (int i = 0; i < state_.enemyCount; ++i) {
    Enemy& enemy = state_.enemies[static_cast<std::size_t>(i)];
    enemy.kind = static_cast<std::uint8_t>(i % 2);
    spawnEnemy(enemy, true);
  }
  fullPaletteShown_ = false;
  drawBackground();
  showRegisters();
}

// The bottom middle of the playfield.
void Game::placeShipAtStart() {
  state_.playerX = static_cast<std::int16_t>((screenWidth - player_.width) / 2);
  state_.playerY = static_cast<std::int16_t>(playfieldHeight - bottomMargin -
                                             player_.height);
}

// Puts an enemy at a random column, either somewhere in the upper playfield or just below the
// score rows. Positions and speeds are in sixteenths of a pixel: a vx16 of 16 is one pixel a step,
// a vy16 of 4 a quarter of one. The vertical speed is drawn from positive values, so an enemy
// keeps sinking until it is hit or leaves at the bottom.
void Game::spawnEnemy(Enemy& enemy, bool anywhere) {
  const icon& sprite = enemySprite(enemy.kind);
  const int x = state_.rng.between(0, screenWidth - sprite.width);
  const int y =
      anywhere ? state_.rng.between(hudHeight + 4, playerTop - 20) : hudHeight;
  enemy.x16 = x << 4;
  enemy.y16 = y << 4;
  enemy.vx16 = static_cast<std::int16_t>(state_.rng.between(-16, 16));
  enemy.vy16 = static_cast<std::int16_t>(state_.rng.between(4, 12));
  enemy.alive = true;
  enemy.dying = 0;
}

void Game::tick(present::InputState& input) {
  state_.hits.clear();
  // Nothing moves while the host has lost the focus; the game over screen
  // is waiting for the player anyway.
  state_.paused = !input.focused() && state_.phase != Phase::over;
  // A paused step changes no counters, but it still ends the input step, as the normal way out
  // does.
  if (state_.paused) {
    input.endStep();
    return;
  }
  ++state_.steps;
  // Held where it is at its largest: the game over screen may wait long.
  if (state_.phaseSteps < INT16_MAX) ++state_.phaseSteps;
  if (state_.steps % cycleEvery == 0)
    palette_.rotate(qubPalette::up, cycleStart, cycleCount);
  switch (state_.phase) {
    case Phase::fadeIn:
      // phaseSteps was already counted up in this step, so a phase entered with 0 ends on its
      // fadeSteps-th step.
      if (state_.phaseSteps >= fadeSteps) {
        state_.phase = Phase::playing;
        state_.phaseSteps = 0;
      }
      break;
    case Phase::playing:
      tickPlaying(input);
      break;
    case Phase::fadeOut:
      // Enemies drift on during the fade out, while shots stand still and no hits are tested.
      moveEnemies();
      if (state_.phaseSteps >= fadeSteps) {
        state_.phase = Phase::over;
        state_.phaseSteps = 0;
        drawOverBackground();
      }
      break;
    case Phase::over:
      if (input.pressed("space")) {
        // A new game goes on with the random numbers where they are.
        const Rng rng = state_.rng;
        // start resets state_ and seeds a new generator, which is why the old one is copied before
        // and put back after.
        start(options_);
        state_.rng = rng;
      }
      break;
  }
  input.endStep();
}

void Game::tickPlaying(present::InputState& input) {
  // The step that ends an explosion goes on with the new ship, which can move and fire at once;
  // after the last ship the phase has changed and the rest of the step is skipped.
  if (state_.exploding > 0 && --state_.exploding == 0) {
    explosionEnded();
    if (state_.phase != Phase::playing) return;
  }
  if (state_.exploding == 0) {
    movePlayer(input);
    fire(input);
  }
  // Hits are tested after all movement, so they are judged on the positions this step leaves
  // behind. Shots and enemies also move, and can meet, while the ship explodes.
  moveShots();
  moveEnemies();
  testHits();
  // Counted down after the hit test, so a value of n protects the ship in exactly n tests, the
  // first in the step that set it.
  if (state_.invulnerable > 0) --state_.invulnerable;
}

// The explosion is over: the next ship, or the fade out after the last.
void Game::explosionEnded() {
  if (state_.lives <= 0) {
    state_.phase = Phase::fadeOut;
    state_.phaseSteps = 0;
    fullPaletteShown_ = false;
    return;
  }
  placeShipAtStart();
  state_.invulnerable = invulnerableSteps;
}

void Game::movePlayer(const present::InputState& input) {
  int x = state_.playerX;
  int y = state_.playerY;
  if (input.held("left")) x -= playerSpeed;
  if (input.held("right")) x += playerSpeed;
  if (input.held("up")) y -= playerSpeed;
  if (input.held("down")) y += playerSpeed;
  // Clamped after all four keys, so opposite keys cancel out and the ship stops at the edge
  // instead of passing it.
  x = std::clamp(x, 0, screenWidth - player_.width);
  y = std::clamp(y, playerTop, playfieldHeight - bottomMargin - player_.height);
  state_.playerX = static_cast<std::int16_t>(x);
  state_.playerY = static_cast<std::int16_t>(y);
}

void Game::fire(present::InputState& input) {
  if (state_.shotCooldown > 0) --state_.shotCooldown;
  const bool wanted = input.pressed("space") || input.held("space");
  if (!wanted || state_.shotCooldown > 0) return;
  // Takes the first free slot. With all shots in flight nothing is fired and the cooldown stays at
  // 0, so a held key fires as soon as a slot is free.
  for (Shot& shot : state_.shots) {
    if (shot.alive) continue;
    shot.alive = true;
    shot.x = static_cast<std::int16_t>(state_.playerX +
                                       (player_.width - shot_.width) / 2);
    shot.y = static_cast<std::int16_t>(state_.playerY - shot_.height);
    state_.shotCooldown = shotInterval;
    return;
  }
}

void Game::moveShots() {
  for (Shot& shot : state_.shots) {
    if (!shot.alive) continue;
    shot.y = static_cast<std::int16_t>(shot.y - shotSpeed);
    // Ends a shot before it reaches the score rows: from y 21 it moves to 16 and lives, from 20 it
    // moves to 15 and is gone.
    if (shot.y < hudHeight) shot.alive = false;
  }
}

void Game::moveEnemies() {
  for (int i = 0; i < state_.enemyCount; ++i) {
    Enemy& enemy = state_.enemies[static_cast<std::size_t>(i)];
    if (enemy.dying > 0) {
      // A dying enemy stays where it is until its count runs out, then returns at the top with a
      // new column and speed.
      if (--enemy.dying == 0) spawnEnemy(enemy, false);
      continue;
    }
    const int right = (screenWidth - enemySprite(enemy.kind).width) << 4;
    enemy.x16 += enemy.vx16;
    if (enemy.x16 < 0 || enemy.x16 > right) {
      // Set back on the edge before turning round: x16 5 with vx16 -12 gives -7, which becomes 0
      // with vx16 12.
      enemy.x16 = std::clamp(enemy.x16, 0, right);
      enemy.vx16 = static_cast<std::int16_t>(-enemy.vx16);
    }
    enemy.y16 += enemy.vy16;
    // An enemy whose lower edge passes the playfield's bottom starts again at the top, costing no
    // life and giving no points.
    if (enemy.y() > playfieldHeight - enemySprite(enemy.kind).height)
      spawnEnemy(enemy, false);
  }
}

void Game::testHits() {
  for (int i = 0; i < state_.enemyCount; ++i) {
    Enemy& enemy = state_.enemies[static_cast<std::size_t>(i)];
    if (!enemy.alive || enemy.dying > 0) continue;
    icon& sprite = enemySprite(enemy.kind);
    for (int s = 0; s < maxShots; ++s) {
      Shot& shot = state_.shots[static_cast<std::size_t>(s)];
      if (!shot.alive ||
          !shot_.hitXY(shot.x, shot.y, &sprite, enemy.x(), enemy.y()))
        continue;
      shot.alive = false;
      enemy.dying = dyingSteps;
      state_.score += pointsPerEnemy;
      state_.hits.push_back({Hit::What::shotEnemy, i, s});
      // One shot is enough: leaving the loop keeps the other shots alive and counts the points
      // once.
      break;
    }
    // An enemy shot in this step can no longer hit the ship. loseLife sets exploding, so a second
    // enemy touching the ship in the same step takes no further life.
    if (enemy.dying > 0 || state_.invulnerable > 0 || state_.exploding > 0)
      continue;
    if (player_.hitXY(state_.playerX, state_.playerY, &sprite, enemy.x(),
                      enemy.y()))
      loseLife(i);
  }
}

void Game::loseLife(int enemy) {
  // The enemy that rammed the ship dies too, but adds nothing to the score.
  state_.enemies[static_cast<std::size_t>(enemy)].dying = dyingSteps;
  if (!options_.endless) --state_.lives;
  state_.exploding = explosionSteps;
  fullPaletteShown_ = false;
  state_.hits.push_back({Hit::What::enemyPlayer, enemy, -1});
}

int Game::dyingWidth(const Enemy& enemy) { return 2 * enemy.dying; }
int Game::digitX(int i) { return 4 + 8 * i; }
// Counted from the right edge: life 0 starts 16 pixels from it, life 1 28 pixels.
int Game::lifeX(int i) { return screenWidth - 4 - 12 * (i + 1); }

bool Game::playerShown() const {
  // Blinks in blocks of four steps while invulnerable: shown at 11 to 8, hidden at 7 to 4, shown
  // at 3 to 0.
  return state_.phase != Phase::over && state_.exploding == 0 &&
         state_.lives > 0 && (state_.invulnerable / 4) % 2 == 0;
}

Burst Game::burst() const {
  const int exploding = state_.exploding;
  if (exploding <= 0) return {};
  const int age = explosionSteps - exploding;
  // Starts 8 wide and grows by 2 a step up to age explosionGrowth; after that it follows the steps
  // left, so 3 left gives 6 and the last step 2.
  const int width = age <= explosionGrowth ? 8 + 2 * age : 2 * exploding;
  // About the ship's middle, kept inside the playfield (the kit does not
  // clip).
  const int cx = state_.playerX + player_.width / 2;
  const int cy = state_.playerY + player_.height / 2;
  return {std::clamp(cx - width / 2, 0, screenWidth - width),
          std::clamp(cy - width / 2, hudHeight, playfieldHeight - width),
          width};
}

int Game::textX(std::string_view text) {
  return (screenWidth - letterSize * static_cast<int>(text.size())) / 2;
}

int Game::finalDigitX(int i) {
  return (screenWidth - 8 * scoreDigits) / 2 + 8 * i;
}

icon* Game::letterSprite(char c) {
  const char* at = std::strchr(letters, c);
  // strchr also finds the terminating zero, so '\0' is refused separately; it would otherwise give
  // an index past the last letter.
  if (c == '\0' || at == nullptr) return nullptr;
  return &letters_[static_cast<std::size_t>(at - letters)];
}

}  // namespace game
