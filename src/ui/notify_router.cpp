/*
 * Keeps a list of listeners with no nulls and no duplicates, and hands each notification to the
 * listeners it holds.
 */
#include "ui/notify_router.h"

#include <algorithm>

namespace SkinUI {

void CNotifyRouter::AddNotifier(INotifyListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void CNotifyRouter::RemoveNotifier(INotifyListener* listener) { std::erase(listeners_, listener); }

void CNotifyRouter::RouteNotify(UiNotification& notification) {
  // Iterates a copy so listeners may add or remove others; a listener removed during the loop is
  // skipped, and one added is not called until the next notification.
  for (INotifyListener* listener : std::vector<INotifyListener*>(listeners_)) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) listener->Notify(notification);
  }
}

}  // namespace SkinUI
