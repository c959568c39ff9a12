// An independent picture of what the game must show: the background tile
// repeated over the playfield and the strip below it (or black at game
// over), then every sprite the state says is visible, in drawing order,
// solid pixels only, all from the sprites' own pixels (getPixel), never
// from the kit's pages.
#ifndef TAVRICK_GAME_TESTS_FRAME_MODEL_H
#define TAVRICK_GAME_TESTS_FRAME_MODEL_H

#include <tavrick/qublib.h>

#include <memory>
#include <string_view>
#include <vector>

#include "game.h"

namespace game_test {

// The game's sprites in the normal form, pixels readable.
struct Pictures {
  icon player, enemyA, enemyB, shot, tile, life, explode;
  icon digits[10];
  icon letters[game::letterCount];

  explicit Pictures(const char* archivePath) {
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
    load(explode, "explode.qub");
    for (int i = 0; i < game::letterCount; ++i)
      load(letters[i], std::string("letter") + game::letters[i] + ".qub");
    for (int d = 0; d < 10; ++d)
      load(digits[d], "digit" + std::to_string(d) + ".qub");
  }
};

class FrameModel {
 public:
  FrameModel() : colours_(game::screenWidth * game::screenHeight) {}

  unsigned char at(int x, int y) const {
    return colours_[static_cast<std::size_t>(y) * game::screenWidth + x];
  }

  // Every sprite stays inside the playfield, which every display shows.
  void paint(icon& sprite, int x, int y) {
    for (int sy = 0; sy < sprite.height; ++sy)
      for (int sx = 0; sx < sprite.width; ++sx) {
        const unsigned char c = sprite.getPixel(sx, sy);
        if (c == 0) continue;
        ASSERT_LT(y + sy, game::playfieldHeight)
            << "a sprite below the playfield at " << x << "," << y;
        set(x + sx, y + sy, c);
      }
  }

  void background(icon& tile) {
    for (int y = 0; y < game::screenHeight; ++y)
      for (int x = 0; x < game::screenWidth; ++x)
        set(x, y,
            y < game::playfieldHeight
                ? tile.getPixel(x % tile.width, y % tile.height)
            : y == game::playfieldHeight ? 8
                                         : 2);
  }

  // A zoomed copy of `picture`, `width` square, at (x, y).
  void paintZoomed(icon& picture, int width, int x, int y) {
    std::unique_ptr<icon> zoomed(picture.zoomedIcon(width));
    paint(*zoomed, x, y);
  }

  // Capitals from the letters "a".."z" of `text`, centred.
  void write(Pictures& art, std::string_view text, int y) {
    int x =
        (game::screenWidth - game::letterSize * static_cast<int>(text.size())) /
        2;
    for (char c : text) {
      const std::string_view known = game::letters;
      const std::size_t at = known.find(c);
      if (c != ' ') {
        EXPECT_NE(at, std::string_view::npos) << c;
        if (at != std::string_view::npos) paint(art.letters[at], x, y);
      }
      x += game::letterSize;
    }
  }

  void score(Pictures& art, std::uint32_t value, int (*left)(int), int y) {
    for (int i = game::scoreDigits - 1; i >= 0; --i) {
      paint(art.digits[value % 10], left(i), y);
      value /= 10;
    }
  }

  // The whole frame of `g`'s state.
  static FrameModel of(const game::Game& g, Pictures& art) {
    FrameModel model;
    const game::State& s = g.state();
    if (s.phase == game::Phase::over) {
      model.write(art, "game over", game::gameOverY);
      model.score(art, s.score, game::Game::finalDigitX, game::finalScoreY);
      model.write(art, "press space", game::pressSpaceY);
      return model;
    }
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
      model.paintZoomed(picture, w, e.x() + (picture.width - w) / 2,
                        e.y() + (picture.height - w) / 2);
    }
    for (const game::Shot& shot : s.shots)
      if (shot.alive) model.paint(art.shot, shot.x, shot.y);
    if (g.playerShown()) model.paint(art.player, s.playerX, s.playerY);
    const game::Burst burst = g.burst();
    if (burst.width > 0)
      model.paintZoomed(art.explode, burst.width, burst.x, burst.y);
    model.score(art, s.score, game::Game::digitX, game::Game::hudY);
    for (int i = 0; i < s.lives; ++i)
      model.paint(art.life, game::Game::lifeX(i), game::Game::hudY);
    if (s.paused) model.write(art, "paused", game::pausedY);
    return model;
  }

 private:
  void set(int x, int y, unsigned char c) {
    ASSERT_TRUE(x >= 0 && x < game::screenWidth && y >= 0 &&
                y < game::screenHeight)
        << "a sprite outside the screen at " << x << "," << y;
    colours_[static_cast<std::size_t>(y) * game::screenWidth + x] = c;
  }

  std::vector<unsigned char> colours_;
};

}  // namespace game_test

#endif
