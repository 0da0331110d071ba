#include "download/transfer_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = TransferRateLimit::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A clock that moves only when every thread using it sleeps: it then jumps to the earliest time
// one of them sleeps until, and wakes that one. No real time passes, every time the clock shows is
// one an admission asked to wait for, and the threads' interleaving can't change what is admitted
// when: whatever was admitted by a time was admitted no earlier than the limit allowed.
class SteppedClock {
 public:
  explicit SteppedClock(int threads = 1) : running_(threads) {}

  Clock::time_point Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  // Time that passes without anyone asking, as a stalled server's.
  void Advance(Clock::duration by) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
  }
  // A thread that will sleep no more.
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    StepIfAllSleep();
  }
  // The longest single sleep asked for.
  Clock::duration LongestSleep() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longestSleep_;
  }
  int Sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  // Called (without the clock's lock) after each sleep.
  std::function<void()> afterSleep;

  std::function<Clock::time_point()> NowFunction() {
    return [this] { return Now(); };
  }
  std::function<void(Clock::time_point)> SleepFunction() {
    return [this](Clock::time_point until) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeps_;
        longestSleep_ = std::max(longestSleep_, until - now_);
        if (until > now_) {
          sleeping_.insert(until);
          StepIfAllSleep();
          woken_.wait(lock, [&] { return now_ >= until; });
        }
      }
      if (afterSleep) afterSleep();
    };
  }

 private:
  void StepIfAllSleep() {
    if (sleeping_.empty() || static_cast<int>(sleeping_.size()) < running_) return;
    now_ = std::max(now_, *sleeping_.begin());
    sleeping_.erase(sleeping_.begin(), sleeping_.upper_bound(now_));
    woken_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable woken_;
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
  int running_;
  std::multiset<Clock::time_point> sleeping_;  // when each sleeping thread wakes
  Clock::duration longestSleep_{};
  int sleeps_ = 0;
};

// A range's thread leaves the clock when it ends, however it ends.
struct LeavesTheClock {
  SteppedClock& clock;
  ~LeavesTheClock() { clock.Leave(); }
};

// Admissions as a transfer's write function makes them, counted at the clock's time right after
// each one returns: what `rate` allows by then is the bytes due since `start` plus the allowance.
class AdmissionLog {
 public:
  AdmissionLog(SteppedClock& clock, int64_t rate, Clock::time_point start)
      : clock_(clock), rate_(rate), start_(start) {}

  void Admitted(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ += static_cast<int64_t>(bytes);
    const double elapsed = std::chrono::duration<double>(clock_.Now() - start_ + TransferRateLimit::kAllowance).count();
    // One byte of rounding per admission at most: the schedule is kept in whole nanoseconds.
    const double allowed = rate_ * elapsed + static_cast<double>(++admissions_);
    if (static_cast<double>(total_) > allowed && !overrun_) {
      overrun_ = true;
      ADD_FAILURE() << total_ << " bytes admitted after "
                    << std::chrono::duration<double>(clock_.Now() - start_).count() << " s, at most " << allowed
                    << " allowed";
    }
  }
  int64_t Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }

 private:
  SteppedClock& clock_;
  const int64_t rate_;
  const Clock::time_point start_;
  std::mutex mutex_;
  int64_t total_ = 0;
  int64_t admissions_ = 0;
  bool overrun_ = false;
};

TEST(TransferRateLimitTest, TwoRangesAdmittedAtOnceShareTheRate) {
  constexpr int64_t kRate = 1024 * 1024;
  constexpr size_t kBlock = 16 * 1024;
  // The second range is shorter: once it is done, the first one has the whole rate.
  constexpr int kBlocks[] = {300, 100};
  SteppedClock clock(std::size(kBlocks));
  TransferRateLimit limit(kRate, clock.NowFunction(), clock.SleepFunction());
  const Clock::time_point start = clock.Now();
  AdmissionLog log(clock, kRate, start);
  const std::atomic<bool> stop{false};
  std::vector<std::thread> ranges;
  for (const int blocks : kBlocks) {
    ranges.emplace_back([&, blocks] {
      const LeavesTheClock leaves{clock};
      for (int i = 0; i < blocks; ++i) {
        ASSERT_TRUE(limit.Admit(kBlock, stop));
        log.Admitted(kBlock);
      }
    });
  }
  for (std::thread& range : ranges) range.join();

  ASSERT_EQ(log.Total(), 400 * static_cast<int64_t>(kBlock));
  // No slower than the rate either: the last block went when its place in the schedule came.
  const Clock::duration scheduled = std::chrono::nanoseconds(log.Total() * 1'000'000'000 / kRate);
  EXPECT_GE(clock.Now() - start, scheduled - TransferRateLimit::kAllowance - milliseconds(1));
  EXPECT_LE(clock.Now() - start, scheduled);
  EXPECT_LE(clock.LongestSleep(), TransferRateLimit::kSleepSlice);
}

TEST(TransferRateLimitTest, APauseEarnsNoMoreThanTheAllowance) {
  constexpr int64_t kRate = 100 * 1024;
  constexpr size_t kBlock = 1024;
  SteppedClock clock;
  TransferRateLimit limit(kRate, clock.NowFunction(), clock.SleepFunction());
  const std::atomic<bool> stop{false};
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(limit.Admit(kBlock, stop));

  // A stalled server: ten seconds without a byte.
  clock.Advance(seconds(10));
  const Clock::time_point resumed = clock.Now();
  AdmissionLog log(clock, kRate, resumed);
  int64_t withoutWaiting = 0;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(limit.Admit(kBlock, stop));
    log.Admitted(kBlock);
    if (clock.Now() == resumed) withoutWaiting += kBlock;
  }
  EXPECT_LE(withoutWaiting, kRate * TransferRateLimit::kAllowance.count() / 1000);
  EXPECT_GT(withoutWaiting, 0) << "the allowance is for a transfer that goes on after a pause";
}

TEST(TransferRateLimitTest, AStopEndsTheWaitWithinOneSlice) {
  SteppedClock clock;
  TransferRateLimit limit(1024, clock.NowFunction(), clock.SleepFunction());
  std::atomic<bool> stop{false};
  clock.afterSleep = [&] { stop = true; };
  const Clock::time_point start = clock.Now();
  // Due in over a quarter of an hour at 1 KiB/s.
  EXPECT_FALSE(limit.Admit(1024 * 1024, stop));
  EXPECT_EQ(clock.Sleeps(), 1);
  EXPECT_LE(clock.Now() - start, TransferRateLimit::kSleepSlice);

  // Raised before: no wait at all, whatever is asked.
  EXPECT_FALSE(limit.Admit(1, stop));
  EXPECT_EQ(clock.Sleeps(), 1);

  // The transfer starts again: the stopped megabyte holds no place in the schedule.
  stop = false;
  clock.afterSleep = nullptr;
  EXPECT_TRUE(limit.Admit(40, stop));
  EXPECT_EQ(clock.Sleeps(), 1);
}

TEST(TransferRateLimitTest, NoLimitNeverWaits) {
  for (const int64_t rate : {int64_t{0}, int64_t{-1}}) {
    TransferRateLimit limit(
        rate, [] { return Clock::time_point(); },
        [](Clock::time_point) { ADD_FAILURE() << "a transfer without a limit waited"; });
    EXPECT_EQ(limit.BytesPerSecond(), 0);
    const std::atomic<bool> stop{false};
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(limit.Admit(16 * 1024 * 1024, stop));
  }
}

TEST(TransferRateLimitTest, ReceiveBufferHoldsATenthOfASecondWithinLibcurlsBounds) {
  struct Case {
    int64_t rate;
    long unlimited;
    long expected;
  };
  const Case cases[] = {
      {0, 512 * 1024, 512 * 1024},                  // no limit: the transfer's own size
      {1024 * 1024, 512 * 1024, 104857},            // a tenth of a second
      {1000, 512 * 1024, 1024},                     // never below libcurl's smallest
      {100 * 1024 * 1024, 512 * 1024, 512 * 1024},  // never above the unlimited size
      {INT64_MAX, 16 * 1024, 16 * 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransferRateLimit::ReceiveBufferBytes(c.rate, c.unlimited), c.expected) << c.rate;
}

}  // namespace
