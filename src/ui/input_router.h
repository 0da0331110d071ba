#pragma once
// Routes a window's mouse and keys to its controls: the control under the pointer (hot), the one
// the mouse button went down on (it keeps the mouse until the button comes up), and the one with
// the keyboard focus. Tab and Shift+Tab move the focus over the enabled, visible buttons, check
// boxes and edit fields in the order of the tree; every other key goes to the focused control.
#include <string_view>

#include "ui/control.h"

namespace SkinUI {

class InputRouter {
 public:
  // A new tree (or none): nothing of the old one is hot, captured or focused any more.
  void SetRoot(CControl* root);

  void MouseMove(Point pt, unsigned modifiers = kModNone);
  void MouseDown(Point pt, unsigned modifiers = kModNone);
  void MouseUp(Point pt, unsigned modifiers = kModNone);
  void MouseLeave();
  void KeyDown(Key key, unsigned modifiers, char32_t character);
  void TextInput(std::string_view text);
  // The input method's composition so far (empty when it was cancelled); `cursor` in characters.
  void TextEditing(std::string_view text, int cursor);

  CControl* Focus() const { return focus_; }
  void SetFocus(CControl* control);
  // Moves the focus to the next (or previous) focusable control, wrapping around. False when the
  // window has none.
  bool MoveFocus(bool forward);
  CControl* Hot() const { return hot_; }
  Point LastMouse() const { return lastMouse_; }
  // The focus mark shows once the keyboard moved the focus, until the mouse is used again.
  bool IsFocusMarkShown() const { return focusMarkShown_; }

  // A control is going away: forget it (and its children) wherever it is held.
  void Forget(const CControl* control);

 private:
  void SetFocusMarkShown(bool shown);
  void Send(CControl* control, ControlEvent& event);

  CControl* root_ = nullptr;
  Point lastMouse_;
  CControl* hot_ = nullptr;
  CControl* captured_ = nullptr;
  CControl* focus_ = nullptr;
  bool focusMarkShown_ = false;
};

}  // namespace SkinUI
