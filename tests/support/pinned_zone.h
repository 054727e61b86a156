#pragma once
// The process's zone in tests: pinned to one that is not UTC+8 and has clock changes, so that day
// windows and due times are tested where they differ from UTC+8.
//   For a whole test program:
//     [[maybe_unused]] const auto* const kZone =
//         ::testing::AddGlobalTestEnvironment(new opsdesk::testing::PinnedZone);
//   For one test or fixture (the zone it found is back when it ends):
//     opsdesk::testing::ScopedZone zone_{opsdesk::testing::kTestZone};
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace opsdesk::testing {

inline constexpr const char* kTestZone = "America/New_York";

// Sets TZ and has the C library read it again (child processes started later inherit it).
inline void PinZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

class PinnedZone : public ::testing::Environment {
 public:
  void SetUp() override { PinZone(kTestZone); }
};

// Remembers the zone it found and puts it back when it ends (or at Restore); Pin may change the
// zone as often as a test needs meanwhile.
class ScopedZone {
 public:
  ScopedZone() {
    if (const char* old = std::getenv("TZ")) old_ = old;
  }
  explicit ScopedZone(const char* zone) : ScopedZone() { Pin(zone); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;
  ~ScopedZone() { Restore(); }

  void Pin(const char* zone) {
    PinZone(zone);
    pinned_ = true;
  }

  void Restore() {
    if (!pinned_) return;
    pinned_ = false;
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
  bool pinned_ = false;
};

}  // namespace opsdesk::testing
