/*
 * Runs one background thread that serves flush requests by counting them: Request raises
 * requested_, the worker flushes once for all requests made so far, then stores that count in
 * served_ and wakes every waiter, and each waiter compares it with its own snapshot.
 */
#include "analytics/send_worker.h"

#include <pthread.h>

namespace vemra::tracking {

SendWorker::SendWorker(Flush flush) : flush_(std::move(flush)) {
  thread_ = std::thread([this] { Run(); });
}

SendWorker::~SendWorker() { Stop(); }

void SendWorker::Request() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requested_;
  }
  changed_.notify_all();
}

void SendWorker::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = requested_;
  changed_.wait(lock, [&] { return served_ >= target || finished_; });
}

bool SendWorker::WaitUntilIdleFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = requested_;
  return changed_.wait_for(lock, limit, [&] { return served_ >= target || finished_; });
}

void SendWorker::Stop() {
  {
    // Set under the lock, so the worker can't miss it between its check and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SendWorker::Run() {
  pthread_setname_np(pthread_self(), "QzSender");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || requested_ > served_; });
    if (stopping_) break;
    // Snapshot taken before unlocking, so requests that arrive during the flush stay above served_
    // and make the loop run again.
    const uint64_t covered = requested_;
    lock.unlock();
    flush_(stopping_);
    lock.lock();
    served_ = covered;
    changed_.notify_all();
  }
  // Lets waiters return after Stop even when requests were skipped.
  finished_ = true;
  changed_.notify_all();
}

}  // namespace vemra::tracking
