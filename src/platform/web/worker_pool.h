#pragma once
// The bounded pool of threads that run the handlers (never an I/O thread).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/peer_gate.h"
#include "platform/core/thread_name.h"

namespace opsdesk::platform::web {

// A fixed number of workers, bounded queue: a full queue refuses instead of growing without bound.
// A handler that waits for its turn at a peer gives its place to another thread for the wait
// (HandlerWait), at most twice as many at once as there are workers (beyond, one fails at once:
// waiting on its worker would leave the other routes without one), so the pool has at most three
// times as many threads; the spares sleep when not needed. Of those waiting places one holder (the
// operator a handler runs for) takes at most its share, and ordinary operators together leave the
// reserve (`waits`, in places; see holder.h): one operator's flood of slow requests never takes
// every place, so the administrator's and the others' waits still find one.
class WorkerPool final : public HandlerWait {
 public:
  // waits: the limits of one holder's and of the ordinary holders' waiting places, as a part of
  // the pool's 2 * threads (SharesOf with these percents); 0 and 0: no share.
  WorkerPool(int threads, size_t max_queued, unsigned share_percent = 0,
             unsigned reserve_percent = 0)
      : workers_(static_cast<size_t>(std::max(1, threads))), max_queued_(max_queued) {
    std::lock_guard lock(mu_);
    if (share_percent != 0 || reserve_percent != 0)
      parked_by_.SetLimits(SharesOf(2 * workers_, share_percent, reserve_percent));
    for (size_t i = 0; i < workers_; ++i) SpawnLocked();
  }
  ~WorkerPool() { Stop(std::chrono::steady_clock::time_point::max()); }
  bool TryPost(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stopped_ || queue_.size() >= max_queued_) return false;
      queue_.push_back(std::move(task));
      if (sleepers_ == 0 || active_ >= workers_) return true;
    }
    cv_.notify_one();
    return true;
  }
  // A running task starts to wait for a peer: another thread may take its place.
  bool Begin(const Holder& holder) override {
    std::lock_guard lock(mu_);
    if (stopped_ || parked_ >= 2 * workers_ || !parked_by_.Fits(holder, 1)) return false;
    if (sleepers_ == 0 && threads_.size() < 3 * workers_) {
      // Without a new thread nobody takes the place: the handler then fails rather than wait.
      try {
        SpawnLocked();
      } catch (const std::system_error&) {
        return false;
      }
    } else if (!queue_.empty()) {
      cv_.notify_one();  // the woken thread looks at the counts once this lock is released
    }
    ++parked_;
    parked_by_.Take(holder, 1);
    --active_;
    return true;
  }
  void End(const Holder& holder) override {
    std::lock_guard lock(mu_);
    --parked_;
    parked_by_.Give(holder, 1);
    ++active_;
  }
  // Drops the queued tasks and waits until the running ones have finished, but not past deadline:
  // a task still running then (a handler waiting on a stalled peer) is left to its thread, which
  // ends after it. Answers how many were left; the pool must then outlive them (WaitRunning).
  size_t Stop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (stopped_ && threads_.empty()) return running_;
    stopped_ = true;
    queue_.clear();
    cv_.notify_all();
    if (!done_cv_.wait_until(lock, deadline, [&] { return running_ == 0; })) {
      for (auto& t : threads_) t.detach();
      detached_ = threads_.size();
      threads_.clear();
      return running_;
    }
    std::vector<std::thread> threads = std::move(threads_);
    threads_.clear();
    lock.unlock();
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
    return 0;
  }
  // Waits for tasks left running by Stop.
  void WaitRunning() {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return exited_ >= detached_; });
  }

 private:
  void SpawnLocked() {
    threads_.emplace_back([this] {
      NameThisThread("worker");
      MarkHandlerThread();
      HandlerWaitOf() = this;
      Loop();
      std::lock_guard lock(mu_);
      ++exited_;
      done_cv_.notify_all();
    });
  }
  void Loop() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        const auto can_take = [&] { return !queue_.empty() && active_ < workers_; };
        if (!can_take() && !stopped_) {
          ++sleepers_;
          cv_.wait(lock, [&] { return stopped_ || can_take(); });
          --sleepers_;
        }
        if (stopped_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        ++active_;
      }
      task();
      task = nullptr;  // what the task holds goes before it counts as done
      bool more;
      {
        std::lock_guard lock(mu_);
        --active_;
        if (--running_ == 0) done_cv_.notify_all();
        more = !queue_.empty() && sleepers_ > 0;
      }
      if (more) cv_.notify_one();
    }
  }
  const size_t workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  size_t running_ = 0;      // tasks running, waiting ones included
  size_t active_ = 0;       // tasks running and not waiting for a peer
  size_t parked_ = 0;       // tasks waiting for a peer
  HolderShares parked_by_;  // of them, per holder
  size_t detached_ = 0, exited_ = 0;
  std::deque<std::function<void()>> queue_;
  int sleepers_ = 0;
  std::vector<std::thread> threads_;
  size_t max_queued_;
  bool stopped_ = false;
};

}  // namespace opsdesk::platform::web
