#pragma once
// Bounds how many request handlers wait on one kind of peer at once (the GM link, MySQL, MongoDB,
// Redis); each client carries the gate of its peer (the MySQL pool, the MongoDB pool, the Redis
// client, the GM link). Handlers run on a fixed set of worker threads: when a peer stalls, every
// handler that reaches it waits out its time-outs, and without a bound they take every worker, so
// that requests for the other peers queue behind them. A handler beyond the bound waits a little
// for its turn without holding a worker (its thread hands its place to another, see HandlerWait)
// and then fails as if the peer had failed; past the bound of handlers that may wait so, it fails
// at once. Threads that run no handlers (the scheduler's jobs, start-up, tools) pass without being
// counted: a nightly job never fails because the console is busy. Each holder (the operator a
// handler runs for, see holder.h) takes at most its share of the places, and ordinary operators
// together leave the reserve to the administrator and to the work of nobody in particular (a
// sign-in): beyond its share a handler waits for a place of its own holder's, so one operator's
// flood never takes the gate from the others.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/holder.h"

namespace opsdesk::platform {

// What the calling thread runs: the web server marks its workers.
inline bool& HandlerThreadFlag() {
  thread_local bool on = false;
  return on;
}
inline void MarkHandlerThread() { HandlerThreadFlag() = true; }
inline bool OnHandlerThread() { return HandlerThreadFlag(); }

// What a handler's thread does around a wait for its turn: the web server's workers give their
// place to another thread for the wait, so that waiting handlers never take the workers of other
// requests. Begin answers false when no more threads may wait so, or when the holder has as many
// of them waiting as it may: the handler then fails at once (waiting on its worker would take that
// worker from every other route). End is called with the holder Begin was.
class HandlerWait {
 public:
  virtual bool Begin(const Holder& holder) = 0;
  virtual void End(const Holder& holder) = 0;

 protected:
  ~HandlerWait() = default;
};
inline HandlerWait*& HandlerWaitOf() {
  thread_local HandlerWait* wait = nullptr;
  return wait;
}

struct GateLimits {
  GateLimits() = default;
  GateLimits(size_t handlers_at_once, std::chrono::milliseconds wait_for_turn,
             ShareLimits of_holders = {})
      : handlers(handlers_at_once), wait(wait_for_turn), holders(of_holders) {}
  size_t handlers = 8;                   // at most this many handlers at once; 0: no bound
  std::chrono::milliseconds wait{1000};  // a handler beyond the bound waits this long for a turn
  // Of the places: what one holder may hold, and what ordinary holders together may (the rest is
  // the reserve); 0: no bound.
  ShareLimits holders;
};

class PeerGate {
 public:
  // Held while a handler uses the peer; leaves the gate when dropped.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& o) noexcept { *this = std::move(o); }
    Pass& operator=(Pass&& o) noexcept {
      if (this != &o) {
        Leave();
        gate_ = std::exchange(o.gate_, nullptr);
        ok_ = std::exchange(o.ok_, false);
        counted_ = o.counted_;
        thread_ = o.thread_;
        holder_ = o.holder_;
      }
      return *this;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { Leave(); }
    // False when the gate stayed full for the whole wait: the caller fails its operation.
    explicit operator bool() const { return ok_; }

   private:
    friend class PeerGate;
    Pass(PeerGate* gate, bool ok, bool counted, std::thread::id thread, Holder holder = {})
        : gate_(gate), ok_(ok), counted_(counted), thread_(thread), holder_(holder) {}
    void Leave() {
      if (gate_) gate_->Leave(thread_, counted_, holder_);
      gate_ = nullptr;
    }
    PeerGate* gate_ = nullptr;  // set for a handler's pass
    bool ok_ = false;
    bool counted_ = false;  // the handler's first pass (a nested one is not counted again)
    std::thread::id thread_;
    Holder holder_;  // whose place a counted pass holds
  };

  void SetLimits(GateLimits limits) {
    {
      std::lock_guard lock(mu_);
      limits_ = limits;
      holders_.SetLimits(limits.holders);
    }
    cv_.notify_all();
  }
  GateLimits Limits() const {
    std::lock_guard lock(mu_);
    return limits_;
  }
  // Handlers inside now, and waiting for a turn.
  size_t Inside() const {
    std::lock_guard lock(mu_);
    return inside_;
  }
  size_t Waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
  }
  // Places one holder holds now.
  size_t HeldBy(uint64_t holder) const {
    std::lock_guard lock(mu_);
    return holders_.HeldBy(holder);
  }

  // A handler that holds a pass already (a query inside another's rows, a transaction) passes
  // again without waiting: it counts once. The holder is the calling thread's (CurrentHolder).
  Pass Enter() { return Enter(CurrentHolder()); }
  Pass Enter(const Holder& holder) {
    if (!OnHandlerThread()) return Pass(nullptr, true, false, {});
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(mu_);
    if (auto it = held_.find(me); it != held_.end()) {
      ++it->second;
      return Pass(this, true, false, me);
    }
    const auto room = [&] {
      return (limits_.handlers == 0 || inside_ < limits_.handlers) && holders_.Fits(holder, 1);
    };
    if (!room()) {
      if (limits_.wait.count() <= 0) return Pass(nullptr, false, false, {});
      HandlerWait* wait = HandlerWaitOf();
      if (wait != nullptr) {
        lock.unlock();
        const bool parked = wait->Begin(holder);
        lock.lock();
        if (!parked) {
          if (!room()) return Pass(nullptr, false, false, {});
          wait = nullptr;  // a turn came meanwhile: it is taken without a wait
        }
      }
      ++waiting_;
      const bool turn = cv_.wait_for(lock, limits_.wait, room);
      --waiting_;
      if (turn) TakeLocked(me, holder);
      lock.unlock();
      if (wait != nullptr) wait->End(holder);
      return turn ? Pass(this, true, true, me, holder) : Pass(nullptr, false, false, {});
    }
    TakeLocked(me, holder);
    return Pass(this, true, true, me, holder);
  }

 private:
  void TakeLocked(std::thread::id me, const Holder& holder) {
    ++inside_;
    ++held_[me];
    holders_.Take(holder, 1);
  }
  void Leave(std::thread::id thread, bool counted, const Holder& holder) {
    {
      std::lock_guard lock(mu_);
      if (auto it = held_.find(thread); it != held_.end() && --it->second == 0) held_.erase(it);
      if (counted) {
        --inside_;
        holders_.Give(holder, 1);
      }
    }
    // The waiters wait for different things (a place of their own holder's, or any): each looks.
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  GateLimits limits_;
  size_t inside_ = 0;
  size_t waiting_ = 0;
  std::map<std::thread::id, int> held_;  // passes per handler thread
  HolderShares holders_;                 // counted places per holder
};

}  // namespace opsdesk::platform
