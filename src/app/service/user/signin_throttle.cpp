/*
 * Keeps two tables, each mapping a name key to a small array of recent failure times, all guarded
 * by one mutex. Refused prunes and reads a name's failures, Failed records one, and Succeeded
 * forgets the name. Callers pass the same Key() result and Name to each. Table::Full reclaims
 * expired names only once a table reaches kMaxNames, and only from next_expiry on, so a full table
 * is not rescanned on every call.
 */
#include "app/service/user/signin_throttle.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "platform/time/time.h"

namespace opsdesk::app::service::user {

namespace {
// sys_user.username is VARCHAR(64); a longer name matches no operator.
constexpr size_t kMaxKeyBytes = 64 * 4;
}  // namespace

SignInThrottle::SignInThrottle(std::function<int64_t()> clock) : clock_(std::move(clock)) {}

std::string SignInThrottle::Key(std::string_view username) {
  while (!username.empty() && username.back() == ' ') username.remove_suffix(1);
  // kMaxKeyBytes allows four bytes per character of the 64-character column, so longer input is
  // cut to 256 bytes.
  std::string key(username.substr(0, kMaxKeyBytes));
  for (auto& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

int64_t SignInThrottle::Now() const { return clock_ ? clock_() : platform::time::NowMs(); }

void SignInThrottle::Failures::Prune(int64_t now) {
  int keep = 0;
  while (keep < count && at[static_cast<size_t>(keep)] <= now - kWindowMs) ++keep;
  if (keep == 0) return;
  std::move(at.begin() + keep, at.begin() + count, at.begin());
  count -= keep;
}

void SignInThrottle::Failures::Add(int64_t now) {
  Prune(now);
  // Only the newest failures decide; older ones beyond the limit add nothing.
  if (count == kMaxFailures) {
    std::move(at.begin() + 1, at.end(), at.begin());
    --count;
  }
  at[static_cast<size_t>(count++)] = now;
}

bool SignInThrottle::Table::Full(int64_t now) {
  if (names.size() < kMaxNames) return false;
  // Before next_expiry no name can have fully expired, so the scan is skipped and the table counts
  // as full.
  if (now < next_expiry) return true;
  // Drop the names whose failures all left the window, and note when the next one will.
  int64_t next = std::numeric_limits<int64_t>::max();
  for (auto it = names.begin(); it != names.end();) {
    it->second.Prune(now);
    if (it->second.count == 0) {
      it = names.erase(it);
    } else {
      // The newest failure, at the end of the array, is the last to expire. The earliest such
      // instant over all names is when the next scan could free one.
      next = std::min(next, it->second.at[static_cast<size_t>(it->second.count - 1)] + kWindowMs);
      ++it;
    }
  }
  next_expiry = next;
  return names.size() >= kMaxNames;
}

bool SignInThrottle::Refused(const std::string& key, Name name) {
  const int64_t now = Now();
  std::lock_guard lock(mu_);
  Table& table = TableOf(name);
  auto it = table.names.find(key);
  if (it == table.names.end()) {
    if (name == Name::Administrator) return false;  // never in the overflow
    table.overflow.Prune(now);
    // A key the table does not hold is refused only while the shared overflow holds kMaxFailures
    // failures and the table is still full.
    return table.overflow.count >= kMaxFailures && table.Full(now);
  }
  it->second.Prune(now);
  // Dropping a name whose failures have all expired frees room without waiting for Full's scan.
  if (it->second.count == 0) {
    table.names.erase(it);
    return false;
  }
  return it->second.count >= kMaxFailures;
}

void SignInThrottle::Failed(const std::string& key, Name name) {
  const int64_t now = Now();
  std::lock_guard lock(mu_);
  Table& table = TableOf(name);
  auto it = table.names.find(key);
  if (it == table.names.end()) {
    // Administrators always get their own entry, even beyond kMaxNames; only other names fall into
    // the overflow.
    if (table.Full(now) && name != Name::Administrator) {
      table.overflow.Add(now);
      return;
    }
    it = table.names.emplace(key, Failures{}).first;
  }
  it->second.Add(now);
}

void SignInThrottle::Succeeded(const std::string& key, Name name) {
  std::lock_guard lock(mu_);
  TableOf(name).names.erase(key);
}

}  // namespace opsdesk::app::service::user
