/*
 * Turns elapsed nanoseconds into whole steps with integer arithmetic, so no rounding error builds
 * up.
 */
#include "clock.h"

#include <algorithm>

namespace present {

namespace {
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
}

StepClock::StepClock(int stepsPerSecond) : rate_(std::max(1, stepsPerSecond)) {}

int StepClock::advance(duration elapsed) {
  // At 60 steps a second, 16 ms owes 960,000,000, no step yet; another 16 ms makes 1,920,000,000,
  // one step. Negative time counts as none.
  owed_ += std::max<std::int64_t>(elapsed.count(), 0) * rate_;
  const std::int64_t due = owed_ / nanosecondsPerSecond;
  if (due > maxStepsPerFrame) {
    owed_ = 0;
    return maxStepsPerFrame;
  }
  owed_ -= due * nanosecondsPerSecond;
  return static_cast<int>(due);
}

}  // namespace present
