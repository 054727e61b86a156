// The worker pool that runs the handlers: its bounded queue, its stop, and the handlers that wait
// at a peer's gate, which give their worker to the others for the wait; past the bound of those
// that may wait so, a handler fails at once instead of waiting on its worker.
#include "platform/web/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/peer_gate.h"

namespace opsdesk::platform::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A flag that tasks wait for; the bound only keeps a failed test from hanging.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 30s, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(WorkerPool, AFullQueueRefusesAndStopDropsWhatWaits) {
  Gate hold;
  std::latch started(1);
  std::atomic<int> ran{0};
  WorkerPool pool(1, 2);  // last: it goes first, after what its tasks use
  ASSERT_TRUE(pool.TryPost([&] {
    started.count_down();
    hold.Wait();
    ++ran;
  }));
  started.wait();
  EXPECT_TRUE(pool.TryPost([&] { ++ran; }));
  EXPECT_TRUE(pool.TryPost([&] { ++ran; }));
  EXPECT_FALSE(pool.TryPost([&] { ++ran; })) << "two wait already";
  // Stop drops the queued tasks; the running one is waited for until the deadline and then left.
  EXPECT_EQ(pool.Stop(Clock::now() + 50ms), 1u);
  EXPECT_FALSE(pool.TryPost([&] { ++ran; }));
  hold.Open();
  pool.WaitRunning();
  EXPECT_EQ(ran.load(), 1);
}

// The shape: one handler holds the peer, twelve more want it, on two workers. Those that
// wait do so without a worker, those beyond the bound fail at once, and a task that needs no peer
// runs at once behind them all; once the peer is free the waiting ones get their turn.
TEST(WorkerPool, HandlersBeyondTheWaitingBoundFailAtOnceAndLeaveTheWorkers) {
  constexpr int kWorkers = 2;
  constexpr int kWanting = 12;
  PeerGate gate;
  gate.SetLimits({1, 20s});
  Gate release;
  std::latch inside(1);
  std::vector<std::promise<std::pair<bool, Clock::duration>>> outcomes(kWanting);
  std::promise<Clock::time_point> plain_ran;
  WorkerPool pool(kWorkers, 100);
  ASSERT_TRUE(pool.TryPost([&] {
    auto pass = gate.Enter();
    inside.count_down();
    release.Wait();
  }));
  inside.wait();
  for (auto& outcome : outcomes) {
    ASSERT_TRUE(pool.TryPost([&gate, &outcome] {
      const auto t0 = Clock::now();
      auto pass = gate.Enter();
      outcome.set_value({static_cast<bool>(pass), Clock::now() - t0});
    }));
  }
  const auto posted = Clock::now();
  ASSERT_TRUE(pool.TryPost([&] { plain_ran.set_value(Clock::now()); }));
  auto plain = plain_ran.get_future();
  if (plain.wait_for(10s) != std::future_status::ready) release.Open();
  ASSERT_EQ(plain.wait_for(30s), std::future_status::ready);
  EXPECT_LT(plain.get() - posted, 500ms) << "a task without a peer waited behind the waiters";
  while (gate.Waiting() < static_cast<size_t>(2 * kWorkers)) std::this_thread::yield();
  release.Open();
  int served = 0, refused = 0;
  for (auto& outcome : outcomes) {
    auto [ok, took] = outcome.get_future().get();
    if (ok) {
      ++served;
    } else {
      ++refused;
      EXPECT_LT(took, 500ms) << "a refusal past the bound comes at once";
    }
  }
  EXPECT_EQ(served, 2 * kWorkers) << "as many wait as twice the workers";
  EXPECT_EQ(refused, kWanting - 2 * kWorkers);
}

// What the waits without a worker are for: a burst of ordinary requests (eight gift-code downloads
// at once on four workers, at a gate of two) all get their turn.
TEST(WorkerPool, ABurstWithinTheBoundAllGetTheirTurn) {
  PeerGate gate;
  gate.SetLimits({2, 20s});
  std::vector<std::promise<bool>> outcomes(8);
  WorkerPool pool(4, 100);
  for (auto& outcome : outcomes) {
    ASSERT_TRUE(pool.TryPost([&gate, &outcome] {
      auto pass = gate.Enter();
      std::this_thread::sleep_for(50ms);
      outcome.set_value(static_cast<bool>(pass));
    }));
  }
  for (auto& outcome : outcomes) EXPECT_TRUE(outcome.get_future().get());
}

// One operator's flood of handlers beyond its share of a gate waits without a worker only in its
// share of the waiting places (a quarter of twice the workers: two of eight): the rest of its
// flood fails at once, and another operator's waits still find their places.
TEST(WorkerPool, OneHolderTakesItsShareOfTheWaitingPlaces) {
  constexpr int kWorkers = 4;
  PeerGate gate;
  GateLimits limits{1, 20s};
  limits.holders = {1, 0};
  gate.SetLimits(limits);
  WorkerPool pool(kWorkers, 100, 25, 0);
  const Holder flooder{7, false}, other{8, false};
  Gate release;
  std::latch inside(1);
  auto as = [](Holder h, auto f) {
    return [h, f]() mutable {
      HolderScope scope(h);
      f();
    };
  };
  // Another operator holds the gate's one place.
  ASSERT_TRUE(pool.TryPost(as(other, [&] {
    auto pass = gate.Enter();
    inside.count_down();
    release.Wait();
  })));
  inside.wait();
  constexpr int kFlood = 8;
  std::vector<std::promise<std::pair<bool, Clock::duration>>> flood(kFlood);
  for (auto& outcome : flood) {
    ASSERT_TRUE(pool.TryPost(as(flooder, [&gate, &outcome] {
      const auto t0 = Clock::now();
      auto pass = gate.Enter();
      outcome.set_value({static_cast<bool>(pass), Clock::now() - t0});
    })));
  }
  while (gate.Waiting() < 2) std::this_thread::yield();
  std::promise<bool> other_waited;
  ASSERT_TRUE(pool.TryPost(as(other, [&] {
    auto pass = gate.Enter();
    other_waited.set_value(static_cast<bool>(pass));
  })));
  while (gate.Waiting() < 3) std::this_thread::yield();
  release.Open();
  int served = 0, refused = 0;
  for (auto& outcome : flood) {
    auto [ok, took] = outcome.get_future().get();
    if (ok) {
      ++served;
    } else {
      ++refused;
      EXPECT_LT(took, 500ms) << "a refusal past the holder's waiting places comes at once";
    }
  }
  EXPECT_EQ(served, 2) << "the flooder waits in two places";
  EXPECT_EQ(refused, kFlood - 2);
  EXPECT_TRUE(other_waited.get_future().get()) << "the other operator's wait found a place";
}

}  // namespace
}  // namespace opsdesk::platform::web
