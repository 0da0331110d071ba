#pragma once
// Hooks a window class answers besides notifications: a filter that sees keys before the focused
// control does, and the factory offered every markup element the toolkit doesn't have.
#include <memory>
#include <string_view>

#include "ui/control.h"

namespace SkinUI {

class IMessageFilter {
 public:
  virtual ~IMessageFilter() = default;
  // A key went down; true when the filter handled it, and it goes no further.
  virtual bool FilterKey(Key key, unsigned modifiers) = 0;
};

class IControlFactory {
 public:
  virtual ~IControlFactory() = default;
  // The control for the element name, or null to decline.
  virtual std::unique_ptr<CControl> CreateControl(std::string_view className) = 0;
};

}  // namespace SkinUI
