// The install flag, set while an installation runs. install_package takes it by one exchange and
// gives it back by one store; the close guard reads it. No lock: it is the only state that
// threads share.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace morvex::host {

class Busy {
 public:
  // True when the flag was clear: the caller now holds it.
  bool try_take() { return !flag_.exchange(true, std::memory_order_seq_cst); }
  void release() { flag_.store(false, std::memory_order_seq_cst); }
  bool is_set() const { return flag_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<bool> flag_{false};
};

// The held flag. It is given back by release() or, whatever else happens to the call (a task
// dropped, an exception), when the lease is destroyed.
class BusyLease {
 public:
  static std::optional<BusyLease> take(Busy& busy) {
    if (!busy.try_take()) return std::nullopt;
    return BusyLease(busy);
  }
  BusyLease(BusyLease&& other) noexcept : busy_(std::exchange(other.busy_, nullptr)) {}
  BusyLease& operator=(BusyLease&&) = delete;
  BusyLease(const BusyLease&) = delete;
  BusyLease& operator=(const BusyLease&) = delete;
  ~BusyLease() { release(); }

  void release() {
    if (busy_ != nullptr) std::exchange(busy_, nullptr)->release();
  }

 private:
  explicit BusyLease(Busy& busy) : busy_(&busy) {}
  Busy* busy_;
};

}  // namespace morvex::host
