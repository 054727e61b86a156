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

// A handler worker that enters the gate (for the holder) and holds its pass until released.
class Handler {
 public:
  explicit Handler(PeerGate& gate, Holder holder = {})
      : entered_future_(entered_.get_future()), thread_([this, &gate, holder] {
          MarkHandlerThread();
          HolderScope scope(holder);
          auto pass = gate.Enter();
          entered_.set_value(static_cast<bool>(pass));
          release_.get_future().wait();
        }) {}
  ~Handler() {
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
  auto first = std::make_unique<Handler>(gate);
  Handler second(gate);
  ASSERT_TRUE(first->Entered());
  ASSERT_TRUE(second.Entered());
  EXPECT_EQ(gate.Inside(), 2u);
  // A third handler waits its little while and is refused; a thread that runs no handlers (a job)
  // passes and is not counted.
  EXPECT_FALSE(Handler(gate).Entered());
  auto job = gate.Enter();
  EXPECT_TRUE(job);
  EXPECT_EQ(gate.Inside(), 2u);
  // A handler waiting for its turn gets it as soon as one leaves.
  gate.SetLimits({2, 5s});
  Handler waiting(gate);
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
  std::vector<std::unique_ptr<Handler>> many;
  for (int i = 0; i < 5; ++i) many.push_back(std::make_unique<Handler>(gate));
  for (auto& h : many) EXPECT_TRUE(h->Entered());
  EXPECT_EQ(gate.Inside(), 5u);
}

// One operator flooding a gate of eight holds its share (two places) and waits for one of its own
// places beyond it, however many places are free; another operator and the administrator get
// theirs meanwhile. Ordinary operators together leave the reserve (two places) to the
// administrator and to the work of nobody in particular (a sign-in, a job's thread).
TEST(PeerGate, EachHolderTakesItsShareAndOperatorsLeaveTheReserve) {
  PeerGate gate;
  GateLimits limits{8, 5s};
  limits.holders = SharesOf(8, 25, 25);
  ASSERT_EQ(limits.holders.share, 2u);
  ASSERT_EQ(limits.holders.ordinary, 6u);
  gate.SetLimits(limits);
  const Holder flooder{7, false}, other{8, false}, third{9, false}, admin{1, true};
  std::vector<std::unique_ptr<Handler>> flood;
  for (int i = 0; i < 2; ++i) flood.push_back(std::make_unique<Handler>(gate, flooder));
  for (auto& h : flood) ASSERT_TRUE(h->Entered());
  // Beyond its share it waits, with six places free.
  Handler beyond(gate, flooder);
  EXPECT_FALSE(beyond.EnteredWithin(100ms));
  EXPECT_EQ(gate.HeldBy(7), 2u);
  Handler o1(gate, other), o2(gate, other), t1(gate, third), t2(gate, third);
  for (Handler* h : {&o1, &o2, &t1, &t2}) EXPECT_TRUE(h->Entered());
  // Six ordinary places are taken: a fourth operator waits, the administrator and nobody's work
  // take the reserve.
  Handler fourth(gate, {10, false});
  EXPECT_FALSE(fourth.EnteredWithin(100ms));
  Handler a1(gate, admin);
  Handler signin(gate, {});
  EXPECT_TRUE(a1.Entered());
  EXPECT_TRUE(signin.Entered());
  EXPECT_EQ(gate.Inside(), 8u);
  // When one of the flooder's places is given back, one ordinary place is free: one of the two
  // waiting operators takes it (either may: a share bounds, it promises nothing), and the other
  // waits on until the next ordinary place is given back.
  flood[0].reset();
  Handler& won = beyond.EnteredWithin(1s) ? beyond : fourth;
  Handler& waits = &won == &beyond ? fourth : beyond;
  EXPECT_TRUE(won.Entered());
  EXPECT_FALSE(waits.EnteredWithin(50ms));
  EXPECT_EQ(gate.HeldBy(7), &won == &beyond ? 2u : 1u);
  o1.Release();
  EXPECT_TRUE(waits.Entered());
  // With no wait, a handler beyond its share fails at once.
  limits.wait = 0ms;
  gate.SetLimits(limits);
  EXPECT_FALSE(Handler(gate, flooder).Entered());
}

TEST(PeerGate, SharesOfSmallAndLargeWholes) {
  struct Case {
    size_t total;
    unsigned share, reserve;
    ShareLimits want;
  };
  const std::vector<Case> cases = {
      {16, 25, 25, {4, 12}},
      {4, 25, 25, {1, 3}},
      {2, 25, 25, {1, 1}},
      {1, 25, 25, {1, 1}},
      {64, 25, 0, {16, 64}},
      {8, 100, 25, {0, 6}},
      {268435456, 25, 25, {67108864, 201326592}},
      {0, 25, 25, {0, 0}},
  };
  for (const auto& c : cases) {
    const ShareLimits got = SharesOf(c.total, c.share, c.reserve);
    EXPECT_EQ(got.share, c.want.share) << c.total << " " << c.share;
    EXPECT_EQ(got.ordinary, c.want.ordinary) << c.total << " " << c.reserve;
  }
}

}  // namespace
}  // namespace opsdesk::platform
