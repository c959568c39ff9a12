// The step clock: the same number of game steps for the same time whatever
// the frame rate, leftovers carried, a stall capped.
#include "clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

// A frame of 1/rate s, rounded up to whole nanoseconds so that `rate`
// frames make a second.
nanoseconds frameOf(int rate) {
  return nanoseconds((1'000'000'000 + rate - 1) / rate);
}

TEST(StepClock, StepsFollowTheTimeNotTheFrames) {
  struct Case {
    int stepsPerSecond;
    nanoseconds frame;
    int frames;
    int steps;  // in all
  };
  const Case cases[] = {
      {70, frameOf(60), 60, 70},         // a 60 Hz display
      {70, frameOf(144), 144, 70},       // 144 Hz
      {70, frameOf(70), 70, 70},         // the VGA's own rate
      {70, milliseconds(100), 10, 70},   // a slow machine
      {70, frameOf(60), 600, 700},       // ten seconds, no drift
      {60, microseconds(16'666), 3, 2},  // just short of 3
      {60, microseconds(16'667), 3, 3}, {70, milliseconds(0), 5, 0},
      {70, milliseconds(-5), 3, 0},  // a clock going back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.stepsPerSecond << " steps/s, " << c.frames
                 << " frames of " << c.frame.count() << " ns");
    present::StepClock clock(c.stepsPerSecond);
    int steps = 0;
    for (int i = 0; i < c.frames; ++i) steps += clock.advance(c.frame);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(StepClock, LeftoverTimeCarriesIntoTheNextFrame) {
  present::StepClock clock(70);
  // 1/140 s is half a step: nothing, then one.
  EXPECT_EQ(clock.advance(nanoseconds(1'000'000'000) / 140), 0);
  EXPECT_EQ(clock.advance(nanoseconds(1'000'000'000) / 140 + nanoseconds(1)),
            1);
}

TEST(StepClock, AStallGivesAtMostTheCapAndNoBacklog) {
  present::StepClock clock(70);
  EXPECT_EQ(clock.advance(seconds(3)), present::StepClock::maxStepsPerFrame);
  EXPECT_EQ(clock.advance(milliseconds(1)), 0);
}

}  // namespace
