/*
 * Keeps a window's canvas in step with its size and scale, and repaints only what is out of date.
 * Resize and SetScale reallocate the canvas and mark everything invalid, Invalidate clips
 * rectangles to the surface and grows the dirty area, and Paint lays out first when needed, then
 * clips to and clears the dirty area before the root draws.
 */
#include "ui/window_surface.h"

#include "ui/container.h"

namespace SkinUI {

bool WindowSurface::Resize(int width, int height) {
  // The same size again reallocates nothing and forces no layout or repaint.
  if (width == size_.cx && height == size_.cy) return true;
  if (!canvas_.Resize(width, height, canvas_.Scale())) return false;
  size_ = {width, height};
  layoutNeeded_ = true;
  dirty_ = {0, 0, width, height};
  return true;
}

bool WindowSurface::SetScale(double scale) {
  if (scale == canvas_.Scale()) return true;
  if (!canvas_.Resize(size_.cx, size_.cy, scale)) return false;
  dirty_ = {0, 0, size_.cx, size_.cy};
  return true;
}

void WindowSurface::Invalidate(const Rect& rect) {
  const Rect r = rect.Intersect({0, 0, size_.cx, size_.cy});
  if (!r.IsEmpty()) dirty_ = dirty_.Union(r);
}

Rect WindowSurface::Paint(CControl& root) {
  if (layoutNeeded_) {
    layoutNeeded_ = false;
    const Rect client{0, 0, size_.cx, size_.cy};
    // The root always gets the whole client area; its layout then places everything else.
    if (root.GetPos() == client && root.IsContainer()) {
      static_cast<CContainer&>(root).LayoutChildren();
    } else {
      root.SetPos(client);
    }
  }
  const Rect area = dirty_;
  // Cleared before the root paints, so any Invalidate made during DoPaint is kept for the next
  // Paint.
  dirty_ = {};
  if (area.IsEmpty()) return {};
  canvas_.PushClip(area);
  canvas_.Clear(area, 0);
  root.DoPaint(canvas_, area);
  canvas_.PopClip();
  return area;
}

}  // namespace SkinUI
