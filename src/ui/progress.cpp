#include "ui/progress.h"

#include <algorithm>
#include <climits>

#include "ui/accessibility_events.h"
#include "ui/attribute_values.h"
#include "ui/canvas.h"
#include "ui/image_description.h"
#include "ui/skin_window.h"

namespace SkinUI {

void* CProgressControl::GetInterface(std::string_view name) {
  return name == "Progress" ? this : CLabelControl::GetInterface(name);
}

bool CProgressControl::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "foreimage") {
    if (!ImageDescription::Parse(value).inRange) return false;
    SetForeImage(value);
  } else if (name == "min") {
    SetMinValue(ParseInt(value));
  } else if (name == "max") {
    SetMaxValue(ParseInt(value));
  } else if (name == "value") {
    SetValue(ParseInt(value));
  } else {
    return CLabelControl::SetAttribute(name, value);
  }
  return true;
}

void CProgressControl::Normalize() {
  // The range needs room for a maximum above the minimum.
  min_ = std::min(min_, INT_MAX - 1);
  if (max_ <= min_) max_ = min_ + 1;
  value_ = std::clamp(value_, min_, max_);
}

void CProgressControl::SetMinValue(int value) {
  min_ = value;
  Normalize();
  Invalidate();
}

void CProgressControl::SetMaxValue(int value) {
  max_ = value;
  Normalize();
  Invalidate();
}

void CProgressControl::SetValue(int value) {
  const int old = value_;
  value_ = value;
  Normalize();
  if (value_ == old) return;
  Invalidate();
  if (IAccessibilityEvents* a11y = AccessibilityEvents()) a11y->ValueChanged(*this);
}

void CProgressControl::SetForeImage(std::string_view image) {
  foreImage_ = image;
  Invalidate();
}

int CProgressControl::FilledWidth() const {
  // In 64 bits: a range of almost 2^32 must neither overflow the subtraction nor the product.
  const int64_t done = static_cast<int64_t>(value_) - min_;
  const int64_t range = static_cast<int64_t>(max_) - min_;
  return static_cast<int>(pos_.Width() * done / range);
}

void CProgressControl::PaintStatusImage(Canvas& canvas) {
  if (foreImage_.empty() || !window_) return;
  const int filled = FilledWidth();
  if (filled <= 0) return;
  // The fore image is laid over the filled part only: its nine-grid fits that part, so the
  // rounded end follows the value instead of being cut off.
  const Rect part{pos_.left, pos_.top, pos_.left + filled, pos_.bottom};
  ImageDescription desc = ImageDescription::Parse(foreImage_);
  DrawImageDescription(canvas, window_->Images(), part, desc);
}

}  // namespace SkinUI
