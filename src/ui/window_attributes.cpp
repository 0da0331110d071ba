#include "ui/window_attributes.h"

#include <algorithm>

#include "ui/attribute_values.h"

namespace SkinUI {

void WindowAttributes::SetCustom(std::string_view name, std::string_view value) {
  custom_[std::string(name)] = std::string(value);
}

const std::string* WindowAttributes::GetCustom(std::string_view name) const {
  for (const auto& [key, value] : custom_) {
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

bool WindowAttributes::IsInsideShape(Point pt, Size client, double scale) const {
  const int w = client.cx, h = client.cy;
  if (pt.x < 0 || pt.y < 0 || pt.x >= w || pt.y >= h) return false;
  const int cx = roundCorner_.cx, cy = roundCorner_.cy;
  if (cx <= 0 && cy <= 0) return true;
  // The region is a rounded rectangle over the window plus one unit right and below, with
  // corner ellipses of cx × cy units; a point is outside only inside a corner square beyond the arc.
  const double rx = std::max(cx * scale, 1.0) / 2.0, ry = std::max(cy * scale, 1.0) / 2.0;
  const double px = pt.x + 0.5, py = pt.y + 0.5;
  const double right = w + scale, bottom = h + scale;
  double ex, ey;
  if (px < rx) {
    ex = rx;
  } else if (px > right - rx) {
    ex = right - rx;
  } else {
    return true;
  }
  if (py < ry) {
    ey = ry;
  } else if (py > bottom - ry) {
    ey = bottom - ry;
  } else {
    return true;
  }
  const double dx = (px - ex) / rx, dy = (py - ey) / ry;
  return dx * dx + dy * dy <= 1.0;
}

bool WindowAttributes::InCaptionBand(Point pt, int clientWidth) const {
  const Rect band{caption_.left, caption_.top, clientWidth - caption_.right, caption_.bottom};
  return band.Contains(pt);
}

}  // namespace SkinUI
