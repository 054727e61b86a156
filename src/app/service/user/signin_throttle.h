#pragma once
// Limits guessing of passwords: after kMaxFailures failed sign-ins for one user name within
// kWindowMs, further attempts for that name are refused, without a look at the password, until
// the oldest of those failures has left the window. A good sign-in clears the name's failures.
// Shared by all request threads; the clock is injectable for tests.
//
// Memory is bounded: the names of operators and the names that match no operator are kept apart,
// each in a table of at most kMaxNames names. A name's failures within the window are never
// dropped because other names fail: a table whose names all failed within the window takes no new
// name, and the names beyond it share one overflow count, which refuses all of them together once
// it holds kMaxFailures failures. Unknown names can only fill their own table, so a flood of them
// neither clears nor refuses an operator's name. A name of an enabled administrator never falls
// into the overflow: a full table still takes it (there are only as many as such operators), so
// other operators' failures never lock it, and its own five do.
#include <array>
#include <cstdint>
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
  // Names tracked at once in each of the two tables.
  static constexpr size_t kMaxNames = 10000;
  // Whether the name belongs to an operator (the key of its stored name), to an enabled
  // administrator (counted with the operators), or to none.
  enum class Name { Operator, Administrator, Unknown };

  // clock: Unix milliseconds; empty: the process clock.
  explicit SignInThrottle(std::function<int64_t()> clock = {});

  // The key of a user name: the sign-in lookup compares names without regard to letter case and
  // trailing blanks, so the throttle does as well. Cut to the longest stored name, so that a
  // table entry never holds more than that.
  static std::string Key(std::string_view username);

  bool Refused(const std::string& key, Name name = Name::Operator);
  void Failed(const std::string& key, Name name = Name::Operator);
  void Succeeded(const std::string& key, Name name = Name::Operator);

 private:
  // The newest failures, oldest first.
  struct Failures {
    std::array<int64_t, kMaxFailures> at{};
    int count = 0;
    void Prune(int64_t now);
    void Add(int64_t now);
  };
  struct Table {
    std::unordered_map<std::string, Failures> names;
    Failures overflow;        // the names that found the table full
    int64_t next_expiry = 0;  // no name leaves the window before this instant
    bool Full(int64_t now);
  };

  int64_t Now() const;
  Table& TableOf(Name name) { return name == Name::Unknown ? unknown_ : operators_; }

  std::function<int64_t()> clock_;
  std::mutex mu_;
  Table operators_;
  Table unknown_;
};

}  // namespace opsdesk::app::service::user
