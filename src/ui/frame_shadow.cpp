#include "ui/frame_shadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/image_description.h"
#include "ui/skin_window.h"

namespace SkinUI {
namespace {

constexpr int kMaxShadowSize = 20;
constexpr int kMaxSharpness = 20;
constexpr int kMaxDarkness = 255;
constexpr int kMaxOffset = 20;

// The inside points of one line: from `start` up to (not including) `end`; empty when start is
// not below end.
struct Span {
  int start;
  int end;
  bool Empty() const { return start >= end; }
};

bool SidesInRange(const Rect& r) {
  auto ok = [](int v) { return v >= 0 && v <= kMaxSide; };
  return ok(r.left) && ok(r.top) && ok(r.right) && ok(r.bottom);
}

// Pass 1: each parent line's first and last inside point, one hit test per pixel and no more
// than it takes to find them. A line with none is (W, 0); so is every line without a shape.
std::vector<Span> ScanRegion(Size parent, const RegionTest& region) {
  const int w = parent.cx, h = parent.cy;
  std::vector<Span> spans(h, Span{w, 0});
  if (!region) return spans;
  for (int y = 0; y < h; ++y) {
    int start = 0;
    while (start < w && !region({start, y})) ++start;
    if (start == w) continue;
    int last = w - 1;
    while (last > start && !region({last, y})) --last;
    spans[y] = {start, last + 1};
  }
  return spans;
}

}  // namespace

RegionTest ShadowRegionOf(const SkinWindowBase& window) {
  const Size corner = window.RoundCorner();
  if (corner.cx == 0 && corner.cy == 0) return {};
  return [&window](Point pt) { return window.IsInsideRegion(pt); };
}

CFrameShadow::~CFrameShadow() {
  if (presenter_) presenter_->Destroy();
}

bool CFrameShadow::Attach(const IShadowParent& parent, std::unique_ptr<IShadowPresenter> presenter) {
  if (!presenter) return false;
  if (presenter_) presenter_->Destroy();
  parent_ = &parent;
  presenter_ = std::move(presenter);
  scale_ = parent.Scale();
  refreshPending_ = false;
  switch (parent.State()) {
    case IShadowParent::ShowState::Hidden:
      status_ = kEnabled;
      break;
    case IShadowParent::ShowState::Minimized:
    case IShadowParent::ShowState::Maximized:
      status_ = kEnabled | kParentShown;
      break;
    case IShadowParent::ShowState::Normal:
      status_ = kEnabled | kShown | kParentShown;
      presenter_->Show();
      Refresh();
      break;
  }
  return true;
}

bool CFrameShadow::SetShadowSize(int size) {
  if (size < -kMaxShadowSize || size > kMaxShadowSize) return false;
  size_ = static_cast<int8_t>(size);
  RefreshIfShown();
  return true;
}

bool CFrameShadow::SetShadowSharpness(int sharpness) {
  if (sharpness < 0 || sharpness > kMaxSharpness) return false;
  sharpness_ = static_cast<uint8_t>(sharpness);
  RefreshIfShown();
  return true;
}

bool CFrameShadow::SetShadowDarkness(int darkness) {
  if (darkness < 0 || darkness > kMaxDarkness) return false;
  darkness_ = static_cast<uint8_t>(darkness);
  RefreshIfShown();
  return true;
}

bool CFrameShadow::SetShadowOffset(int x, int y) {
  if (x < -kMaxOffset || x > kMaxOffset || y < -kMaxOffset || y > kMaxOffset) return false;
  xOffset_ = static_cast<int8_t>(x);
  yOffset_ = static_cast<int8_t>(y);
  RefreshIfShown();
  return true;
}

bool CFrameShadow::SetShadowColor(uint32_t color) {
  color_ = color;
  RefreshIfShown();
  return true;
}

bool CFrameShadow::SetShadowImage(ImageCache& images, std::string_view name, const Rect& extents,
                                  const Rect& cornerExtra) {
  // A negative reach would make the shadow smaller than the window it surrounds.
  if (!SidesInRange(extents) || !SidesInRange(cornerExtra)) return false;
  const Image* loaded = images.Get(name);
  if (!loaded) return false;
  // A copy of its own, so the shadow doesn't depend on how long the window keeps its images.
  image_ = std::make_unique<Image>(*loaded);
  extents_ = extents;
  cornerExtra_ = cornerExtra;
  RefreshIfShown();
  return true;
}

void CFrameShadow::RefreshIfShown() {
  if (IsShown()) Refresh();
}

void CFrameShadow::Refresh() {
  if (!presenter_ || !parent_) return;
  const Rect frame = parent_->ScreenRect();
  const Canvas bitmap = RenderBitmap({frame.Width(), frame.Height()}, parent_->Region());
  presenter_->Push(ShadowPosition(frame), bitmap);
}

int CFrameShadow::Scaled(int value) const {
  return scale_ == 1.0 ? value : static_cast<int>(std::lround(value * scale_));
}

Rect CFrameShadow::ScaledExtents() const {
  return {Scaled(extents_.left), Scaled(extents_.top), Scaled(extents_.right), Scaled(extents_.bottom)};
}

Point CFrameShadow::ShadowPosition(const Rect& parent) const {
  if (image_) {
    const Rect e = ScaledExtents();
    return {parent.left - e.left, parent.top - e.top};
  }
  return {parent.left + Scaled(xOffset_) - Scaled(size_), parent.top + Scaled(yOffset_) - Scaled(size_)};
}

Size CFrameShadow::ShadowSize(Size parent) const {
  if (image_) {
    const Rect e = ScaledExtents();
    return {parent.cx + e.left + e.right, parent.cy + e.top + e.bottom};
  }
  return {parent.cx + 2 * Scaled(size_), parent.cy + 2 * Scaled(size_)};
}

Canvas CFrameShadow::RenderBitmap(Size parent, const RegionTest& region) const {
  const Size size = ShadowSize(parent);
  Canvas bitmap;
  // A shadow that would have no pixels, or more than any canvas holds, stays empty.
  if (parent.cx <= 0 || parent.cy <= 0 || size.cx <= 0 || size.cy <= 0 || !bitmap.Resize(size.cx, size.cy)) {
    return Canvas{};
  }
  if (image_) {
    // The grid is laid out in units, on a canvas at the parent's scale with the bitmap's pixels;
    // where rounding gives no such canvas, the 1× grid over the pixels is the nearest thing.
    Size units = size;
    if (scale_ != 1.0) {
      Canvas scaled;
      const Size candidate{static_cast<int>(std::lround(size.cx / scale_)),
                           static_cast<int>(std::lround(size.cy / scale_))};
      if (scaled.Resize(candidate.cx, candidate.cy, scale_) && scaled.Width() == size.cx &&
          scaled.Height() == size.cy) {
        bitmap = std::move(scaled);
        units = candidate;
      }
    }
    const Rect corners{extents_.left + cornerExtra_.left, extents_.top + cornerExtra_.top,
                       extents_.right + cornerExtra_.right, extents_.bottom + cornerExtra_.bottom};
    NineGrid grid;
    grid.source = {0, 0, image_->UnitWidth(), image_->UnitHeight()};
    grid.dest = {0, 0, units.cx, units.cy};
    grid.corner = corners;
    grid.hole = true;  // the window covers the middle
    DrawNineGrid(bitmap, *image_, grid);
  } else {
    RenderShadow(bitmap, parent, region);
  }
  return bitmap;
}

uint32_t CFrameShadow::ShadowPixel(uint32_t alpha) const {
  const uint32_t red = color_ & 0xFF, green = (color_ >> 8) & 0xFF, blue = (color_ >> 16) & 0xFF;
  // Integer division, not rounding: the shadow's pixels are fixed to the last bit.
  return (alpha << 24) | ((red * alpha / 255) << 16) | ((green * alpha / 255) << 8) | (blue * alpha / 255);
}

void CFrameShadow::RenderShadow(Canvas& bitmap, Size parent, const RegionTest& region) const {
  // Parent and bitmap are in pixels; so are the size, sharpness and offsets at the parent's scale,
  // which keeps the shadow's rim as wide, relative to the window, as at 1×.
  const int w = parent.cx, h = parent.cy;
  const int s = Scaled(size_), p = Scaled(sharpness_), x = Scaled(xOffset_), y = Scaled(yOffset_);
  const uint32_t d = darkness_;
  const int ws = w + 2 * s, hs = h + 2 * s;
  if (w <= 0 || h <= 0 || bitmap.Width() != ws || bitmap.Height() != hs) return;

  // Pass 1: the parent's shape, line by line.
  const std::vector<Span> parentSpans = ScanRegion(parent, region);

  // Pass 2: anchor spans in shadow coordinates, one empty line above and below all of them.
  const int n = std::max(h, hs);
  std::vector<Span> anchors(n + 2, Span{w, 0});
  const int firstEntry = s > 0 ? s + 1 : 1;
  for (int line = 0; line < h; ++line) {
    const Span& span = parentSpans[line];
    anchors[firstEntry + line] = span.Empty() ? Span{w, 0} : Span{span.start + s, span.end + s};
  }

  // Pass 3: erosion, one pixel in from every side per pass, so the soft edge grows inwards by
  // as much as the sharpness exceeds the size. Each pass reads only the previous pass.
  for (int pass = 0; pass < p - s; ++pass) {
    std::vector<Span> next = anchors;
    for (int j = 1; j <= n; ++j) {
      next[j].start = std::max({anchors[j - 1].start, anchors[j].start, anchors[j + 1].start}) + 1;
      next[j].end = std::min({anchors[j - 1].end, anchors[j].end, anchors[j + 1].end}) - 1;
    }
    anchors = std::move(next);
  }

  // Pass 4: the kernel, full darkness within Q of its centre and fading out to K.
  const int k = std::max(s, p);
  const int q = s > p ? s - p : 0;
  const int side = 2 * k + 1;
  std::vector<uint32_t> kernel(static_cast<size_t>(side) * side, 0);
  for (int dy = -k; dy <= k; ++dy) {
    for (int dx = -k; dx <= k; ++dx) {
      const double dist = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      uint32_t value = 0;
      if (dist < q) {
        value = ShadowPixel(d);
      } else if (dist <= k) {
        value = ShadowPixel(static_cast<uint32_t>((1.0 - (dist - q) / (p + 1)) * d));
      }
      kernel[static_cast<size_t>(dy + k) * side + (dx + k)] = value;
    }
  }

  // Pass 5: the blurred border. A line's anchor span is entry line + 1 + max(-S, 0); only its
  // ends that its neighbours don't share are stamped with the kernel.
  const int entryOffset = std::max(-s, 0);
  auto anchor = [&](int line) -> const Span& { return anchors[line + 1 + entryOffset]; };
  auto stamp = [&](int line, int column) {
    const int dxFrom = std::max(-k, -column), dxTo = std::min(k, ws - 1 - column);
    for (int dy = std::max(-k, -line); dy <= k && line + dy < hs; ++dy) {
      uint32_t* row = bitmap.Row(line + dy);
      const uint32_t* cells = &kernel[static_cast<size_t>(dy + k) * side + k];
      for (int dx = dxFrom; dx <= dxTo; ++dx) row[column + dx] = std::max(row[column + dx], cells[dx]);
    }
  };
  for (int line = k; line <= hs - k - 1; ++line) {
    const Span& span = anchor(line);
    if (span.Empty()) continue;
    const Span& above = anchor(line - 1);
    const Span& below = anchor(line + 1);
    int j = span.start;
    for (const int until = std::min(span.end, std::max(above.start, below.start) + 1); j < until; ++j) stamp(line, j);
    for (j = std::max(j, std::min(above.end, below.end) - 1); j < span.end; ++j) stamp(line, j);
  }

  // Pass 6: clean-up. The core is solid, and everything under the parent (after the offset) is
  // fully transparent, so the window shows through and only the rim around it is shaded.
  const uint32_t core = ShadowPixel(d);
  auto fill = [&](int line, int from, int to, uint32_t value) {
    from = std::max(from, 0);
    to = std::min(to, ws);
    if (from < to) std::fill(bitmap.Row(line) + from, bitmap.Row(line) + to, value);
  };
  const int firstLine = std::min(k, std::max(s - y, 0));
  const int endLine = std::max(hs - k, std::min(h + s - y, h + 2 * s));
  for (int line = firstLine; line < endLine; ++line) {
    const Span& span = anchor(line);
    const int r = line - s + y;
    if (r < 0 || r >= h) {
      fill(line, span.start, span.end, core);
      continue;
    }
    const Span& under = parentSpans[r];
    fill(line, span.start, std::min(under.start + s - x, span.end), core);
    fill(line, std::max(under.start + s - x, 0), std::min(under.end + s - x, ws), 0);
    fill(line, std::max(under.end + s - x, span.start), span.end, core);
  }
}

void CFrameShadow::OnParentMove() {
  if (IsShown() && presenter_) presenter_->Move(ShadowPosition(parent_->ScreenRect()));
}

void CFrameShadow::OnParentSize(SizeKind kind, Size size) {
  if (IsEnabled()) {
    if (kind != SizeKind::Restored) {
      presenter_->Hide();
      status_ &= ~kShown;
    } else if (IsParentShown()) {
      // A parent that shrank is drawn over at once; one that grew waits for its next paint, so
      // the shadow never shows around a window that isn't drawn at its new size yet.
      if (size.cx <= lastSize_.cx && size.cy <= lastSize_.cy) {
        Refresh();
      } else {
        refreshPending_ = true;
      }
      if (!IsShown()) {
        presenter_->Show();
        status_ |= kShown;
      }
    }
  }
  lastSize_ = size;
}

void CFrameShadow::OnParentActivate() { RefreshIfShown(); }

void CFrameShadow::OnParentEndMoveSize() { RefreshIfShown(); }

void CFrameShadow::OnParentPaint() {
  if (!refreshPending_) return;
  Refresh();
  refreshPending_ = false;
}

void CFrameShadow::OnParentShow(bool shown) {
  if (!IsEnabled()) return;
  if (!shown) {
    presenter_->Hide();
    status_ &= ~(kShown | kParentShown);
  } else if (!IsParentShown()) {
    refreshPending_ = true;
    presenter_->Show();
    status_ |= kShown | kParentShown;
  }
}

void CFrameShadow::OnParentDestroy() {
  if (presenter_) presenter_->Destroy();
  presenter_.reset();
  parent_ = nullptr;
  status_ = 0;
  refreshPending_ = false;
}

}  // namespace SkinUI
