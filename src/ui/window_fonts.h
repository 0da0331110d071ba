#pragma once
// The fonts a window's markup declares (by id, one of them the default) and the window's default
// text colours.
#include <cstdint>
#include <map>
#include <optional>

#include "ui/font.h"

namespace SkinUI {

class WindowFonts {
 public:
  void Add(int id, const FontDescription& description, bool isDefault);
  // The font with that id, else the default font; never null.
  Font* Get(int id) const;
  Font* Default() const;
  uint32_t DefaultTextColor() const { return defaultTextColor_; }
  void SetDefaultTextColor(uint32_t argb) { defaultTextColor_ = argb; }
  uint32_t DisabledTextColor() const { return disabledTextColor_; }
  void SetDisabledTextColor(uint32_t argb) { disabledTextColor_ = argb; }

 private:
  std::map<int, FontDescription> fonts_;
  std::optional<FontDescription> default_;
  uint32_t defaultTextColor_ = 0xFF000000;
  uint32_t disabledTextColor_ = 0xFFA7A6AA;
};

}  // namespace SkinUI
