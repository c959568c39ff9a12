// The game's own random numbers: Marsaglia's 32-bit xorshift (shifts 13,
// 17, 5), so every build and host draws the same numbers for the same seed.
#ifndef TAVRICK_GAME_RNG_H
#define TAVRICK_GAME_RNG_H

#include <cstdint>

namespace game {

class Rng {
 public:
  // xorshift never leaves 0, so seed 0 starts from a fixed other state.
  static constexpr std::uint32_t zeroSeedState = 0x9E3779B9u;

  Rng() : Rng(1) {}
  explicit Rng(std::uint32_t seed) : state_(seed != 0 ? seed : zeroSeedState) {}

  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // A number from 0 to n - 1 (n > 0): the next number modulo n.
  int below(int n) {
    return static_cast<int>(next() % static_cast<std::uint32_t>(n));
  }
  // A number from low to high, both included.
  int between(int low, int high) { return low + below(high - low + 1); }

  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_;
};

}  // namespace game

#endif
