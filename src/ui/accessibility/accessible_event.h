#pragma once
// One AT-SPI event as the bridge queues it on the window thread and the bus thread sends it:
// signal `member` of `interface` from `source`, with its kind ("focused", "add", ...), two details
// and one value.
#include <string>

#include "ui/accessibility/accessible_node.h"

namespace SkinUI {

struct AccessibleEvent {
  enum class Data { Int, Double, Text, Object };
  AccessibleId source = kApplicationId;
  const char* interface = nullptr;
  const char* member = nullptr;
  std::string kind;
  int detail1 = 0;
  int detail2 = 0;
  Data data = Data::Int;
  double number = 0;                     // Data::Double
  std::string text;                      // Data::Text
  AccessibleId object = kApplicationId;  // Data::Object
};

}  // namespace SkinUI
