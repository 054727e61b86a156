#pragma once
// The bytes of request bodies held at once, all connections together (and those of the senders
// not trusted with large bodies apart), and the share of them that one request holds.
#include <atomic>
#include <cassert>
#include <cstddef>
#include <utility>

namespace opsdesk::platform::web {

class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  bool Reserve(size_t n) {
    size_t held = held_.load();
    do {
      if (held + n > limit_) return false;
    } while (!held_.compare_exchange_weak(held, held + n));
    return true;
  }
  void Release(size_t n) {
    [[maybe_unused]] const size_t held = held_.fetch_sub(n);
    assert(held >= n);  // a lease gives back no more than it took
  }

 private:
  const size_t limit_;
  std::atomic<size_t> held_{0};  // bytes
};

// The share of the body budget that one request holds, from its header until its answer is
// built (or the connection fails): its body's bytes as they arrive, and what parsing them holds.
// A request whose sender is not trusted with large bodies also draws on the part of the budget
// that all such requests share (`share`).
class BodyLease {
 public:
  BodyLease() = default;
  explicit BodyLease(BodyBudget* budget, BodyBudget* share = nullptr)
      : budget_(budget), share_(share) {}
  BodyLease(BodyLease&& o) noexcept
      : budget_(std::exchange(o.budget_, nullptr)),
        share_(std::exchange(o.share_, nullptr)),
        n_(std::exchange(o.n_, 0)) {}
  BodyLease& operator=(BodyLease&& o) noexcept {
    if (this != &o) {
      Release();
      budget_ = std::exchange(o.budget_, nullptr);
      share_ = std::exchange(o.share_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  ~BodyLease() { Release(); }
  // Takes the budget's share up to `total` bytes; false (holding what it held) when the budget
  // has no room for the rest.
  bool GrowTo(size_t total) {
    if (!budget_ || total <= n_) return true;
    const size_t more = total - n_;
    if (share_ && !share_->Reserve(more)) return false;
    if (!budget_->Reserve(more)) {
      if (share_) share_->Release(more);
      return false;
    }
    n_ = total;
    return true;
  }
  size_t Held() const { return n_; }
  void Release() {
    if (budget_) budget_->Release(n_);
    if (share_) share_->Release(n_);
    budget_ = share_ = nullptr;
    n_ = 0;
  }

 private:
  BodyBudget* budget_ = nullptr;
  BodyBudget* share_ = nullptr;
  size_t n_ = 0;
};

}  // namespace opsdesk::platform::web
