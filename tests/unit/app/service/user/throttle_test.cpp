// The sign-in throttle on a manual clock: five failures within the window refuse the name until
// the oldest of them leaves it; a good sign-in clears the count; the spellings of one name count
// together.
#include <gtest/gtest.h>

#include <string>

#include "app/service/user/signin_throttle.h"

namespace opsdesk::app::service::user {
namespace {

constexpr int64_t kMinute = 60 * 1000;

class Throttle : public ::testing::Test {
 protected:
  int64_t now_ = 1'700'000'000'000;
  SignInThrottle throttle_{[this] { return now_; }};
};

TEST_F(Throttle, FiveFailuresWithinTheWindowRefuseUntilTheOldestLeavesIt) {
  const std::string key = SignInThrottle::Key("admin");
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(throttle_.Refused(key)) << i;
    throttle_.Failed(key);
    now_ += kMinute;  // failures at 0, 1, 2, 3 and 4 minutes
  }
  EXPECT_TRUE(throttle_.Refused(key));
  EXPECT_FALSE(throttle_.Refused(SignInThrottle::Key("other")));
  now_ = 1'700'000'000'000 + 15 * kMinute - 1;  // the first failure is still inside
  EXPECT_TRUE(throttle_.Refused(key));
  now_ += 1;  // now it has left: four remain
  EXPECT_FALSE(throttle_.Refused(key));
  throttle_.Failed(key);  // five again within the window
  EXPECT_TRUE(throttle_.Refused(key));
}

TEST_F(Throttle, FailuresSpreadOverMoreThanTheWindowNeverRefuse) {
  const std::string key = SignInThrottle::Key("admin");
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(throttle_.Refused(key)) << i;
    throttle_.Failed(key);
    now_ += 4 * kMinute;  // at most four inside any 15 minutes
  }
}

TEST_F(Throttle, AGoodSignInClearsTheCount) {
  const std::string key = SignInThrottle::Key("admin");
  for (int i = 0; i < 4; ++i) throttle_.Failed(key);
  throttle_.Succeeded(key);
  for (int i = 0; i < 4; ++i) throttle_.Failed(key);
  EXPECT_FALSE(throttle_.Refused(key));
  throttle_.Failed(key);
  EXPECT_TRUE(throttle_.Refused(key));
}

TEST_F(Throttle, SpellingsOfOneNameShareAKey) {
  EXPECT_EQ(SignInThrottle::Key("Admin"), SignInThrottle::Key("admin"));
  EXPECT_EQ(SignInThrottle::Key("ADMIN  "), SignInThrottle::Key("admin"));
  EXPECT_NE(SignInThrottle::Key(" admin"), SignInThrottle::Key("admin"));
}

TEST_F(Throttle, ManyNamesStayBounded) {
  for (size_t i = 0; i < SignInThrottle::kMaxNames + 100; ++i) {
    throttle_.Failed("name" + std::to_string(i));
    now_ += 1;
  }
  // The newest names are still counted.
  const std::string last = "name" + std::to_string(SignInThrottle::kMaxNames + 99);
  for (int i = 0; i < 4; ++i) throttle_.Failed(last);
  EXPECT_TRUE(throttle_.Refused(last));
}

// Floods of other names, of either kind, neither clear a name's failures within the window nor
// refuse a name of the other table; the names beyond a full table share one count.
TEST_F(Throttle, FloodsOfOtherNamesNeverClearAName) {
  using Name = SignInThrottle::Name;
  struct Case {
    const char* what;
    Name target;
    Name flood;
  };
  const Case cases[] = {
      {"unknown names against an operator", Name::Operator, Name::Unknown},
      {"other operators against an operator", Name::Operator, Name::Operator},
      {"other unknown names against an unknown name", Name::Unknown, Name::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignInThrottle throttle([this] { return now_; });
    const std::string target = SignInThrottle::Key("target");
    for (int i = 0; i < 4; ++i) throttle.Failed(target, c.target);
    for (size_t i = 0; i < 2 * SignInThrottle::kMaxNames + 1; ++i) {
      throttle.Failed("flood" + std::to_string(i), c.flood);
    }
    EXPECT_FALSE(throttle.Refused(target, c.target));
    throttle.Failed(target, c.target);  // the fifth within the window
    EXPECT_TRUE(throttle.Refused(target, c.target));
    // A name of the full table that failed nowhere is refused with the overflow, one of the
    // other table is not.
    const Name other = c.flood == Name::Operator ? Name::Unknown : Name::Operator;
    EXPECT_TRUE(throttle.Refused("fresh", c.flood));
    EXPECT_FALSE(throttle.Refused("fresh", other));
  }
}

// An enabled administrator's name is counted with the operators' names, but a full table still
// takes it: the overflow of other names never refuses it, and its own five failures do.
TEST_F(Throttle, AnAdministratorNeverFallsIntoTheOverflow) {
  using Name = SignInThrottle::Name;
  for (size_t i = 0; i < SignInThrottle::kMaxNames + SignInThrottle::kMaxFailures; ++i) {
    throttle_.Failed("op" + std::to_string(i), Name::Operator);
  }
  EXPECT_TRUE(throttle_.Refused("fresh", Name::Operator));  // the rule for the others stays
  const std::string admin = SignInThrottle::Key("admin");
  EXPECT_FALSE(throttle_.Refused(admin, Name::Administrator));
  for (int i = 0; i < 4; ++i) throttle_.Failed(admin, Name::Administrator);
  EXPECT_FALSE(throttle_.Refused(admin, Name::Administrator));
  throttle_.Failed(admin, Name::Administrator);
  EXPECT_TRUE(throttle_.Refused(admin, Name::Administrator));
  throttle_.Succeeded(admin, Name::Administrator);
  EXPECT_FALSE(throttle_.Refused(admin, Name::Administrator));
}

TEST_F(Throttle, AFullTableTakesNamesAgainOnceItsNamesLeaveTheWindow) {
  for (size_t i = 0; i < SignInThrottle::kMaxNames + 10; ++i) {
    throttle_.Failed("name" + std::to_string(i), SignInThrottle::Name::Unknown);
  }
  EXPECT_TRUE(throttle_.Refused("fresh", SignInThrottle::Name::Unknown));
  now_ += SignInThrottle::kWindowMs;
  EXPECT_FALSE(throttle_.Refused("fresh", SignInThrottle::Name::Unknown));
  throttle_.Failed("fresh", SignInThrottle::Name::Unknown);
  EXPECT_FALSE(throttle_.Refused("fresh", SignInThrottle::Name::Unknown));
  for (int i = 0; i < 4; ++i) throttle_.Failed("fresh", SignInThrottle::Name::Unknown);
  EXPECT_TRUE(throttle_.Refused("fresh", SignInThrottle::Name::Unknown));
}

TEST_F(Throttle, KeysAreCutToTheLongestStoredName) {
  const std::string longer(100000, 'a');
  EXPECT_LE(SignInThrottle::Key(longer).size(), 256u);
}

}  // namespace
}  // namespace opsdesk::app::service::user
