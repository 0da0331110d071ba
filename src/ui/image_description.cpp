/*
 * Turns an image description string into an ImageDescription and draws it as a nine-grid inside a
 * control. Parse accepts either a bare path or key='value' pairs and folds every range check into
 * inRange. DrawImageDescription turns dest into window coordinates relative to the control, clamps
 * source to the image, clips to the control and hands a NineGrid to DrawNineGrid. DrawNineGrid
 * splits source and dest into three columns and three rows by the corner sizes and copies each
 * cell.
 */
#include "ui/image_description.h"

#include <algorithm>

#include "ui/attribute_values.h"
#include "ui/canvas.h"
#include "ui/image.h"

namespace SkinUI {

ImageDescription ImageDescription::Parse(std::string_view text) {
  ImageDescription d;
  // With no '=' anywhere, the whole text is the path, spaces included.
  if (text.find('=') == std::string_view::npos) {
    d.file = std::string(text);
    return d;
  }
  // key='value' pairs; values are quoted with single quotes and may contain spaces.
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    // A key with no '=' after it ends parsing; whatever follows is ignored.
    const size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) break;
    const std::string_view key = text.substr(i, eq - i);
    size_t start = eq + 1;
    std::string_view value;
    // A quoted value runs to the next single quote; an unclosed quote stops parsing but keeps the
    // keys read so far.
    if (start < text.size() && text[start] == '\'') {
      const size_t close = text.find('\'', start + 1);
      if (close == std::string_view::npos) break;
      value = text.substr(start + 1, close - start - 1);
      i = close + 1;
    } else {
      // An unquoted value runs to the next space or the end; min turns npos into the text's
      // length.
      const size_t space = std::min(text.find(' ', start), text.size());
      value = text.substr(start, space - start);
      i = space;
    }
    // Unknown keys are skipped without error.
    if (key == "file" || key == "res") {
      d.file = std::string(value);
    } else if (key == "dest") {
      // inRange is ANDed, so one bad rectangle keeps it false whatever keys follow.
      d.inRange = ReadOffsets(value, d.dest) && d.inRange;
    } else if (key == "source") {
      d.inRange = ReadLengths(value, d.source) && d.inRange;
    } else if (key == "corner") {
      d.inRange = ReadLengths(value, d.corner) && d.inRange;
    } else if (key == "mask") {
      d.mask = ParseColor(value);
    } else if (key == "fade") {
      // Clamped before narrowing: fade='300' gives 255 and fade='-5' gives 0.
      d.fade = static_cast<uint8_t>(std::clamp(ParseInt(value), 0, 255));
    } else if (key == "hole") {
      d.hole = ParseBool(value);
    } else if (key == "xtiled") {
      d.xtiled = ParseBool(value);
    } else if (key == "ytiled") {
      d.ytiled = ParseBool(value);
    }
  }
  return d;
}

void DrawNineGrid(Canvas& canvas, const Image& image, const NineGrid& g) {
  const Rect& s = g.source;
  const Rect& d = g.dest;
  const Rect& c = g.corner;
  // Column and row edges of the three bands, in source and in destination.
  const int sx[4] = {s.left, s.left + c.left, s.right - c.right, s.right};
  const int sy[4] = {s.top, s.top + c.top, s.bottom - c.bottom, s.bottom};
  const int dx[4] = {d.left, d.left + c.left, d.right - c.right, d.right};
  const int dy[4] = {d.top, d.top + c.top, d.bottom - c.bottom, d.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const Rect src{sx[col], sy[row], sx[col + 1], sy[row + 1]};
      const Rect dst{dx[col], dy[row], dx[col + 1], dy[row + 1]};
      // A zero corner gives zero-width or zero-height cells that are skipped, so corner 0 draws
      // only the middle cell.
      if (src.IsEmpty() || dst.IsEmpty()) continue;
      const bool middle = row == 1 && col == 1;
      if (middle && g.hole) continue;
      // Only the middle cell tiles; edge cells always stretch.
      if (middle && (g.xtiled || g.ytiled)) {
        canvas.TileImage(image, src, dst, g.xtiled, g.ytiled, g.fade);
      } else {
        canvas.DrawImage(image, src, dst, g.fade);
      }
    }
  }
}

bool DrawImageDescription(Canvas& canvas, ImageCache& images, const Rect& control, const ImageDescription& desc) {
  // A description with an out-of-range number draws nothing and reports false.
  if (!desc.inRange) return false;
  const Image* image = images.Get(desc.file, desc.mask);
  if (!image) return false;
  // A non-zero dest is moved by the control's top-left, e.g. dest {2,2,20,20} on a control at
  // (100,50) becomes {102,52,120,70}.
  Rect dest = desc.dest.IsZero() ? control : desc.dest.Offset(control.left, control.top);
  const Rect whole{0, 0, image->UnitWidth(), image->UnitHeight()};
  // Source is cut to the image's unit bounds, so a too-large source can't reach outside the image.
  const Rect source = (desc.source.IsZero() ? whole : desc.source).Intersect(whole);
  // The clip keeps a dest larger than the control inside the control; PopClip must pair with this
  // push.
  canvas.PushClip(control);
  DrawNineGrid(canvas, *image, {source, dest, desc.corner, desc.fade, desc.hole, desc.xtiled, desc.ytiled});
  canvas.PopClip();
  return true;
}

}  // namespace SkinUI
