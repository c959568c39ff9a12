// The input state a host fills: held keys, presses since the last step,
// quit.
#include "input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using present::InputEvent;
using present::InputKind;

InputEvent down(const char* key) { return {InputKind::keyDown, key}; }
InputEvent up(const char* key) { return {InputKind::keyUp, key}; }

TEST(InputState, HeldAndPressedFollowTheEvents) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    bool endStepAfter;  // a step has seen the events
    // Expected answers for the key "left" alone, so the "right" case expects false for both held
    // and pressed; quit belongs to the whole state.
    bool held, pressed, quit;
  };
  const Case cases[] = {
      {"down", {down("left")}, false, true, true, false},
      {"down, then a step", {down("left")}, true, true, false, false},
      {"a tap within one step",
       {down("left"), up("left")},
       false,
       false,
       true,
       false},
      {"up without down", {up("left")}, false, false, false, false},
      {"another key", {down("right")}, false, false, false, false},
      {"down, up, down",
       {down("left"), up("left"), down("left")},
       true,
       true,
       false,
       false},
      {"quit", {{InputKind::quit, {}}}, true, false, false, true},
      {"an empty name", {down("")}, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    present::InputState input;
    for (const InputEvent& e : c.events) input.apply(e);
    // Ending the step drops the presses but keeps held keys and the quit request: down, up, down
    // and then a step leaves "left" held and not pressed, and a quit is still reported.
    if (c.endStepAfter) input.endStep();
    EXPECT_EQ(input.held("left"), c.held);
    EXPECT_EQ(input.pressed("left"), c.pressed);
    EXPECT_EQ(input.quitRequested(), c.quit);
  }
}

TEST(InputState, AKeyRepeatIsNoNewPress) {
  present::InputState input;
  input.keyDown("space");
  input.endStep();
  // The key is still held from before the step, so this second down must not count as a press;
  // only a down that follows an up does.
  input.keyDown("space");  // the host's auto-repeat
  EXPECT_TRUE(input.held("space"));
  EXPECT_FALSE(input.pressed("space"));
  input.keyUp("space");
  input.keyDown("space");
  EXPECT_TRUE(input.pressed("space"));
}

TEST(InputState, KeysAreKeptApart) {
  present::InputState input;
  input.keyDown("left");
  input.keyDown("space");
  input.keyUp("left");
  EXPECT_FALSE(input.held("left"));
  EXPECT_TRUE(input.held("space"));
  // No step has ended since the down, so the press outlives the release and a quick tap is not
  // lost.
  EXPECT_TRUE(input.pressed("left"));
  EXPECT_FALSE(input.held("right"));
}

TEST(InputState, LosingTheFocusLetsGoOfTheHeldKeys) {
  present::InputState input;
  EXPECT_TRUE(input.focused());
  input.keyDown("left");
  input.keyDown("space");
  input.apply({InputKind::focusLost, {}});
  EXPECT_FALSE(input.focused());
  EXPECT_FALSE(input.held("left"));
  EXPECT_FALSE(input.held("space"));
  // The key that was held is pressed anew once the focus is back.
  input.apply({InputKind::focusGained, {}});
  EXPECT_TRUE(input.focused());
  // Clears the press made before the focus was lost, which could otherwise satisfy the check below
  // by itself.
  input.endStep();
  // Had the focus loss left the key held, this down would pass for a repeat and give no press.
  input.keyDown("left");
  EXPECT_TRUE(input.pressed("left"));
  EXPECT_FALSE(input.quitRequested());
}

}  // namespace
