/*
 * The base control holds geometry, colours, images and flags, plus links to its window_ and
 * parent_. Setters compare with the current value and store the new one. Changes to size, padding
 * or visibility call NeedParentUpdate for a window layout; changes to the look call Invalidate to
 * repaint pos_ as clipped by the ancestors. DoEvent drops most events for disabled controls and
 * routes the rest to virtual handlers. DoPaint draws, inside a clip of pos_, the background
 * colour, background image, state image, text and border, in that order. Calls that need a window
 * do nothing until SetWindow supplies one.
 */
#include "ui/control.h"

#include "ui/accessibility_events.h"
#include "ui/attribute_values.h"
#include "ui/canvas.h"
#include "ui/container.h"
#include "ui/skin_window.h"


namespace SkinUI {

CControl::~CControl() {
  // This tells the window the control was joined to, if any, that the control is going away.
  if (window_) window_->ForgetControl(this);
}

void* CControl::GetInterface(std::string_view name) { return name == "Control" ? this : nullptr; }

bool CControl::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "name") {
    SetName(value);
  } else if (name == "text") {
    SetText(value);
  } else if (name == "userdata") {
    SetUserData(value);
  } else if (name == "tooltip") {
    toolTip_ = value;
  } else if (name == "width") {
    int width = 0;
    if (!ReadLength(value, width)) return false;
    SetFixedWidth(width);
  } else if (name == "height") {
    int height = 0;
    if (!ReadLength(value, height)) return false;
    SetFixedHeight(height);
  } else if (name == "minwidth") {
    // The min and max sizes go straight into their fields; no layout is requested here.
    return ReadLength(value, minWidth_);
  } else if (name == "maxwidth") {
    return ReadLength(value, maxWidth_);
  } else if (name == "minheight") {
    return ReadLength(value, minHeight_);
  } else if (name == "maxheight") {
    return ReadLength(value, maxHeight_);
  } else if (name == "pos") {
    // No skin control floats, so of the position only the two sizes it implies matter.
    Rect r;
    // Negative sizes and sizes above kMaxSide are refused with false before either fixed size
    // changes.
    if (!ReadOffsets(value, r) || r.Width() < 0 || r.Height() < 0 || r.Width() > kMaxSide || r.Height() > kMaxSide) {
      return false;
    }
    SetFixedWidth(r.Width());
    SetFixedHeight(r.Height());
  } else if (name == "padding") {
    Rect padding;
    if (!ReadOffsets(value, padding)) return false;
    SetPadding(padding);
  } else if (name == "bkcolor") {
    SetBkColor(ParseColor(value));
  } else if (name == "bkimage") {
    if (!ImageDescription::Parse(value).inRange) return false;
    SetBkImage(value);
  } else if (name == "bordersize") {
    if (!ReadLength(value, borderSize_)) return false;
    Invalidate();
  } else if (name == "bordercolor") {
    borderColor_ = ParseColor(value);
    Invalidate();
  } else if (name == "visible") {
    SetVisible(ParseBool(value));
  } else if (name == "enabled") {
    SetEnabled(ParseBool(value));
  } else if (name == "mouse") {
    mouseEnabled_ = ParseBool(value);
  }
  // Any name not matched above also lands here and is accepted without effect.
  return true;
}

void CControl::SetText(std::string_view text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

void CControl::SetFixedWidth(int width) {
  // A negative size is ignored. An unchanged size requests no layout.
  if (width < 0 || width == fixedWidth_) return;
  fixedWidth_ = width;
  NeedParentUpdate();
}

void CControl::SetFixedHeight(int height) {
  if (height < 0 || height == fixedHeight_) return;
  fixedHeight_ = height;
  NeedParentUpdate();
}

void CControl::SetPadding(const Rect& padding) {
  padding_ = padding;
  NeedParentUpdate();
}

void CControl::SetBkColor(uint32_t argb) {
  if (bkColor_ == argb) return;
  bkColor_ = argb;
  Invalidate();
}

void CControl::SetBkImage(std::string_view description) {
  if (bkImage_ == description) return;
  bkImage_ = description;
  Invalidate();
}

void CControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  // Invalidate while still laid out where it was, so the uncovered area repaints too.
  Invalidate();
  visible_ = visible;
  Invalidate();
  // Hiding takes focus away if it rests on this control or on any control inside it.
  if (!visible) DropFocusWithin();
  NeedParentUpdate();
}

void CControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
  if (!enabled) DropFocusWithin();
}

void CControl::DropFocusWithin() {
  if (!window_) return;
  // This walks from the focused control up through its parents. Focus is cleared when this control
  // is one of them.
  for (CControl* c = window_->GetFocus(); c; c = c->GetParent()) {
    if (c == this) {
      window_->SetFocus(nullptr);
      return;
    }
  }
}

bool CControl::IsFocused() const { return window_ && window_->GetFocus() == this; }

void CControl::SetFocus() {
  if (window_) window_->SetFocus(this);
}

void CControl::Invalidate() {
  // Nothing is repainted when this control or any ancestor is hidden. For example, pos_
  // (0,0,200,50) inside a parent at (0,0,120,300) repaints (0,0,120,50).
  if (!window_ || !visible_) return;
  // Only the part that shows through every ancestor needs repainting.
  Rect visible = pos_;
  for (CControl* p = parent_; p; p = p->GetParent()) {
    if (!p->IsVisible()) return;
    visible = visible.Intersect(p->GetPos());
  }
  window_->Invalidate(visible);
}

void CControl::NeedParentUpdate() {
  if (!window_) return;
  window_->NeedLayout();
}

void CControl::Notify(std::string_view type, intptr_t wParam, intptr_t lParam) {
  if (window_) window_->SendNotify(this, type, wParam, lParam);
}

void CControl::DoEvent(ControlEvent& event) {
  // Disabled controls still receive Timer and KillFocus, so their timers keep notifying and a loss
  // of focus is always seen.
  if (!enabled_ && event.type != EventType::Timer && event.type != EventType::KillFocus) return;
  switch (event.type) {
    case EventType::MouseEnter:
      OnMouseEnter(event);
      break;
    case EventType::MouseLeave:
      OnMouseLeave(event);
      break;
    case EventType::MouseMove:
      OnMouseMove(event);
      break;
    case EventType::ButtonDown:
      OnMouseDown(event);
      break;
    case EventType::ButtonUp:
      OnMouseUp(event);
      break;
    case EventType::KeyDown:
      OnKeyDown(event);
      break;
    case EventType::TextInput:
      OnTextInput(event);
      break;
    case EventType::TextEditing:
      OnTextEditing(event);
      break;
    case EventType::SetFocus:
      OnSetFocus(event);
      // Accessibility hears of the focus after the control's own handler has run.
      if (IAccessibilityEvents* a11y = AccessibilityEvents()) a11y->FocusChanged(*this);
      break;
    case EventType::KillFocus:
      OnKillFocus(event);
      break;
    case EventType::Timer:
      OnTimer(event);
      break;
  }
}

// The default timer handler sends the timer id as wParam.
void CControl::OnTimer(ControlEvent& event) { Notify("timer", static_cast<intptr_t>(event.timerId)); }

bool CControl::IsFocusable() const {
  if (!AcceptsFocus() || !enabled_) return false;
  // A control counts as visible only if it and every ancestor are visible. An empty rectangle also
  // refuses focus.
  for (const CControl* c = this; c; c = c->GetParent()) {
    if (!c->IsVisible()) return false;
  }
  return !pos_.IsEmpty();
}

void CControl::SetPos(const Rect& rect) {
  if (rect == pos_) return;
  // Both the old and the new area are repainted, so nothing stale stays where the control was.
  Invalidate();
  pos_ = rect;
  Invalidate();
}

CControl* CControl::FindControlAt(Point pt) {
  if (!visible_ || !mouseEnabled_ || !pos_.Contains(pt)) return nullptr;
  return this;
}

CControl* CControl::FindControlByName(std::string_view name) { return name_ == name ? this : nullptr; }

void CControl::SetWindow(SkinWindowBase* window, CContainer* parent, bool init) {
  window_ = window;
  parent_ = parent;
  // DoInit runs only for an init join that has a window.
  if (init && window_) DoInit();
}

void CControl::DoPaint(Canvas& canvas, const Rect& dirty) {
  // The clip keeps every paint step below inside pos_.
  if (pos_.Intersect(dirty).IsEmpty()) return;
  canvas.PushClip(pos_);
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
  canvas.PopClip();
}

void CControl::PaintBkColor(Canvas& canvas) {
  // A colour of 0 means no background.
  if (bkColor_ != 0) canvas.FillRect(pos_, bkColor_);
}

void CControl::PaintBkImage(Canvas& canvas) {
  if (!bkImage_.empty()) DrawImage(canvas, bkImage_);
}

void CControl::PaintBorder(Canvas& canvas) {
  // A border is drawn only when both a size and a colour are set.
  if (borderSize_ > 0 && borderColor_ != 0) canvas.DrawBorder(pos_, borderSize_, borderColor_);
}

bool CControl::DrawImage(Canvas& canvas, const std::string& description) {
  if (!window_ || description.empty()) return false;
  // The description is drawn over pos_ with the window's images. The result is false with no
  // window or an empty description; otherwise it is whatever DrawImageDescription returns, which
  // the button's image fallback depends on.
  return DrawImageDescription(canvas, window_->Images(), pos_, ImageDescription::Parse(description));
}

}  // namespace SkinUI
