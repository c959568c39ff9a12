// An independent picture of what the game must show: the background tile
// repeated, then every sprite the state says is visible, in drawing order,
// solid pixels only, all from the sprites' own pixels (getPixel), never
// from the kit's pages.
#ifndef TAVRICK_GAME_TESTS_FRAME_MODEL_H
#define TAVRICK_GAME_TESTS_FRAME_MODEL_H

#include <memory>
#include <vector>

#include "game.h"
#include <tavrick/qublib.h>

namespace game_test {

// The game's sprites in the normal form, pixels readable.
struct Pictures {
  // Filled once by the constructor and then only read by FrameModel::of(). The digits stand at the
  // index of their value, so a score digit picks its picture directly.
  icon player, enemyA, enemyB, shot, tile, life;
  icon digits[10];

  explicit Pictures(const char* archivePath) {
    // The library and the sprites are handed non-const character buffers, hence this copy of the
    // path and the by-value name in the lambda below.
    std::string path = archivePath;
    qubLib archive(path.data(), qubLib::creation::onFirstChange);
    const auto load = [&](icon& sprite, std::string name) {
      sprite.load(name.data(), icon::normal, &archive);
    };
    load(player, "player.qub");
    load(enemyA, "enemya.qub");
    load(enemyB, "enemyb.qub");
    load(shot, "shot.qub");
    load(tile, "tile.qub");
    load(life, "life.qub");
    for (int d = 0; d < 10; ++d)
      load(digits[d], "digit" + std::to_string(d) + ".qub");
  }
};

class FrameModel {
 public:
  // The vector starts as all zeros, one element per screen pixel, so at() gives 0 wherever nothing
  // was painted.
  FrameModel() : colours_(game::screenWidth * game::screenHeight) {}

  unsigned char at(int x, int y) const {
    return colours_[static_cast<std::size_t>(y) * game::screenWidth + x];
  }

  // Colour 0 is skipped, so what was painted before shows through, as with the masked drawing in
  // the game. A later sprite overwrites an earlier one, which makes the order of the calls in of()
  // part of the result.
  void paint(icon& sprite, int x, int y) {
    for (int sy = 0; sy < sprite.height; ++sy)
      for (int sx = 0; sx < sprite.width; ++sx) {
        const unsigned char c = sprite.getPixel(sx, sy);
        if (c != 0) set(x + sx, y + sy, c);
      }
  }

  // Sets the tile's colour 0 too, unlike paint(), so each element is written. The remainders start
  // the pattern at the upper left corner: with a tile 16 wide, x = 35 takes its column 3.
  void background(icon& tile) {
    for (int y = 0; y < game::screenHeight; ++y)
      for (int x = 0; x < game::screenWidth; ++x)
        set(x, y, tile.getPixel(x % tile.width, y % tile.height));
  }

  // The whole frame of `g`'s state.
  static FrameModel of(const game::Game& g, Pictures& art) {
    FrameModel model;
    const game::State& s = g.state();
    model.background(art.tile);
    for (int i = 0; i < s.enemyCount; ++i) {
      const game::Enemy& e = s.enemies[static_cast<std::size_t>(i)];
      if (!e.alive) continue;
      icon& picture = e.kind == 0 ? art.enemyA : art.enemyB;
      if (e.dying == 0) {
        model.paint(picture, e.x(), e.y());
        continue;
      }
      const int w = game::Game::dyingWidth(e);
      // The zoomed copy belongs to this code and is freed at the end of each turn.
      std::unique_ptr<icon> zoomed(picture.zoomedIcon(w));
      // Half the lost size goes to each side, which keeps the centre in place: a picture 16 wide
      // shrunk to 10 moves right by 3. The zoomed copy is w wide, but the offsets use the full
      // picture's size.
      model.paint(*zoomed, e.x() + (picture.width - w) / 2,
                  e.y() + (picture.height - w) / 2);
    }
    for (const game::Shot& shot : s.shots)
      if (shot.alive) model.paint(art.shot, shot.x, shot.y);
    if (g.playerShown()) model.paint(art.player, s.playerX, s.playerY);
    std::uint32_t value = s.score;
    // Digits come off the low end, so the loop runs from the rightmost place. A score of 305
    // paints 5, 0, 3 and then zeros in the places left over.
    for (int i = game::scoreDigits - 1; i >= 0; --i) {
      model.paint(art.digits[value % 10], game::Game::digitX(i),
                  game::Game::hudY);
      value /= 10;
    }
    for (int i = 0; i < s.lives; ++i)
      model.paint(art.life, game::Game::lifeX(i), game::Game::hudY);
    return model;
  }

 private:
  // A failed ASSERT_TRUE records the failure and returns from this function alone, so the write
  // below is skipped and the painting goes on with its next pixel. The macro needs a function
  // returning void.
  void set(int x, int y, unsigned char c) {
    ASSERT_TRUE(x >= 0 && x < game::screenWidth && y >= 0 &&
                y < game::screenHeight)
        << "a sprite outside the screen at " << x << "," << y;
    colours_[static_cast<std::size_t>(y) * game::screenWidth + x] = c;
  }

  // Row after row from the top: pixel (x, y) is at y * screenWidth + x.
  std::vector<unsigned char> colours_;
};

}  // namespace game_test

#endif
