/*
 * Keeps two lists of key names, the keys down now and the presses not yet cleared by endStep();
 * apply() turns a recorded event into the same calls a host can make directly.
 */
#include "input.h"

#include <algorithm>

namespace present {

bool InputState::contains(const std::vector<std::string>& keys,
                          std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void InputState::apply(const InputEvent& event) {
  switch (event.kind) {
    case InputKind::keyDown:
      keyDown(event.key);
      return;
    case InputKind::keyUp:
      keyUp(event.key);
      return;
    case InputKind::quit:
      requestQuit();
      return;
    case InputKind::focusLost:
      setFocused(false);
      return;
    case InputKind::focusGained:
      setFocused(true);
      return;
  }
}

void InputState::setFocused(bool focused) {
  focused_ = focused;
  // pressed_ is left alone, so a press made just before the focus went still reaches the next
  // step.
  if (!focused) held_.clear();
}

void InputState::keyDown(std::string_view key) {
  if (key.empty()) return;
  // A held key repeats its down event in most hosts: that is no new press.
  if (contains(held_, key)) return;
  held_.emplace_back(key);
  // Down, up, down within one step finds the name here already, so it is listed once.
  if (!contains(pressed_, key)) pressed_.emplace_back(key);
}

void InputState::keyUp(std::string_view key) { std::erase(held_, key); }

bool InputState::held(std::string_view key) const {
  return contains(held_, key);
}

bool InputState::pressed(std::string_view key) const {
  return contains(pressed_, key);
}

}  // namespace present
