#pragma once
// Notifications: what a control reports to its window ("click", "selectchanged", ...), and the
// router that hands each one to the listeners a window added besides itself.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/geometry.h"

namespace SkinUI {

class CControl;

struct UiNotification {
  std::string type;  // "click", "selectchanged", "tabselect", "timer", "windowinit", "textchanged", "return", ...
  CControl* sender = nullptr;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t timestamp = 0;
  Point ptMouse;
};

class INotifyListener {
 public:
  virtual ~INotifyListener() = default;
  virtual void Notify(UiNotification& notification) = 0;
};

class CNotifyRouter {
 public:
  void AddNotifier(INotifyListener* listener);
  void RemoveNotifier(INotifyListener* listener);
  // Hands the notification to every listener added (a listener may add or remove listeners).
  void RouteNotify(UiNotification& notification);

 protected:
  ~CNotifyRouter() = default;

 private:
  std::vector<INotifyListener*> listeners_;
};

}  // namespace SkinUI
