#pragma once
// A holder of one shared object that any thread may read, fill, replace or take out, under a lock.
// Readers get a share of their own, so an object taken out while they use it lives until they are
// done; whatever a replacement or a take-out returns is destroyed by the caller, outside the lock.
// Process-wide slots are made with `new` and never destroyed, so nothing they hold is torn down by
// a static destructor while threads may still use it:
//
//   Utils::SharedSlot<Tracker>& Slot() {
//     static auto* const slot = new Utils::SharedSlot<Tracker>;
//     return *slot;
//   }
#include <memory>
#include <mutex>
#include <utility>

namespace Utils {

template <typename T>
class SharedSlot {
 public:
  std::shared_ptr<T> Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return value_;
  }

  // Puts `value` in (empty to take the object out) and returns what was there.
  std::shared_ptr<T> Exchange(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> guard(lock_);
    value_.swap(value);
    return value;
  }

  // Fills an empty slot with what `make` returns, under the lock, so two threads never both make
  // one. False when the slot held an object already.
  template <typename Make>
  bool FillIfEmpty(Make make) {
    std::lock_guard<std::mutex> guard(lock_);
    if (value_) return false;
    value_ = make();
    return true;
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<T> value_;
};

}  // namespace Utils
