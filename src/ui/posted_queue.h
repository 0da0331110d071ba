#pragma once
// What other threads post to the windows of the window thread: window messages (the workers'
// statuses) and notifications (a worker's result handed back as "checknet"). One queue serves every
// window of the thread, so the posting order holds across windows. Any thread posts; the window
// thread takes one item at a time, oldest first. Taking one at a time matters because a handler may run a loop of
// its own (a dialog) that takes the next items: they then arrive in posting order across both
// loops, and an item that is still queued can be dropped when its control goes away.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace SkinUI {

class CControl;
class SkinWindowBase;

struct PostedItem {
  enum class Kind { Message, Notification };
  SkinWindowBase* target = nullptr;
  Kind kind = Kind::Message;
  uint32_t message = 0;        // Kind::Message
  std::string type;            // Kind::Notification
  CControl* sender = nullptr;  // Kind::Notification
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class PostedQueue {
 public:
  // Items are numbered in posting order from 1.
  using Ticket = uint64_t;

  // Any thread.
  void Post(PostedItem item);
  // Any thread: the number of the latest item posted so far (0 when nothing was ever posted).
  Ticket LastPosted() const;
  // Window thread: removes and returns the oldest item, if there is one posted no later than
  // `upTo`. A loop that takes up to the ticket it saw when it started ends even while handlers
  // or workers keep posting.
  std::optional<PostedItem> Take(Ticket upTo);
  // Drops every queued notification whose sender is the control, which is going away.
  void Forget(const CControl* control);
  // Drops everything queued for the window, which is going away.
  void ForgetWindow(const SkinWindowBase* window);
  size_t Size() const;

 private:
  struct Entry {
    Ticket ticket;
    PostedItem item;
  };
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
  Ticket lastTicket_ = 0;
};

}  // namespace SkinUI
