#pragma once
// What a screen reader may ask about one object, copied out of the window thread's controls: the
// bus thread answers from these copies and never touches a control.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/geometry.h"

namespace SkinUI {

// 0 is the application; windows and controls are numbered from 1.
using AccessibleId = uint32_t;
inline constexpr AccessibleId kApplicationId = 0;

struct AccessibleNode {
  AccessibleId id = kApplicationId;
  AccessibleId parent = kApplicationId;
  std::vector<AccessibleId> children;
  uint32_t role = 0;
  std::string name;
  std::string accessibleId;  // the control's name in the skin ("defaultInstallBtn"), stable across texts
  uint64_t states = 0;       // bit n: AT-SPI state n
  Rect extents;              // device pixels, relative to the window's top-left
  Point windowOrigin;        // the window's top-left on the screen
  uint64_t windowId = 0;
  // Action: "press" for buttons, "toggle" for check boxes; empty when the object has none.
  std::string action;
  bool hasValue = false;
  double value = 0;
  double minimum = 0;
  double maximum = 0;
  bool hasText = false;  // the text is `name`
};

using AccessibleNodes = std::map<AccessibleId, AccessibleNode>;

}  // namespace SkinUI
