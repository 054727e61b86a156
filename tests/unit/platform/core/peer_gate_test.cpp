#include "platform/core/peer_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace opsdesk::platform {
namespace {

using namespace std::chrono_literals;

// A handler worker that enters the gate and holds its pass until released.
class Holder {
 public:
  explicit Holder(PeerGate& gate)
      : entered_future_(entered_.get_future()), thread_([this, &gate] {
          MarkHandlerThread();
          auto pass = gate.Enter();
          entered_.set_value(static_cast<bool>(pass));
          release_.get_future().wait();
        }) {}
  ~Holder() {
    Release();
    thread_.join();
  }
  bool Entered() { return entered_future_.get(); }
  bool EnteredWithin(std::chrono::milliseconds t) {
    return entered_future_.wait_for(t) == std::future_status::ready;
  }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<bool> entered_;
  std::future<bool> entered_future_;
  std::promise<void> release_;
  bool released_ = false;
  std::thread thread_;
};

TEST(PeerGate, BoundsHandlersAndLetsOtherThreadsPass) {
  PeerGate gate;
  gate.SetLimits({2, 50ms});
  auto first = std::make_unique<Holder>(gate);
  Holder second(gate);
  ASSERT_TRUE(first->Entered());
  ASSERT_TRUE(second.Entered());
  EXPECT_EQ(gate.Inside(), 2u);
  // A third handler waits its little while and is refused; a thread that runs no handlers (a job)
  // passes and is not counted.
  EXPECT_FALSE(Holder(gate).Entered());
  auto job = gate.Enter();
  EXPECT_TRUE(job);
  EXPECT_EQ(gate.Inside(), 2u);
  // A handler waiting for its turn gets it as soon as one leaves.
  gate.SetLimits({2, 5s});
  Holder waiting(gate);
  EXPECT_FALSE(waiting.EnteredWithin(100ms));
  first.reset();
  EXPECT_TRUE(waiting.Entered());
  EXPECT_EQ(gate.Inside(), 2u);
}

TEST(PeerGate, NestedPassesCountOnceAndZeroIsNoBound) {
  PeerGate gate;
  // A handler inside already passes again at once and counts once (a query inside another's
  // rows), even when the gate is full.
  gate.SetLimits({1, 0ms});
  auto nested = std::async(std::launch::async, [&] {
    MarkHandlerThread();
    auto outer = gate.Enter();
    auto inner = gate.Enter();
    const bool both = outer && inner && gate.Inside() == 1;
    inner = PeerGate::Pass();
    outer = PeerGate::Pass();
    return both && gate.Inside() == 0;
  });
  EXPECT_TRUE(nested.get());
  gate.SetLimits({0, 0ms});
  std::vector<std::unique_ptr<Holder>> many;
  for (int i = 0; i < 5; ++i) many.push_back(std::make_unique<Holder>(gate));
  for (auto& h : many) EXPECT_TRUE(h->Entered());
  EXPECT_EQ(gate.Inside(), 5u);
}

}  // namespace
}  // namespace opsdesk::platform
