#pragma once
// Who a handler runs for, and what each such holder may take of a bounded thing that all requests
// share (a peer gate's places, the spool's bytes, the workers' waiting places): one signed-in
// operator must not take the whole of it from the others. The token check's verdict names the
// holder for the thread that runs the request's handler (HolderScope); the owners of the bounded
// things read it there (CurrentHolder) and count what each holder holds (HolderShares).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace opsdesk::platform {

struct Holder {
  // Opaque to the counters; 0: the work runs for nobody in particular (a sign-in, a page, a job),
  // which no share bounds: its work is short and bounded where it comes in.
  uint64_t id = 0;
  // May take what is kept back from ordinary holders (the reserve): the administrator, and the
  // token check's own short read that finds out who the holder is.
  bool reserved = false;
};

inline Holder& CurrentHolderRef() {
  thread_local Holder holder;
  return holder;
}
// The holder of the work on the calling thread.
inline Holder CurrentHolder() { return CurrentHolderRef(); }

// Names the calling thread's holder until it ends (then the one before comes back).
class HolderScope {
 public:
  explicit HolderScope(Holder holder) : before_(std::exchange(CurrentHolderRef(), holder)) {}
  ~HolderScope() { CurrentHolderRef() = before_; }
  HolderScope(const HolderScope&) = delete;
  HolderScope& operator=(const HolderScope&) = delete;
  void Set(Holder holder) { CurrentHolderRef() = holder; }

 private:
  Holder before_;
};

// What one holder may take (share), and what all ordinary holders together may take (ordinary:
// the rest of the whole is the reserve); 0: no bound. In the units of the owner.
struct ShareLimits {
  size_t share = 0;
  size_t ordinary = 0;
};

// The part of `total` that `percent` is, rounded, and at least 1 of a whole of 1 or more.
inline size_t ShareOf(size_t total, unsigned percent) {
  if (total == 0) return 0;
  const size_t part = total / 100 * percent + (total % 100 * percent + 50) / 100;
  return part == 0 ? 1 : part;
}
// The limits for a whole of `total`: each holder `share_percent` of it, and ordinary holders
// together all but `reserve_percent` of it (always at least one unit for them and, of a whole of
// two or more, one for the reserve when it is asked for).
inline ShareLimits SharesOf(size_t total, unsigned share_percent, unsigned reserve_percent) {
  if (total == 0) return {};
  size_t reserve = reserve_percent == 0 ? 0 : ShareOf(total, reserve_percent);
  if (reserve >= total) reserve = total - 1;
  return {share_percent >= 100 ? 0 : ShareOf(total, share_percent), total - reserve};
}

// What each holder holds of one bounded thing. Not locked: its owner locks around it.
class HolderShares {
 public:
  void SetLimits(ShareLimits limits) { limits_ = limits; }
  const ShareLimits& Limits() const { return limits_; }
  // Whether the holder may take n more now.
  bool Fits(const Holder& h, size_t n) const {
    if (h.id == 0) return true;
    if (limits_.share != 0 && HeldBy(h.id) + n > limits_.share) return false;
    return h.reserved || limits_.ordinary == 0 || ordinary_ + n <= limits_.ordinary;
  }
  void Take(const Holder& h, size_t n) {
    if (h.id == 0) return;
    held_[h.id] += n;
    if (!h.reserved) ordinary_ += n;
  }
  // Gives back what Take took with the same holder.
  void Give(const Holder& h, size_t n) {
    if (h.id == 0) return;
    if (auto it = held_.find(h.id); it != held_.end() && (it->second -= n) == 0) held_.erase(it);
    if (!h.reserved) ordinary_ -= n;
  }
  size_t HeldBy(uint64_t id) const {
    auto it = held_.find(id);
    return it == held_.end() ? 0 : it->second;
  }

 private:
  ShareLimits limits_;
  std::unordered_map<uint64_t, size_t> held_;  // only holders that hold something
  size_t ordinary_ = 0;                        // held by holders that are not reserved
};

// HolderShares for callers on many threads at once (the spool's bytes).
class LockedShares {
 public:
  explicit LockedShares(ShareLimits limits = {}) { shares_.SetLimits(limits); }
  bool TryTake(const Holder& h, size_t n) {
    std::lock_guard lock(mu_);
    if (!shares_.Fits(h, n)) return false;
    shares_.Take(h, n);
    return true;
  }
  void Give(const Holder& h, size_t n) {
    std::lock_guard lock(mu_);
    shares_.Give(h, n);
  }
  size_t HeldBy(uint64_t id) const {
    std::lock_guard lock(mu_);
    return shares_.HeldBy(id);
  }

 private:
  mutable std::mutex mu_;
  HolderShares shares_;
};

// What one holder holds of a LockedShares, given back when dropped.
class ShareLease {
 public:
  ShareLease() = default;
  ShareLease(LockedShares* shares, Holder holder) : shares_(shares), holder_(holder) {}
  ShareLease(ShareLease&& o) noexcept
      : shares_(std::exchange(o.shares_, nullptr)),
        holder_(o.holder_),
        n_(std::exchange(o.n_, 0)) {}
  ShareLease& operator=(ShareLease&& o) noexcept {
    if (this != &o) {
      Release();
      shares_ = std::exchange(o.shares_, nullptr);
      holder_ = o.holder_;
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  ~ShareLease() { Release(); }
  // Takes n more; false (holding what it held) when the holder's share has no room for them.
  bool Grow(size_t n) {
    if (shares_ == nullptr || n == 0) return true;
    if (!shares_->TryTake(holder_, n)) return false;
    n_ += n;
    return true;
  }
  void Release() {
    if (shares_ != nullptr && n_ != 0) shares_->Give(holder_, n_);
    shares_ = nullptr;
    n_ = 0;
  }

 private:
  LockedShares* shares_ = nullptr;
  Holder holder_;
  size_t n_ = 0;
};

}  // namespace opsdesk::platform
