#pragma once
// Pins the process's zone for a whole test program to one that is not UTC+8 and has clock
// changes, so that day windows and due times are tested where they differ from UTC+8:
//   [[maybe_unused]] const auto* const kZone =
//       ::testing::AddGlobalTestEnvironment(new opsdesk::testing::PinnedZone);
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace opsdesk::testing {

inline constexpr const char* kTestZone = "America/New_York";

class PinnedZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", kTestZone, 1);
    tzset();
  }
};

}  // namespace opsdesk::testing
