#include "ui/window_fonts.h"

namespace SkinUI {

void WindowFonts::Add(int id, const FontDescription& description, bool isDefault) {
  fonts_[id] = description;
  if (isDefault) default_ = description;
}

Font* WindowFonts::Default() const {
  // Without a default font in the markup, the system's GUI font stands in.
  static const FontDescription systemFont{"Sans", 12, false, false, false};
  return FontLibrary::Instance().Get(default_ ? *default_ : systemFont);
}

Font* WindowFonts::Get(int id) const {
  auto it = fonts_.find(id);
  if (it == fonts_.end()) return Default();
  return FontLibrary::Instance().Get(it->second);
}

}  // namespace SkinUI
