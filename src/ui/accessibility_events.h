#pragma once
// What the toolkit tells a screen-reader bridge: the changes a listener must hear about at once
// (focus, check state, progress value) and the moments the window's tree may have changed (after a
// paint, which follows every change of text, visibility, layout or page). Controls call these only
// while an observer is installed on their thread, so a session without a screen reader pays one
// null check per change.
#include <cstdint>

namespace SkinUI {

class CControl;
class SkinWindowBase;

class IAccessibilityEvents {
 public:
  virtual ~IAccessibilityEvents() = default;
  virtual void FocusChanged(CControl& control) = 0;
  virtual void CheckedChanged(CControl& control) = 0;
  virtual void ValueChanged(CControl& control) = 0;
  // The window painted: its controls' texts, states and places are current.
  virtual void WindowPainted(SkinWindowBase& window) = 0;
  // A message posted to the window; true when it was the observer's own and is handled.
  virtual bool HandleMessage(SkinWindowBase& window, uint32_t message) = 0;
};

// The calling thread's observer, or null. The windows of a thread and their controls live on that
// thread, so each window thread has at most one bridge.
inline IAccessibilityEvents*& AccessibilityEventsSlot() {
  static thread_local IAccessibilityEvents* observer = nullptr;
  return observer;
}
inline IAccessibilityEvents* AccessibilityEvents() { return AccessibilityEventsSlot(); }

}  // namespace SkinUI
