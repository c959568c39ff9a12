// Drawing a step's state: repair the hidden page from the background page,
// draw on it, show it, and put the colours the phase asks for.
#include "game.h"
#include <tavrick/modex.h>

namespace game {

void Game::drawBackground() {
  for (int y = 0; y < screenHeight; y += tile_.height)
    for (int x = 0; x < screenWidth; x += tile_.width)
      tile_.show(x, y, backgroundPage);
  for (std::uint16_t page : drawPages)
    x_cp_vid_rect(0, 0, screenWidth, screenHeight, 0, 0, backgroundPage, page,
                  screenWidth, screenWidth);
  for (std::vector<Drawn>& list : drawn_) list.clear();
  hiddenIndex_ = 1;
  modexShowPage(drawPages[0]);
}

void Game::showRegisters() {
  static qubPalette black;
  switch (state_.phase) {
    case Phase::fadeIn:
      black.fadeToward(palette_, state_.phaseSteps, fadeSteps);
      return;
    case Phase::fadeOut:
      palette_.fadeToward(black, state_.phaseSteps, fadeSteps);
      return;
    case Phase::over:
      black.put(0, modex::colourCount);
      return;
    case Phase::playing:
      // The whole palette once; after that only the cycling colours change.
      if (!fullPaletteShown_) {
        palette_.put(0, modex::colourCount);
        fullPaletteShown_ = true;
        return;
      }
      palette_.putEntries(cycleStart, cycleCount);
      return;
  }
}

void Game::repair(std::uint16_t page) {
  std::vector<Drawn>& list = drawn_[static_cast<std::size_t>(hiddenIndex_)];
  for (const Drawn& d : list) d.sprite->hide(d.x, d.y, page, backgroundPage);
  list.clear();
}

void Game::draw(icon& sprite, int x, int y, std::uint16_t page) {
  // Masked: colour 0, the fill columns past the width among it, stays the
  // background, and hide() then takes back exactly what was drawn.
  sprite.showMasked(x, y, page);
  drawn_[static_cast<std::size_t>(hiddenIndex_)].push_back(
      {&sprite, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
}

void Game::drawEnemies(std::uint16_t page) {
  for (int i = 0; i < state_.enemyCount; ++i) {
    const Enemy& enemy = state_.enemies[static_cast<std::size_t>(i)];
    if (!enemy.alive) continue;
    if (enemy.dying == 0) {
      draw(enemySprite(enemy.kind), enemy.x(), enemy.y(), page);
      continue;
    }
    // A hit enemy shrinks about its centre, inside its own rectangle, so
    // repairing that rectangle takes the copy away.
    icon& picture = enemyPicture(enemy.kind);
    const int w = dyingWidth(enemy);
    picture.showZoomed(enemy.x() + (picture.width - w) / 2,
                       enemy.y() + (picture.height - w) / 2, page, w);
    drawn_[static_cast<std::size_t>(hiddenIndex_)].push_back(
        {&picture, static_cast<std::int16_t>(enemy.x()),
         static_cast<std::int16_t>(enemy.y())});
  }
}

void Game::drawHud(std::uint16_t page) {
  std::uint32_t value = state_.score;
  for (int i = scoreDigits - 1; i >= 0; --i) {
    draw(digits_[value % 10], digitX(i), hudY, page);
    value /= 10;
  }
  for (int i = 0; i < state_.lives; ++i) draw(life_, lifeX(i), hudY, page);
}

void Game::render() {
  const std::uint16_t page = drawPages[static_cast<std::size_t>(hiddenIndex_)];
  repair(page);
  drawEnemies(page);
  for (const Shot& shot : state_.shots)
    if (shot.alive) draw(shot_, shot.x, shot.y, page);
  if (playerShown()) draw(player_, state_.playerX, state_.playerY, page);
  drawHud(page);
  modexShowPage(page);
  hiddenIndex_ ^= 1;
  showRegisters();
}

}  // namespace game
