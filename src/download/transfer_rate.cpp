#include "download/transfer_rate.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

constexpr long kSmallestReceiveBuffer = 1024;  // libcurl takes no less
// About 30 years: a schedule no transfer reaches, and far enough from the clock type's end that
// adding it to a steady-clock time can't overflow.
constexpr int64_t kLongestScheduleNanoseconds = 1'000'000'000'000'000'000;

}  // namespace

TransferRateLimit::TransferRateLimit(int64_t bytesPerSecond)
    : TransferRateLimit(
          bytesPerSecond, [] { return Clock::now(); },
          [](Clock::time_point until) { std::this_thread::sleep_until(until); }) {}

TransferRateLimit::TransferRateLimit(int64_t bytesPerSecond, std::function<Clock::time_point()> now,
                                     std::function<void(Clock::time_point)> sleepUntil)
    : bytesPerSecond_(std::max<int64_t>(bytesPerSecond, 0)), now_(std::move(now)), sleepUntil_(std::move(sleepUntil)) {}

TransferRateLimit::Clock::time_point TransferRateLimit::Due() const {
  // 128 bits: bytes times 10^9 leaves 64 bits after a few gigabytes.
  const __int128 nanoseconds = static_cast<__int128>(admitted_) * 1'000'000'000 / bytesPerSecond_;
  return origin_ +
         std::chrono::nanoseconds(static_cast<int64_t>(std::min<__int128>(nanoseconds, kLongestScheduleNanoseconds)));
}

bool TransferRateLimit::Admit(size_t bytes, const std::atomic<bool>& stop) {
  if (bytesPerSecond_ == 0) return true;
  if (stop) return false;
  Clock::time_point admitAt;
  uint64_t schedule = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    // A schedule that has fallen behind the clock (the first block, or one after a pause) starts
    // again now, so that the pause is not made up for with a burst.
    if (schedule_ == 0 || Due() < now) {
      origin_ = now;
      admitted_ = 0;
      ++schedule_;
    }
    admitted_ += static_cast<int64_t>(bytes);
    admitAt = Due() - kAllowance;
    schedule = schedule_;
  }
  // The place in the schedule is taken; the wait is outside the lock, so that the other range's
  // next block can take its place behind this one meanwhile.
  for (Clock::time_point now = now_(); now < admitAt; now = now_()) {
    if (stop) {
      // Bytes that are not passed on give their place back: a transfer started again after a stop
      // must not wait for them.
      std::lock_guard<std::mutex> lock(mutex_);
      if (schedule == schedule_) admitted_ -= static_cast<int64_t>(bytes);
      return false;
    }
    sleepUntil_(std::min<Clock::time_point>(admitAt, now + kSleepSlice));
  }
  return true;
}

long TransferRateLimit::ReceiveBufferBytes(int64_t bytesPerSecond, long unlimitedBytes) {
  if (bytesPerSecond <= 0) return unlimitedBytes;
  const int64_t tenthOfASecond = std::max<int64_t>(bytesPerSecond / 10, kSmallestReceiveBuffer);
  return static_cast<long>(std::min<int64_t>(tenthOfASecond, unlimitedBytes));
}
