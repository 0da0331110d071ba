#include "ui/event_loop.h"

#include <algorithm>

#include "ui/control.h"
#include "ui/skin_window.h"

namespace SkinUI {
namespace {

constexpr uint32_t kMinTimerInterval = 10;
constexpr uint32_t kMaxTimerInterval = 0x7FFFFFFF;

thread_local EventLoop* currentLoop = nullptr;

}  // namespace

uint32_t HeadlessBackend::Now() {
  std::lock_guard guard(lock_);
  return now_;
}

void HeadlessBackend::Wait(std::optional<uint32_t> deadline) {
  std::unique_lock guard(lock_);
  if (wakePending_) {
    wakePending_ = false;
    return;
  }
  if (deadline) {
    if (TickAtOrAfter(*deadline, now_)) now_ = *deadline;
    return;
  }
  woken_.wait(guard, [this] { return wakePending_; });
  wakePending_ = false;
}

void HeadlessBackend::Wake() {
  {
    std::lock_guard guard(lock_);
    wakePending_ = true;
  }
  woken_.notify_one();
}

EventLoop::EventLoop(std::unique_ptr<ILoopBackend> backend) : backend_(std::move(backend)), previous_(currentLoop) {
  currentLoop = this;
}

EventLoop::~EventLoop() {
  if (currentLoop == this) currentLoop = previous_;
}

EventLoop* EventLoop::Current() { return currentLoop; }

uint64_t EventLoop::AddWindow(SkinWindowBase* window) {
  windows_.push_back({window, ++lastWindowId_});
  return lastWindowId_;
}

void EventLoop::RemoveWindow(SkinWindowBase* window) {
  std::erase_if(windows_, [window](const WindowEntry& entry) { return entry.window == window; });
  posted_.ForgetWindow(window);
}

bool EventLoop::IsAlive(uint64_t windowId) const {
  return std::any_of(windows_.begin(), windows_.end(), [windowId](const WindowEntry& e) { return e.id == windowId; });
}

void EventLoop::Post(PostedItem item) {
  posted_.Post(std::move(item));
  backend_->Wake();
}

size_t EventLoop::DispatchPosted() {
  // Only what was posted before this call: a handler that posts again, or a worker that never
  // pauses, must not keep the loop from painting and running timers.
  const PostedQueue::Ticket upTo = posted_.LastPosted();
  size_t delivered = 0;
  while (std::optional<PostedItem> item = posted_.Take(upTo)) {
    ++delivered;
    Deliver(*item);
  }
  return delivered;
}

void EventLoop::Deliver(const PostedItem& item) {
  // Items for a window that went away were dropped with it; the target is alive here.
  if (item.target) item.target->DeliverPosted(item);
}

void EventLoop::ForgetControl(CControl* control) {
  std::erase_if(timers_, [control](const Timer& t) { return t.control == control; });
  posted_.Forget(control);
}

bool EventLoop::StartTimer(CControl* control, uintptr_t id, uint32_t intervalMs) {
  if (!control) return false;
  intervalMs = std::clamp(intervalMs, kMinTimerInterval, kMaxTimerInterval);
  const uint32_t due = Now() + intervalMs;
  for (Timer& timer : timers_) {
    if (timer.control == control && timer.id == id) {
      timer.interval = intervalMs;
      timer.due = due;
      return true;
    }
  }
  timers_.push_back({control, id, intervalMs, due});
  return true;
}

bool EventLoop::StopTimer(CControl* control, uintptr_t id) {
  auto it =
      std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.control == control && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

bool EventLoop::HasTimer(const CControl* control, uintptr_t id) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.control == control && t.id == id; });
}

std::optional<uint32_t> EventLoop::NextTimerDue() const {
  std::optional<uint32_t> next;
  const uint32_t now = backend_->Now();
  for (const Timer& timer : timers_) {
    // Compared relative to now, so the order survives a wrap of the clock.
    if (!next || static_cast<int32_t>(timer.due - now) < static_cast<int32_t>(*next - now)) next = timer.due;
  }
  return next;
}

void EventLoop::RunDueTimers() {
  const uint32_t now = Now();
  // Collect first: a tick may start or stop timers (its own included).
  std::vector<std::pair<CControl*, uintptr_t>> due;
  for (Timer& timer : timers_) {
    if (TickAtOrAfter(now, timer.due)) {
      // Like the system's timers, a late tick is delivered once, not once per missed period.
      timer.due = now + timer.interval;
      due.emplace_back(timer.control, timer.id);
    }
  }
  for (const auto& [control, id] : due) {
    if (!HasTimer(control, id)) continue;
    ControlEvent tick{EventType::Timer};
    tick.timerId = id;
    control->DoEvent(tick);
  }
}

void EventLoop::PaintWindows() {
  // A paint may run a handler ("windowinit") that opens or closes windows: walk a copy.
  const std::vector<WindowEntry> windows = windows_;
  for (const WindowEntry& entry : windows) {
    if (IsAlive(entry.id)) entry.window->PaintIfNeeded();
  }
}

EventLoop::End EventLoop::Run(std::optional<uint32_t> deadline, const std::function<bool()>& done) {
  while (true) {
    if (done && done()) return End::Done;
    if (quitting_) return End::Quit;
    DispatchPosted();
    RunDueTimers();
    PaintWindows();
    if (done && done()) return End::Done;
    if (quitting_) return End::Quit;
    if (deadline && TickAtOrAfter(Now(), *deadline)) return End::Deadline;
    // Posted while this pass ran: the next pass takes it without waiting.
    if (posted_.Size() > 0) continue;
    std::optional<uint32_t> wakeAt = NextTimerDue();
    if (deadline && (!wakeAt || static_cast<int32_t>(*deadline - *wakeAt) < 0)) wakeAt = deadline;
    backend_->Wait(wakeAt);
  }
}

int EventLoop::RunModal(SkinWindowBase& window, SkinWindowBase* owner) {
  const uint64_t windowId = window.WindowId();
  const uint64_t ownerId = owner ? owner->WindowId() : 0;
  // A second dialog of the same owner (a status handler's message box while a question is open)
  // must leave the owner disabled for the dialog that is still open when it ends.
  const bool ownerWasEnabled = owner && owner->IsInputEnabled();
  if (owner) owner->SetInputEnabled(false);
  window.ShowWindow();
  const End end = Run(std::nullopt, [&] { return !IsAlive(windowId) || window.IsClosing(); });
  if (ownerWasEnabled && IsAlive(ownerId)) {
    owner->SetInputEnabled(true);
    owner->ActivateWindow();
  }
  if (end == End::Quit) return ExitCode();
  return IsAlive(windowId) ? window.CloseCode() : 0;
}

bool EventLoop::WaitWithMessages(const SkinWindowBase* window, uint32_t ms) {
  const uint64_t windowId = window ? window->WindowId() : 0;
  const End end = Run(Now() + ms, [&] { return window && !IsAlive(windowId); });
  return end == End::Deadline;
}

void EventLoop::RunFor(uint32_t ms) { Run(Now() + ms, nullptr); }

void EventLoop::Quit(int exitCode) {
  exitCode_ = exitCode;
  quitting_ = true;
  backend_->Wake();
}

}  // namespace SkinUI
