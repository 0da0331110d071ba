#include "ui/window_surface.h"

#include "ui/container.h"

namespace SkinUI {

bool WindowSurface::Resize(int width, int height) {
  if (width == canvas_.Width() && height == canvas_.Height()) return true;
  if (!canvas_.Resize(width, height)) return false;
  layoutNeeded_ = true;
  dirty_ = {0, 0, width, height};
  return true;
}

void WindowSurface::Invalidate(const Rect& rect) {
  const Rect r = rect.Intersect({0, 0, canvas_.Width(), canvas_.Height()});
  if (!r.IsEmpty()) dirty_ = dirty_.Union(r);
}

Rect WindowSurface::Paint(CControl& root) {
  if (layoutNeeded_) {
    layoutNeeded_ = false;
    const Rect client{0, 0, canvas_.Width(), canvas_.Height()};
    // The root always gets the whole client area; its layout then places everything else.
    if (root.GetPos() == client && root.IsContainer()) {
      static_cast<CContainer&>(root).LayoutChildren();
    } else {
      root.SetPos(client);
    }
  }
  const Rect area = dirty_;
  dirty_ = {};
  if (area.IsEmpty()) return {};
  canvas_.PushClip(area);
  canvas_.Clear(area, 0);
  root.DoPaint(canvas_, area);
  canvas_.PopClip();
  return area;
}

}  // namespace SkinUI
