#pragma once
// The bytes of request bodies held at once, all connections together (and those of the senders
// not trusted with large bodies apart), and the share of them that one request holds.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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

// One holder's share of the budget (one operator's, whatever number of connections it sends
// on), alive while a request of the holder holds a lease on it.
class HolderBudgets {
 public:
  explicit HolderBudgets(size_t limit) : limit_(limit) {}
  std::shared_ptr<BodyBudget> Of(const std::string& holder) {
    std::lock_guard lock(mu_);
    auto& kept = shares_[holder];
    if (auto alive = kept.lock()) return alive;
    auto fresh = std::make_shared<BodyBudget>(limit_);
    kept = fresh;
    // Holders come and go: the ended ones are swept once they outnumber the map's last size.
    if (shares_.size() >= sweep_at_) {
      for (auto it = shares_.begin(); it != shares_.end();)
        it = it->second.expired() ? shares_.erase(it) : std::next(it);
      sweep_at_ = std::max<size_t>(64, 2 * shares_.size());
    }
    return fresh;
  }

 private:
  const size_t limit_;
  std::mutex mu_;
  std::unordered_map<std::string, std::weak_ptr<BodyBudget>> shares_;
  size_t sweep_at_ = 64;
};

// The share of the body budget that one request holds, from its header until its answer is
// built (or the connection fails): its body's bytes as they arrive, and what parsing them holds.
// It draws on the budget and, as its sender's kind says, on a part of it that others of its kind
// share (`share`: the outsiders'), or on its holder's own share (`own`: one operator's).
class BodyLease {
 public:
  BodyLease() = default;
  explicit BodyLease(BodyBudget* budget, BodyBudget* share = nullptr,
                     std::shared_ptr<BodyBudget> own = nullptr)
      : budget_(budget), share_(share), own_(std::move(own)) {}
  BodyLease(BodyLease&& o) noexcept
      : budget_(std::exchange(o.budget_, nullptr)),
        share_(std::exchange(o.share_, nullptr)),
        own_(std::move(o.own_)),
        n_(std::exchange(o.n_, 0)) {}
  BodyLease& operator=(BodyLease&& o) noexcept {
    if (this != &o) {
      Release();
      budget_ = std::exchange(o.budget_, nullptr);
      share_ = std::exchange(o.share_, nullptr);
      own_ = std::move(o.own_);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  ~BodyLease() { Release(); }
  // Takes the budget's share up to `total` bytes; false (holding what it held) when the budget
  // or a part it draws on has no room for the rest.
  bool GrowTo(size_t total) {
    if (!budget_ || total <= n_) return true;
    const size_t more = total - n_;
    if (own_ && !own_->Reserve(more)) return false;
    if (share_ && !share_->Reserve(more)) {
      if (own_) own_->Release(more);
      return false;
    }
    if (!budget_->Reserve(more)) {
      if (share_) share_->Release(more);
      if (own_) own_->Release(more);
      return false;
    }
    n_ = total;
    return true;
  }
  size_t Held() const { return n_; }
  void Release() {
    if (budget_) budget_->Release(n_);
    if (share_) share_->Release(n_);
    if (own_) own_->Release(n_);
    budget_ = share_ = nullptr;
    own_.reset();
    n_ = 0;
  }

 private:
  BodyBudget* budget_ = nullptr;
  BodyBudget* share_ = nullptr;
  std::shared_ptr<BodyBudget> own_;
  size_t n_ = 0;
};

}  // namespace opsdesk::platform::web
