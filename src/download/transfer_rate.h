#pragma once
// A speed limit for one package download, shared by all of its transfers: the two byte ranges of
// the multi-part downloader run at once on two threads, and the limit holds for them together
// (a range that finishes leaves the whole rate to the other). libcurl's own limit is per handle,
// so it can't do this.
//
// The limit keeps a schedule: the time at which the bytes admitted so far are due at the rate. A
// block is passed on once the clock is within a small allowance of its place in the schedule; the
// allowance lets a transfer run without stuttering, and a pause (a stalled server, a retry) earns
// no more than the allowance in credit, so no burst follows it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class TransferRateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // How far ahead of the schedule a block may run.
  static constexpr std::chrono::milliseconds kAllowance{50};
  // The longest sleep between two looks at the stop flag.
  static constexpr std::chrono::milliseconds kSleepSlice{100};

  explicit TransferRateLimit(int64_t bytesPerSecond);  // 0 (or less): no limit, Admit returns at once
  // With a clock and a sleep of the caller's, for a test that follows the schedule step by step.
  TransferRateLimit(int64_t bytesPerSecond, std::function<Clock::time_point()> now,
                    std::function<void(Clock::time_point)> sleepUntil);

  TransferRateLimit(const TransferRateLimit&) = delete;
  TransferRateLimit& operator=(const TransferRateLimit&) = delete;

  // Waits until `bytes` more fit under the limit (sleeping in slices of at most kSleepSlice);
  // false, at once, when `stop` is raised before or meanwhile, and then the bytes take no place in
  // the schedule. Without a limit: true at once.
  bool Admit(size_t bytes, const std::atomic<bool>& stop);
  int64_t BytesPerSecond() const { return bytesPerSecond_; }

  // The receive buffer a limited transfer should ask libcurl for (CURLOPT_BUFFERSIZE): small
  // enough that one block is at most a tenth of a second of the limit (never below 1 KiB, never
  // above `unlimitedBytes`), so the pace is even and a stop is never late.
  static long ReceiveBufferBytes(int64_t bytesPerSecond, long unlimitedBytes);

 private:
  // When the bytes admitted since `origin_` are due at the rate.
  Clock::time_point Due() const;

  const int64_t bytesPerSecond_;
  const std::function<Clock::time_point()> now_;
  const std::function<void(Clock::time_point)> sleepUntil_;
  std::mutex mutex_;
  Clock::time_point origin_;  // guarded by mutex_: where the running schedule began
  int64_t admitted_ = 0;      // guarded by mutex_: bytes admitted since origin_
  // Guarded by mutex_: counts the schedules started (0: none yet), so that a stopped admission gives
  // its bytes back only to the schedule that took them.
  uint64_t schedule_ = 0;
};
