#include "ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "ui/image.h"

namespace SkinUI {

uint32_t Premultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) | mul(argb & 0xFF);
}

Canvas::Canvas(int width, int height, double scale) { Resize(width, height, scale); }

bool Canvas::Resize(int width, int height, double scale) {
  if (width < 0 || height < 0 || !(scale > 0) || width > kMaxSide || height > kMaxSide) return false;
  const double w = std::round(width * scale), h = std::round(height * scale);
  if (w > kMaxSide || h > kMaxSide) return false;
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  scale_ = scale;
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);
  clip_ = {0, 0, width_, height_};
  clipStack_.clear();
  return true;
}

int Canvas::ToDevice(int units) const {
  if (scale_ == 1.0) return units;
  return static_cast<int>(std::lround(units * scale_));
}

Rect Canvas::ToDevice(const Rect& units) const {
  return {ToDevice(units.left), ToDevice(units.top), ToDevice(units.right), ToDevice(units.bottom)};
}

void Canvas::PushClip(const Rect& rect) {
  clipStack_.push_back(clip_);
  clip_ = clip_.Intersect(ToDevice(rect));
}

void Canvas::PopClip() {
  if (clipStack_.empty()) return;
  clip_ = clipStack_.back();
  clipStack_.pop_back();
}

void Canvas::Clear(const Rect& rect, uint32_t premultiplied) {
  const Rect r = ToDevice(rect).Intersect(clip_);
  for (int y = r.top; y < r.bottom; ++y) std::fill(Row(y) + r.left, Row(y) + r.right, premultiplied);
}

void Canvas::FillRect(const Rect& rect, uint32_t argb) {
  const uint32_t src = Premultiply(argb);
  if (src == 0) return;
  const Rect r = ToDevice(rect).Intersect(clip_);
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = Row(y);
    for (int x = r.left; x < r.right; ++x) row[x] = BlendPixel(row[x], src);
  }
}

void Canvas::DrawBorder(const Rect& rect, int size, uint32_t argb) {
  if (size <= 0 || rect.IsEmpty()) return;
  size = std::min({size, (rect.Width() + 1) / 2, (rect.Height() + 1) / 2});
  FillRect({rect.left, rect.top, rect.right, rect.top + size}, argb);
  FillRect({rect.left, rect.bottom - size, rect.right, rect.bottom}, argb);
  FillRect({rect.left, rect.top + size, rect.left + size, rect.bottom - size}, argb);
  FillRect({rect.right - size, rect.top + size, rect.right, rect.bottom - size}, argb);
}

void Canvas::DrawImage(const Image& image, const Rect& source, const Rect& dest, uint8_t fade) {
  if (fade == 0 || source.IsEmpty() || dest.IsEmpty()) return;
  const int density = std::max(image.density, 1);
  const Rect src{source.left * density, source.top * density, source.right * density, source.bottom * density};
  if (src.Intersect({0, 0, image.width, image.height}) != src) return;  // outside the image: nothing, not garbage
  const Rect d = ToDevice(dest);
  const Rect visible = d.Intersect(clip_);
  if (visible.IsEmpty()) return;
  // Pixels copied one to one stay exact; only a draw that really changes the size is filtered.
  // At scale 1 with 1× artwork the skin is drawn exactly as it always was, stretches included.
  const bool sameSize = src.Width() == d.Width() && src.Height() == d.Height();
  if (sameSize || (scale_ == 1.0 && density == 1)) {
    DrawImageNearest(image, src, d, visible, fade);
  } else {
    DrawImageFiltered(image, src, d, visible, fade);
  }
}

void Canvas::DrawImageNearest(const Image& image, const Rect& src, const Rect& dest, const Rect& r, uint8_t fade) {
  const int sw = src.Width(), sh = src.Height(), dw = dest.Width(), dh = dest.Height();
  // Column lookup once per draw: the source column sampled at each destination pixel's centre.
  std::vector<int> columns(r.Width());
  for (int x = r.left; x < r.right; ++x) {
    columns[x - r.left] = src.left + static_cast<int>((static_cast<int64_t>(x - dest.left) * 2 + 1) * sw / (2 * dw));
  }
  for (int y = r.top; y < r.bottom; ++y) {
    const int sy = src.top + static_cast<int>((static_cast<int64_t>(y - dest.top) * 2 + 1) * sh / (2 * dh));
    const uint32_t* srcRow = image.pixels.data() + static_cast<size_t>(sy) * image.width;
    uint32_t* row = Row(y);
    if (fade == 255) {
      for (int x = r.left; x < r.right; ++x) row[x] = BlendPixel(row[x], srcRow[columns[x - r.left]]);
    } else {
      for (int x = r.left; x < r.right; ++x) row[x] = BlendPixel(row[x], ScalePixel(srcRow[columns[x - r.left]], fade));
    }
  }
}

namespace {

// Where one destination pixel samples the source along one axis: the two neighbouring source
// pixels and the weight (0..256) of the second. Samples stay inside the source part, so a
// nine-grid's pieces never bleed into each other.
struct Tap {
  int first;
  int second;
  uint32_t weight;
};

Tap TapFor(int d, int destStart, int destLength, int srcStart, int srcLength) {
  const double at = (d - destStart + 0.5) * srcLength / destLength - 0.5;
  const double clamped = std::clamp(at, 0.0, static_cast<double>(srcLength - 1));
  const int first = static_cast<int>(clamped);
  const int second = std::min(first + 1, srcLength - 1);
  const auto weight = static_cast<uint32_t>(std::lround((clamped - first) * 256));
  return {srcStart + first, srcStart + second, weight};
}

// Premultiplied pixels mix channel by channel, two channels per multiplication.
uint32_t Lerp(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t inv = 256 - weight;
  const uint32_t rb = (((a & 0x00FF00FF) * inv + (b & 0x00FF00FF) * weight + 0x00800080) >> 8) & 0x00FF00FF;
  const uint32_t ag =
      ((((a >> 8) & 0x00FF00FF) * inv + ((b >> 8) & 0x00FF00FF) * weight + 0x00800080) >> 8) & 0x00FF00FF;
  return rb | (ag << 8);
}

}  // namespace

void Canvas::DrawImageFiltered(const Image& image, const Rect& src, const Rect& dest, const Rect& r, uint8_t fade) {
  std::vector<Tap> columns(r.Width());
  for (int x = r.left; x < r.right; ++x) {
    columns[x - r.left] = TapFor(x, dest.left, dest.Width(), src.left, src.Width());
  }
  for (int y = r.top; y < r.bottom; ++y) {
    const Tap rowTap = TapFor(y, dest.top, dest.Height(), src.top, src.Height());
    const uint32_t* upper = image.pixels.data() + static_cast<size_t>(rowTap.first) * image.width;
    const uint32_t* lower = image.pixels.data() + static_cast<size_t>(rowTap.second) * image.width;
    uint32_t* row = Row(y);
    for (int x = r.left; x < r.right; ++x) {
      const Tap& c = columns[x - r.left];
      const uint32_t top = Lerp(upper[c.first], upper[c.second], c.weight);
      const uint32_t bottom = Lerp(lower[c.first], lower[c.second], c.weight);
      uint32_t pixel = Lerp(top, bottom, rowTap.weight);
      if (fade != 255) pixel = ScalePixel(pixel, fade);
      row[x] = BlendPixel(row[x], pixel);
    }
  }
}

void Canvas::TileImage(const Image& image, const Rect& source, const Rect& dest, bool tileX, bool tileY, uint8_t fade) {
  if (source.IsEmpty() || dest.IsEmpty()) return;
  // The clip in units, widened to whole units, so no tile that touches it is skipped.
  const Rect clipUnits =
      scale_ == 1.0
          ? clip_
          : Rect{static_cast<int>(std::floor(clip_.left / scale_)), static_cast<int>(std::floor(clip_.top / scale_)),
                 static_cast<int>(std::ceil(clip_.right / scale_)), static_cast<int>(std::ceil(clip_.bottom / scale_))};
  const Rect visible = dest.Intersect(clipUnits);
  if (visible.IsEmpty()) return;
  const int stepX = tileX ? source.Width() : dest.Width();
  const int stepY = tileY ? source.Height() : dest.Height();
  // Start at the first tile that reaches into the clip and stop after the last one: a tiny tile
  // over a large destination would otherwise cost a draw call for every tile nobody sees.
  const int firstX = dest.left + (visible.left - dest.left) / stepX * stepX;
  const int firstY = dest.top + (visible.top - dest.top) / stepY * stepY;
  for (int y = firstY; y < visible.bottom; y += stepY) {
    const int h = std::min(stepY, dest.bottom - y);
    for (int x = firstX; x < visible.right; x += stepX) {
      const int w = std::min(stepX, dest.right - x);
      // A cut tile keeps its scale: take only the part of the source that fits.
      Rect src = source;
      if (tileX) src.right = src.left + w;
      if (tileY) src.bottom = src.top + h;
      DrawImage(image, src, {x, y, x + w, y + h}, fade);
    }
  }
}

void Canvas::BlendMask(const uint8_t* mask, int maskWidth, int maskHeight, int pitch, int x, int y, uint32_t argb) {
  const Rect r = Rect{x, y, x + maskWidth, y + maskHeight}.Intersect(clip_);
  const uint32_t alpha = argb >> 24;
  for (int py = r.top; py < r.bottom; ++py) {
    const uint8_t* m = mask + static_cast<size_t>(py - y) * pitch;
    uint32_t* row = Row(py);
    for (int px = r.left; px < r.right; ++px) {
      const uint32_t coverage = m[px - x];
      if (coverage == 0) continue;
      const uint32_t a = (coverage * alpha + 127) / 255;
      row[px] = BlendPixel(row[px], Premultiply((a << 24) | (argb & 0xFFFFFF)));
    }
  }
}

}  // namespace SkinUI
