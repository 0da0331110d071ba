#pragma once
// A window's pixels and what of them is out of date: the invalid rectangle and whether the tree
// must be laid out again. Painting repaints exactly the invalid part. Sizes and rectangles are in
// the markup's units; the pixels are drawn at the surface's scale.
#include "ui/canvas.h"
#include "ui/geometry.h"

namespace SkinUI {

class CControl;

class WindowSurface {
 public:
  // False, and nothing changes, when a side is negative or larger than kMaxSide. A new size
  // invalidates everything.
  bool Resize(int width, int height);
  // Device pixels per unit. False, and nothing changes, when the window would be larger than
  // kMaxSide pixels at that scale. A new scale invalidates everything.
  bool SetScale(double scale);
  double Scale() const { return canvas_.Scale(); }
  Size ClientSize() const { return size_; }
  void Invalidate(const Rect& rect);
  void InvalidateAll() { Invalidate({0, 0, size_.cx, size_.cy}); }
  void NeedLayout() { layoutNeeded_ = true; }
  bool NeedsPaint() const { return layoutNeeded_ || !dirty_.IsEmpty(); }
  // Lays the root out over the whole surface when needed, then repaints the invalid part and
  // returns it (empty when nothing was invalid).
  Rect Paint(CControl& root);
  const Canvas& Pixels() const { return canvas_; }

 private:
  Canvas canvas_;
  Size size_;
  Rect dirty_;
  bool layoutNeeded_ = true;
};

}  // namespace SkinUI
