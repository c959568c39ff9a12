// Fixed steps of game time against a host's clock: a program advances in
// steps of 1 / stepsPerSecond seconds, as many per presented frame as the
// time since the last frame holds, so it plays at the same speed on any
// display rate. Time left over carries into the next frame.
#ifndef TAVRICK_PRESENT_CLOCK_H
#define TAVRICK_PRESENT_CLOCK_H

#include <chrono>
#include <cstdint>

namespace present {

class StepClock {
 public:
  using duration = std::chrono::nanoseconds;
  // More steps than this in one frame are dropped (after a stall, such as a
  // window being dragged), so the program does not race to catch up.
  static constexpr int maxStepsPerFrame = 8;

  explicit StepClock(int stepsPerSecond);
  // The steps due after `elapsed` more time.
  int advance(duration elapsed);

 private:
  // Time owed, in nanoseconds times the step rate, so that steps of a
  // rate that does not divide a second add up exactly.
  std::int64_t rate_;
  std::int64_t owed_ = 0;
};

}  // namespace present

#endif
