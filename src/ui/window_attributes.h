#pragma once
// What a markup's Window element says about its window: the initial size, the caption band that
// drags it, the rounded corners of its shape, and the attributes that aren't the toolkit's own
// (the frame's shadow settings).
#include <map>
#include <string>
#include <string_view>

#include "ui/geometry.h"

namespace SkinUI {

class WindowAttributes {
 public:
  Size InitialSize() const { return initialSize_; }
  void SetInitialSize(Size size) { initialSize_ = size; }
  const Rect& CaptionBand() const { return caption_; }
  void SetCaptionBand(const Rect& band) { caption_ = band; }
  Size RoundCorner() const { return roundCorner_; }
  void SetRoundCorner(Size corner) { roundCorner_ = corner; }
  void SetCustom(std::string_view name, std::string_view value);
  // Names compare ignoring case.
  const std::string* GetCustom(std::string_view name) const;
  const std::map<std::string, std::string>& Custom() const { return custom_; }

  // Whether a point of a window of this size is inside its visible shape (the rounded rectangle).
  // Point and size are in pixels of a window drawn at `scale`, whose corners scale with it.
  bool IsInsideShape(Point pt, Size client, double scale = 1.0) const;
  // Whether a point lies in the caption band of a window this wide.
  bool InCaptionBand(Point pt, int clientWidth) const;

 private:
  Size initialSize_;
  Rect caption_;
  Size roundCorner_;
  std::map<std::string, std::string> custom_;
};

}  // namespace SkinUI
