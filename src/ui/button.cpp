/*
 * Buttons keep three flags: hot_ while the pointer is over them, capturing_ after a press began on
 * them, and pushed_ while captured with the pointer inside. The mouse handlers update these flags
 * and repaint. A release inside a captured button, Return, or a space character calls Activate,
 * which sends "click" only while the control is enabled and visible. Painting picks a state image
 * and a text colour from the flags, falling back to the normal image and the label's colour. Check
 * boxes add a selected flag that Activate toggles after the click, plus a selected image and
 * colour that win over the button's.
 */
#include "ui/button.h"

#include "ui/accessibility_events.h"
#include "ui/attribute_values.h"
#include "ui/skin_window.h"

namespace SkinUI {

void* CButtonControl::GetInterface(std::string_view name) {
  return name == "Button" ? this : CLabelControl::GetInterface(name);
}

bool CButtonControl::SetAttribute(std::string_view name, std::string_view value) {
  const bool isImage = name == "normalimage" || name == "hotimage" || name == "pushedimage" || name == "disabledimage";
  // The four image attributes are checked before any setter runs. A description whose parse is out
  // of range is refused with false, and the stored image stays as it was.
  if (isImage && !ImageDescription::Parse(value).inRange) return false;
  if (name == "normalimage") {
    SetNormalImage(value);
  } else if (name == "hotimage") {
    SetHotImage(value);
  } else if (name == "pushedimage") {
    SetPushedImage(value);
  } else if (name == "disabledimage") {
    SetDisabledImage(value);
  } else if (name == "hottextcolor") {
    hotTextColor_ = ParseColor(value);
  } else if (name == "pushedtextcolor") {
    pushedTextColor_ = ParseColor(value);
  } else {
    return CLabelControl::SetAttribute(name, value);
  }
  return true;
}

void CButtonControl::SetNormalImage(std::string_view image) {
  normalImage_ = image;
  Invalidate();
}
void CButtonControl::SetHotImage(std::string_view image) {
  hotImage_ = image;
  Invalidate();
}
void CButtonControl::SetPushedImage(std::string_view image) {
  pushedImage_ = image;
  Invalidate();
}
void CButtonControl::SetDisabledImage(std::string_view image) {
  disabledImage_ = image;
  Invalidate();
}

void CButtonControl::SetEnabled(bool enabled) {
  if (!enabled) {
    // Disabled controls get no mouse events from DoEvent, so nothing else would clear these flags.
    // Without this, a control enabled again could look hot or pushed, and its next release could
    // count as a click.
    hot_ = pushed_ = capturing_ = false;
  }
  CLabelControl::SetEnabled(enabled);
}

bool CButtonControl::Activate() {
  // Activate is also reached from keys and from CCheckBoxControl, so it checks the state itself.
  if (!enabled_ || !visible_) return false;
  Notify("click");
  return true;
}

void CButtonControl::OnMouseEnter(ControlEvent&) {
  hot_ = true;
  // Re-entering during a drag that started here shows the pushed look again. Entering without a
  // press only makes the control hot.
  pushed_ = capturing_;
  Invalidate();
}

void CButtonControl::OnMouseLeave(ControlEvent&) {
  hot_ = false;
  // capturing_ stays set, so moving back inside restores pushed_.
  pushed_ = false;
  Invalidate();
}

void CButtonControl::OnMouseDown(ControlEvent&) {
  capturing_ = true;
  pushed_ = true;
  Invalidate();
}

void CButtonControl::OnMouseMove(ControlEvent& event) {
  // Only a drag that began here changes the look. pushed_ follows whether the pointer is inside,
  // and the control repaints only when that changes.
  if (!capturing_) return;
  const bool inside = pos_.Contains(event.pt);
  if (inside != pushed_) {
    pushed_ = inside;
    Invalidate();
  }
}

void CButtonControl::OnMouseUp(ControlEvent& event) {
  // A click only when the button is released over the control it went down on.
  const bool click = capturing_ && pos_.Contains(event.pt);
  capturing_ = false;
  pushed_ = false;
  // A captured drag may end outside the control, so hot_ is taken from the release point.
  hot_ = pos_.Contains(event.pt);
  Invalidate();
  // Last: the click may close the window or hide this very control.
  if (click) Activate();
}

void CButtonControl::OnKeyDown(ControlEvent& event) {
  if (event.key == Key::Return || (event.key == Key::Character && event.character == U' ')) Activate();
}

void CButtonControl::PaintBorder(Canvas& canvas) {
  CLabelControl::PaintBorder(canvas);
  PaintFocusMark(canvas);
}

uint32_t CButtonControl::CurrentTextColor() const {
  // The pushed colour wins over the hot one, and 0 means unset. For example, pushed with
  // pushedTextColor_ 0 and a hot colour set gives the hot colour.
  if (enabled_ && pushed_ && pushedTextColor_ != 0) return pushedTextColor_;
  if (enabled_ && (hot_ || pushed_) && hotTextColor_ != 0) return hotTextColor_;
  return CLabelControl::CurrentTextColor();
}

// With allowPushed false, a pushed enabled control shows hotImage_ instead of pushedImage_. A
// disabled control always takes disabledImage_.
void CButtonControl::PaintStateImages(Canvas& canvas, bool allowPushed) {
  const std::string* image = &normalImage_;
  if (!enabled_) {
    image = &disabledImage_;
  } else if (pushed_ && allowPushed) {
    image = &pushedImage_;
  } else if (hot_ || (pushed_ && !allowPushed)) {
    image = &hotImage_;
  }
  // A missing state image (or one that doesn't decode) falls back to the normal image.
  if (image != &normalImage_ && !image->empty() && DrawImage(canvas, *image)) return;
  DrawImage(canvas, normalImage_);
}

void CButtonControl::PaintStatusImage(Canvas& canvas) { PaintStateImages(canvas, true); }

void* CCheckBoxControl::GetInterface(std::string_view name) {
  return name == "CheckBox" ? this : CButtonControl::GetInterface(name);
}

bool CCheckBoxControl::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selected") {
    // Setting the state from markup sends no notification.
    Selected(ParseBool(value), false);
  } else if (name == "selectedimage") {
    if (!ImageDescription::Parse(value).inRange) return false;
    selectedImage_ = value;
    Invalidate();
  } else if (name == "selectedtextcolor") {
    selectedTextColor_ = ParseColor(value);
    Invalidate();
  } else {
    return CButtonControl::SetAttribute(name, value);
  }
  return true;
}

void CCheckBoxControl::Selected(bool selected, bool notify) {
  // Setting the same value does nothing: no repaint, no accessibility event, no "selectchanged".
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
  if (IAccessibilityEvents* a11y = AccessibilityEvents()) a11y->CheckedChanged(*this);
  if (notify) Notify("selectchanged");
}

bool CCheckBoxControl::Activate() {
  // The base sends "click" first, then the toggle notifies, so listeners see "click" before
  // "selectchanged". A disabled or hidden box does not toggle.
  if (!CButtonControl::Activate()) return false;
  Selected(!selected_);
  return true;
}

void CCheckBoxControl::PaintStatusImage(Canvas& canvas) {
  // When selected, the selected image replaces every state image. If it is empty or fails to draw,
  // the state images are used without the pushed image.
  if (selected_ && !selectedImage_.empty() && DrawImage(canvas, selectedImage_)) return;
  PaintStateImages(canvas, false);
}

uint32_t CCheckBoxControl::CurrentTextColor() const {
  // The selected colour takes precedence over the pushed and hot colours. 0 again means unset.
  if (enabled_ && selected_ && selectedTextColor_ != 0) return selectedTextColor_;
  return CButtonControl::CurrentTextColor();
}

}  // namespace SkinUI
