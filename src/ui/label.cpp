/*
 * Gives a control text settings: a font id looked up through the owning window, text and disabled
 * colours, padding and style bits. SetAttribute turns markup attributes into these fields, and
 * each setter invalidates the control so it repaints. Painting and measuring use the control's
 * rectangle shrunk by the padding and the colour from CurrentTextColor. A label that is not
 * attached to a window has no font, so it measures as empty and paints no text.
 */
#include "ui/label.h"

#include "ui/attribute_values.h"
#include "ui/skin_window.h"

namespace SkinUI {

// Answers "Label" with itself; any other name goes to the base control.
void* CLabelControl::GetInterface(std::string_view name) {
  return name == "Label" ? this : CControl::GetInterface(name);
}

bool CLabelControl::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "font") {
    SetFontId(ParseInt(value));
  } else if (name == "textcolor") {
    SetTextColor(ParseColor(value));
  } else if (name == "disabledtextcolor") {
    disabledTextColor_ = ParseColor(value);
  } else if (name == "textpadding") {
    Rect padding;
    // A rejected padding returns false, which the markup builder reports as out of range.
    if (!ReadOffsets(value, padding)) return false;
    SetTextPadding(padding);
  } else if (name == "align") {
    // Tested in this order; the last match wins.
    unsigned style = textStyle_;
    // Example: align="center right" matches both, and right is tested last, so the text aligns
    // right.
    if (ContainsText(value, "left")) style = (style & ~kTextHorizontalMask) | kTextLeft;
    if (ContainsText(value, "center")) style = (style & ~kTextHorizontalMask) | kTextCenter;
    if (ContainsText(value, "right")) style = (style & ~kTextHorizontalMask) | kTextRight;
    SetTextStyle(style);
  } else if (name == "valign") {
    // "center" alone is not a vertical alignment: the default stays.
    unsigned style = textStyle_;
    // Example: valign="top vcenter" ends as kTextVCenter.
    if (ContainsText(value, "top")) style = (style & ~kTextVerticalMask) | kTextTop;
    if (ContainsText(value, "vcenter")) style = (style & ~kTextVerticalMask) | kTextVCenter;
    if (ContainsText(value, "bottom")) style = (style & ~kTextVerticalMask) | kTextBottom;
    SetTextStyle(style);
  } else if (name == "multiline") {
    // Word break and single line exclude each other: setting one clears the other.
    if (ParseBool(value)) {
      SetTextStyle((textStyle_ & ~kTextSingleLine) | kTextWordBreak);
    } else {
      SetTextStyle((textStyle_ & ~kTextWordBreak) | kTextSingleLine);
    }
  } else {
    return CControl::SetAttribute(name, value);
  }
  return true;
}

void CLabelControl::SetFontId(int id) {
  font_ = id;
  Invalidate();
}

// Null when there is no window or the window returns no font for font_.
Font* CLabelControl::GetFont() const { return window_ ? window_->GetFont(font_) : nullptr; }

void CLabelControl::SetTextColor(uint32_t argb) {
  textColor_ = argb;
  Invalidate();
}

void CLabelControl::SetTextPadding(const Rect& padding) {
  textPadding_ = padding;
  Invalidate();
}

void CLabelControl::SetTextStyle(unsigned style) {
  textStyle_ = style;
  Invalidate();
}

uint32_t CLabelControl::ResolveColor(uint32_t argb) const {
  // Zero means unset: the window's default is used, or opaque black without a window.
  if (argb != 0) return argb;
  return window_ ? window_->DefaultTextColor() : 0xFF000000;
}

uint32_t CLabelControl::CurrentTextColor() const {
  // A disabled label uses its own disabled colour if set (non-zero), otherwise the window's.
  if (!enabled_) return disabledTextColor_ != 0 ? disabledTextColor_ : window_->DisabledTextColor();
  return ResolveColor(textColor_);
}

Size CLabelControl::MeasureText(const std::string& text) const {
  Font* font = GetFont();
  if (!font) return {};
  // Wraps at the padded width; a non-positive width is replaced by 9999 so the text is in effect
  // not wrapped.
  const int width = pos_.Deflate(textPadding_).Width();
  return SkinUI::MeasureText(*font, text, textStyle_, width > 0 ? width : 9999);
}

void CLabelControl::PaintText(Canvas& canvas) {
  if (text_.empty()) return;
  Font* font = GetFont();
  if (!font) return;
  // Text colours carry no opacity: the colour's red, green and blue are drawn fully opaque.
  const uint32_t color = 0xFF000000 | (CurrentTextColor() & 0xFFFFFF);
  DrawText(canvas, *font, pos_.Deflate(textPadding_), text_, color, textStyle_);
}

void CLabelControl::PaintFocusMark(Canvas& canvas) {
  // Drawn only when a window exists, this control has the focus and the window shows the mark.
  if (!window_ || !IsFocused() || !window_->IsFocusMarkShown()) return;
  const Rect r = pos_.Deflate({2, 2, 2, 2});
  // A frame under 2 pixels in either direction is not drawn.
  if (r.Width() < 2 || r.Height() < 2) return;
  const uint32_t color = 0xFF000000 | (CurrentTextColor() & 0xFFFFFF);
  // Every second pixel: for r.left 10 and r.right 16 the dots fall at x 10, 12 and 14.
  for (int x = r.left; x < r.right; x += 2) {
    canvas.FillRect({x, r.top, x + 1, r.top + 1}, color);
    canvas.FillRect({x, r.bottom - 1, x + 1, r.bottom}, color);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    canvas.FillRect({r.left, y, r.left + 1, y + 1}, color);
    canvas.FillRect({r.right - 1, y, r.right, y + 1}, color);
  }
}

}  // namespace SkinUI
