#pragma once
// Limits guessing of passwords: after kMaxFailures failed sign-ins for one user name within
// kWindowMs, further attempts for that name are refused, without a look at the password, until
// the oldest of those failures has left the window. A good sign-in clears the name's failures.
// Shared by all request threads; the clock is injectable for tests.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace opsdesk::app::service::user {

class SignInThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr int64_t kWindowMs = 15 * 60 * 1000;
  // Names tracked at once; beyond it the names whose failures all left the window are dropped
  // first, then those that failed longest ago.
  static constexpr size_t kMaxNames = 10000;

  // clock: Unix milliseconds; empty: the process clock.
  explicit SignInThrottle(std::function<int64_t()> clock = {});

  // The key of a user name: the sign-in lookup compares names without regard to letter case and
  // trailing blanks, so the throttle does as well.
  static std::string Key(std::string_view username);

  bool Refused(const std::string& key);
  void Failed(const std::string& key);
  void Succeeded(const std::string& key);

 private:
  int64_t Now() const;
  void Prune(std::deque<int64_t>& times, int64_t now) const;

  std::function<int64_t()> clock_;
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<int64_t>> failures_;
};

}  // namespace opsdesk::app::service::user
