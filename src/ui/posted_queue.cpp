/*
 * Guards a deque of ticketed entries and a ticket counter with one mutex. Post numbers each item
 * under the lock, so tickets rise from front to back, and Take removes only the front.
 */
#include "ui/posted_queue.h"

#include <utility>

namespace SkinUI {

void PostedQueue::Post(PostedItem item) {
  std::lock_guard guard(lock_);
  // Numbered and appended under one lock, so deque order equals ticket order.
  entries_.push_back({++lastTicket_, std::move(item)});
}

PostedQueue::Ticket PostedQueue::LastPosted() const {
  std::lock_guard guard(lock_);
  return lastTicket_;
}

std::optional<PostedItem> PostedQueue::Take(Ticket upTo) {
  std::lock_guard guard(lock_);
  // The front holds the lowest ticket: with upTo 5 and a front ticket of 6, nothing qualifies.
  if (entries_.empty() || entries_.front().ticket > upTo) return std::nullopt;
  PostedItem item = std::move(entries_.front().item);
  entries_.pop_front();
  return item;
}

void PostedQueue::Forget(const CControl* control) {
  std::lock_guard guard(lock_);
  // Only notifications are matched by sender; messages stay queued. Removed items leave gaps in
  // the tickets.
  std::erase_if(entries_, [control](const Entry& entry) {
    return entry.item.kind == PostedItem::Kind::Notification && entry.item.sender == control;
  });
}

void PostedQueue::ForgetWindow(const SkinWindowBase* window) {
  std::lock_guard guard(lock_);
  std::erase_if(entries_, [window](const Entry& entry) { return entry.item.target == window; });
}

size_t PostedQueue::Size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

}  // namespace SkinUI
