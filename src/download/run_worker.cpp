/*
 * Runs the owner's `run_` on a Utils::Thread, turning a Start made from inside a run into another
 * turn of Loop, and letting Stop wake a pending Pause before it joins.
 */
#include "download/run_worker.h"

#include <unistd.h>

DownloadRunWorker::DownloadRunWorker(std::function<void()> run) : run_(std::move(run)) {}

DownloadRunWorker::~DownloadRunWorker() { Stop(); }

bool DownloadRunWorker::OnOwnWorker() const { return runningThread_ == static_cast<int64_t>(gettid()); }

void DownloadRunWorker::Start() {
  if (stopping_) return;
  if (OnOwnWorker()) {
    // The worker can't join itself; Loop sees this flag once `run_` returns and runs again.
    restartPending_ = true;
    return;
  }
  std::lock_guard lock(startLock_);
  // Waits for the previous run to return before its thread is replaced.
  if (worker_) worker_->Join();
  worker_ = std::make_unique<Utils::Thread>();
  worker_->Start(this, "ABDEF", &DownloadRunWorker::Loop);
  if (worker_->HasHandle()) worker_->Resume();
}

void DownloadRunWorker::Stop() {
  {
    // Under the pause lock, so a worker about to wait sees the flag or is woken.
    std::lock_guard lock(pauseLock_);
    stopping_ = true;
  }
  stopRaised_.notify_all();
  std::lock_guard lock(startLock_);
  if (worker_) worker_->Join();
  worker_.reset();
}

bool DownloadRunWorker::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(pauseLock_);
  return !stopRaised_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void DownloadRunWorker::Loop(void* argument) {
  auto* self = static_cast<DownloadRunWorker*>(argument);
  // Set before `run_`, so OnOwnWorker recognizes a Start from inside it.
  self->runningThread_ = static_cast<int64_t>(gettid());
  do {
    self->restartPending_ = false;
    self->run_();
  } while (self->restartPending_ && !self->stopping_);
  self->runningThread_ = 0;
}
