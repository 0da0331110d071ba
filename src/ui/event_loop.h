#pragma once
// The event loop of the window thread: the queue that other threads post to, the controls'
// timers, the windows of the thread, and the loops that run them (one per modal window, nested
// when a dialog opens from inside a handler).
//
// A pass of a loop delivers what was posted (one item at a time, in posting order, whichever
// window it is for), runs the timers that are due, and repaints what became invalid; then it waits
// for the next native event, a post or the next timer, whichever comes first. Nothing polls: an
// idle window thread sleeps until something happens.
//
// The loop waits through a backend: the SDL one waits for the system's events and hands them to
// their windows; the headless one (tests, tools) has a virtual clock that jumps to the next
// deadline instead of sleeping.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/posted_queue.h"

namespace SkinUI {

class CControl;
class SkinWindowBase;

// True when tick a is at or after tick b on a clock that wraps at 2^32.
inline bool TickAtOrAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

class ILoopBackend {
 public:
  virtual ~ILoopBackend() = default;
  // Milliseconds of the clock timers run on.
  virtual uint32_t Now() = 0;
  // Waits until native events arrive (and hands them to their windows), Wake is called, or the
  // clock reaches the deadline; without a deadline only the first two end the wait. It may
  // return early.
  virtual void Wait(std::optional<uint32_t> deadline) = 0;
  // Any thread: ends the current or the next Wait.
  virtual void Wake() = 0;
};

// No display and no real time: the clock stands still while the loop works and jumps to the
// deadline when the loop waits for one. Waiting without a deadline waits (really) for a Wake.
class HeadlessBackend : public ILoopBackend {
 public:
  uint32_t Now() override;
  void Wait(std::optional<uint32_t> deadline) override;
  void Wake() override;

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool wakePending_ = false;
  uint32_t now_ = 0;
};

class EventLoop {
 public:
  // How a run of the loop ended.
  enum class End { Done, Deadline, Quit };

  // The loop becomes the current loop of the constructing thread until it is destroyed (a loop
  // made while another is current stands in for it meanwhile).
  explicit EventLoop(std::unique_ptr<ILoopBackend> backend);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // The loop of the calling thread, or null.
  static EventLoop* Current();

  ILoopBackend& Backend() { return *backend_; }
  uint32_t Now() { return backend_->Now(); }

  // --- Windows (window thread) ------------------------------------------------------------------
  // Returns the window's number for IsAlive.
  uint64_t AddWindow(SkinWindowBase* window);
  // Also drops what is still queued for the window.
  void RemoveWindow(SkinWindowBase* window);
  bool IsAlive(uint64_t windowId) const;

  // --- Posting ----------------------------------------------------------------------------------
  // Any thread: queues the item for its target window and wakes the loop.
  void Post(PostedItem item);
  // Window thread: delivers what was queued when the call began, one item at a time, so a handler
  // that runs a loop of its own delivers the next items in their turn. Returns how many items
  // this call delivered.
  size_t DispatchPosted();
  // A control is going away: its timers stop and its queued notifications are dropped.
  void ForgetControl(CControl* control);

  // --- Timers (window thread) -------------------------------------------------------------------
  // A repeating timer whose ticks arrive as timer events at the control. Starting a running timer
  // again restarts it with the new interval. Intervals are kept within 10 ms and 0x7FFFFFFF ms.
  bool StartTimer(CControl* control, uintptr_t id, uint32_t intervalMs);
  bool StopTimer(CControl* control, uintptr_t id);
  std::optional<uint32_t> NextTimerDue() const;
  // Delivers every timer due now, each once.
  void RunDueTimers();

  // --- Loops (window thread) --------------------------------------------------------------------
  // Shows the window and runs a loop until it closes (or goes away, or a quit arrives); the owner
  // ignores mouse and keys meanwhile and gets them back, and the focus, afterwards (unless another
  // dialog of the same owner, opened earlier, is still running). Returns the window's close code,
  // or the exit code when a quit ended the loop.
  int RunModal(SkinWindowBase& window, SkinWindowBase* owner = nullptr);
  // Runs the loop for `ms` milliseconds. True when the time ran out; false when the window (if
  // one is given) went away or a quit arrived. A quit stays in force, so the loops outside end too.
  bool WaitWithMessages(const SkinWindowBase* window, uint32_t ms = 100);
  // Runs the loop until the clock reaches now + ms (on the headless backend: at once, with every
  // timer on the way delivered at its due time).
  void RunFor(uint32_t ms);
  // Runs passes until `done` says so, the deadline passes or a quit arrives.
  End Run(std::optional<uint32_t> deadline, const std::function<bool()>& done);

  // Any thread: ends every loop; the outermost one's caller reads the code.
  void Quit(int exitCode);
  bool IsQuitting() const { return quitting_.load(); }
  int ExitCode() const { return exitCode_.load(); }

 private:
  struct Timer {
    CControl* control;
    uintptr_t id;
    uint32_t interval;
    uint32_t due;
  };
  struct WindowEntry {
    SkinWindowBase* window;
    uint64_t id;
  };
  void Deliver(const PostedItem& item);
  void PaintWindows();
  bool HasTimer(const CControl* control, uintptr_t id) const;

  std::unique_ptr<ILoopBackend> backend_;
  EventLoop* previous_ = nullptr;
  PostedQueue posted_;
  std::vector<Timer> timers_;
  std::vector<WindowEntry> windows_;
  uint64_t lastWindowId_ = 0;
  std::atomic<bool> quitting_{false};
  std::atomic<int> exitCode_{0};
};

}  // namespace SkinUI
