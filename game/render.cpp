// Drawing a step's state: repair the hidden page from the background page,
// draw on it, show it, and put the colours the phase asks for.
#include <tavrick/modex.h>

#include <algorithm>
#include <iterator>

#include "game.h"

namespace game {

namespace {

// The strip below the playfield: a light edge, then a dark grey.
constexpr unsigned char stripEdgeColour = 8;
constexpr unsigned char stripColour = 2;

void fillRows(int top, int bottom, std::uint16_t page, unsigned char colour) {
  modex::Screen& screen = modex::currentScreen();
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < screenWidth; ++x) screen.setPixel(x, y, page, colour);
}

}  // namespace

void Game::drawBackground() {
  for (int y = 0; y < playfieldHeight; y += tile_.height)
    for (int x = 0; x < screenWidth; x += tile_.width)
      tile_.show(x, y, backgroundPage);
  fillRows(playfieldHeight, playfieldHeight + 1, backgroundPage,
           stripEdgeColour);
  fillRows(playfieldHeight + 1, screenHeight, backgroundPage, stripColour);
  copyBackgroundToPages();
}

// The game over screen stands on black.
void Game::drawOverBackground() {
  fillRows(0, screenHeight, backgroundPage, 0);
  copyBackgroundToPages();
}

void Game::copyBackgroundToPages() {
  for (std::uint16_t page : drawPages)
    x_cp_vid_rect(0, 0, screenWidth, screenHeight, 0, 0, backgroundPage, page,
                  screenWidth, screenWidth);
  for (std::vector<Drawn>& list : drawn_) list.clear();
  hiddenIndex_ = 1;
  modexShowPage(drawPages[0]);
}

void Game::showRegisters() {
  static qubPalette black;
  static const qubPalette white = [] {
    qubPalette p;
    std::fill(std::begin(p.paletteData), std::end(p.paletteData), 63);
    return p;
  }();
  switch (state_.phase) {
    case Phase::fadeIn:
    case Phase::over:
      // The game over screen fades in as the game does.
      if (state_.phaseSteps < fadeSteps || state_.phase == Phase::fadeIn) {
        black.fadeToward(palette_, state_.phaseSteps, fadeSteps);
        return;
      }
      break;
    case Phase::fadeOut:
      palette_.fadeToward(black, state_.phaseSteps, fadeSteps);
      return;
    case Phase::playing:
      break;
  }
  const int age = explosionSteps - state_.exploding;
  if (state_.exploding > 0 && age < flashSteps) {
    // The hit flashes the whole screen half way to white, fading back.
    palette_.fadeToward(white, flashSteps - age, 2 * flashSteps);
    fullPaletteShown_ = false;
    return;
  }
  // The whole palette once; after that only the cycling colours change.
  if (!fullPaletteShown_) {
    palette_.put(0, modex::colourCount);
    fullPaletteShown_ = true;
    return;
  }
  palette_.putEntries(cycleStart, cycleCount);
}

void Game::repair(std::uint16_t page) {
  std::vector<Drawn>& list = drawn_[static_cast<std::size_t>(hiddenIndex_)];
  // The copy icon::hide() makes, for any rectangle.
  for (const Drawn& d : list)
    x_cp_vid_rect(d.x, d.y, d.x + d.width, d.y + d.height, d.x, d.y,
                  backgroundPage, page, screenWidth, screenWidth);
  list.clear();
}

void Game::draw(icon& sprite, int x, int y, std::uint16_t page) {
  // Masked: colour 0, the fill columns past the width among it, stays the
  // background, and the repair then takes back exactly what was drawn.
  sprite.showMasked(x, y, page);
  drawn_[static_cast<std::size_t>(hiddenIndex_)].push_back(
      {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), sprite.width,
       sprite.height});
}

void Game::drawZoomed(icon& sprite, int x, int y, int width,
                      std::uint16_t page) {
  sprite.showZoomed(x, y, page, width);
  const auto w = static_cast<std::int16_t>(width);
  drawn_[static_cast<std::size_t>(hiddenIndex_)].push_back(
      {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), w, w});
}

void Game::drawEnemies(std::uint16_t page) {
  for (int i = 0; i < state_.enemyCount; ++i) {
    const Enemy& enemy = state_.enemies[static_cast<std::size_t>(i)];
    if (!enemy.alive) continue;
    if (enemy.dying == 0) {
      draw(enemySprite(enemy.kind), enemy.x(), enemy.y(), page);
      continue;
    }
    // A hit enemy shrinks about its centre.
    icon& picture = enemyPicture(enemy.kind);
    const int w = dyingWidth(enemy);
    drawZoomed(picture, enemy.x() + (picture.width - w) / 2,
               enemy.y() + (picture.height - w) / 2, w, page);
  }
}

void Game::drawScore(int (*digitLeft)(int), int y, std::uint16_t page) {
  std::uint32_t value = state_.score;
  for (int i = scoreDigits - 1; i >= 0; --i) {
    draw(digits_[value % 10], digitLeft(i), y, page);
    value /= 10;
  }
}

void Game::drawHud(std::uint16_t page) {
  drawScore(digitX, hudY, page);
  for (int i = 0; i < state_.lives; ++i) draw(life_, lifeX(i), hudY, page);
}

void Game::drawText(std::string_view text, int y, std::uint16_t page) {
  int x = textX(text);
  for (char c : text) {
    if (icon* letter = letterSprite(c)) draw(*letter, x, y, page);
    x += letterSize;
  }
}

void Game::drawPlay(std::uint16_t page) {
  drawEnemies(page);
  for (const Shot& shot : state_.shots)
    if (shot.alive) draw(shot_, shot.x, shot.y, page);
  if (playerShown()) draw(player_, state_.playerX, state_.playerY, page);
  const Burst b = burst();
  if (b.width > 0) drawZoomed(explode_, b.x, b.y, b.width, page);
  drawHud(page);
}

void Game::drawGameOver(std::uint16_t page) {
  drawText("game over", gameOverY, page);
  drawScore(finalDigitX, finalScoreY, page);
  drawText("press space", pressSpaceY, page);
}

void Game::render() {
  const std::uint16_t page = drawPages[static_cast<std::size_t>(hiddenIndex_)];
  repair(page);
  if (state_.phase == Phase::over)
    drawGameOver(page);
  else
    drawPlay(page);
  if (state_.paused) drawText("paused", pausedY, page);
  modexShowPage(page);
  hiddenIndex_ ^= 1;
  showRegisters();
}

}  // namespace game
