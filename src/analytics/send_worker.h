#pragma once
// The tracker's one sending thread. Operations that flush at once only ask it to flush, so a
// caller (the window thread among them) never waits for the collector; the worker runs the
// requested flushes one after another.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vemra::tracking {

class SendWorker {
 public:
  // `flush` runs on the worker for each request; it should give up early once `stopping` is set.
  using Flush = std::function<void(const std::atomic<bool>& stopping)>;

  explicit SendWorker(Flush flush);
  // Stops and joins the worker.
  ~SendWorker();
  SendWorker(const SendWorker&) = delete;
  SendWorker& operator=(const SendWorker&) = delete;

  // Asks for a flush and returns at once. Requests made while a flush is waiting to start are
  // served by that one flush.
  void Request();
  // Waits until every flush requested so far has run.
  void WaitUntilIdle();
  // The same, for at most `limit`; false when the time ran out first.
  bool WaitUntilIdleFor(std::chrono::milliseconds limit);
  // Lets the flush in progress end early, skips requests that have not started, and joins the
  // thread. Idempotent.
  void Stop();

 private:
  void Run();

  const Flush flush_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t requested_ = 0;  // requests made so far
  uint64_t served_ = 0;     // requests covered by a finished flush
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace vemra::tracking
