#pragma once
// The worker that runs a libcurl downloader's runs, and the one place that knows how a run is
// started, restarted and stopped:
// - Start on another thread waits for the previous run to end, then begins a new one;
// - Start from inside the status callback, on the worker itself (the owner's answer to 1005), is
//   remembered, and the worker begins the next run once the current one has returned, so a
//   worker never waits for itself;
// - Stop raises the stop flag, wakes a pause before a retry, and waits for the worker. The owner
//   calls it first in its destructor, before anything the run uses goes away.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "utils/thread.h"

class DownloadRunWorker {
 public:
  // `run` does one run, start to last status, on the worker.
  explicit DownloadRunWorker(std::function<void()> run);
  ~DownloadRunWorker();  // Stop
  DownloadRunWorker(const DownloadRunWorker&) = delete;
  DownloadRunWorker& operator=(const DownloadRunWorker&) = delete;

  // Begins a run on a worker named "ABDEF"; nothing once a stop was requested.
  void Start();
  // Raises the stop flag and waits for the worker to end. Never called on the worker itself.
  void Stop();
  bool Stopping() const { return stopping_; }
  // The flag itself, for transfer callbacks that abort when it is raised.
  const std::atomic<bool>& StopFlag() const { return stopping_; }
  // Waits this long before a retry; false (at once) when a stop is requested.
  bool Pause(std::chrono::milliseconds duration);

 private:
  static void Loop(void* self);
  bool OnOwnWorker() const;

  std::function<void()> run_;
  std::unique_ptr<Utils::Thread> worker_;
  std::mutex startLock_;  // held while the worker is replaced or joined
  // The kernel id of the thread inside a run, 0 when none; lets Start know it is called from it.
  std::atomic<int64_t> runningThread_{0};
  std::atomic<bool> restartPending_{false};
  std::atomic<bool> stopping_{false};
  std::mutex pauseLock_;
  std::condition_variable stopRaised_;
};
