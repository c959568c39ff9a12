// What a host hands a program of the keyboard and the window: key presses
// and releases by key name, and a request to quit. A host (a window, a
// browser page, a script) turns its own events into these, so the program
// never sees the host's headers.
//
// Key names are lower case: "left", "right", "up", "down", "space",
// "escape", "enter", "tab", "backspace", "f1" to "f12", the letters "a" to
// "z", the digits "0" to "9", and "+", "-" and "=". A host passes other keys by
// a name of its own choosing or not at all.
//
// A host also says when its window or page loses the keyboard's focus and
// gets it back (focusLost, focusGained); a program that pauses then reads
// focused() in its step.
#ifndef TAVRICK_PRESENT_INPUT_H
#define TAVRICK_PRESENT_INPUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace present {

enum class InputKind : std::uint8_t {
  keyDown,
  keyUp,
  quit,
  focusLost,
  focusGained
};

struct InputEvent {
  InputKind kind = InputKind::keyDown;
  std::string key;  // empty for quit and the focus events
};

// The keys held now, the ones pressed since the last step, and whether the
// program was asked to quit.
class InputState {
 public:
  void apply(const InputEvent& event);
  void keyDown(std::string_view key);
  void keyUp(std::string_view key);
  void requestQuit() { quit_ = true; }
  // Losing the focus lets go of every held key: the host sees no key
  // release while another window has the keyboard.
  void setFocused(bool focused);

  bool held(std::string_view key) const;
  // True when `key` went down since the last endStep(), even if it is up
  // again: a tap shorter than a step still counts.
  bool pressed(std::string_view key) const;
  bool quitRequested() const { return quit_; }
  bool focused() const { return focused_; }

  // Forgets the presses, once a step has seen them.
  void endStep() { pressed_.clear(); }

 private:
  static bool contains(const std::vector<std::string>& keys,
                       std::string_view key);

  std::vector<std::string> held_;
  std::vector<std::string> pressed_;
  bool quit_ = false;
  bool focused_ = true;
};

}  // namespace present

#endif
