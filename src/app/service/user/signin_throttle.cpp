#include "app/service/user/signin_throttle.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/time/time.h"

namespace opsdesk::app::service::user {

SignInThrottle::SignInThrottle(std::function<int64_t()> clock) : clock_(std::move(clock)) {}

std::string SignInThrottle::Key(std::string_view username) {
  while (!username.empty() && username.back() == ' ') username.remove_suffix(1);
  std::string key(username);
  for (auto& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

int64_t SignInThrottle::Now() const { return clock_ ? clock_() : platform::time::NowMs(); }

void SignInThrottle::Prune(std::deque<int64_t>& times, int64_t now) const {
  while (!times.empty() && times.front() <= now - kWindowMs) times.pop_front();
}

bool SignInThrottle::Refused(const std::string& key) {
  const int64_t now = Now();
  std::lock_guard lock(mu_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  Prune(it->second, now);
  if (it->second.empty()) {
    failures_.erase(it);
    return false;
  }
  return static_cast<int>(it->second.size()) >= kMaxFailures;
}

void SignInThrottle::Failed(const std::string& key) {
  const int64_t now = Now();
  std::lock_guard lock(mu_);
  if (failures_.size() >= kMaxNames && !failures_.contains(key)) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      Prune(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
    if (failures_.size() >= kMaxNames) {
      // Still full: the quarter that failed longest ago goes at once, so that a flood of new
      // names costs one pass per many names rather than one per name.
      std::vector<std::pair<int64_t, std::string>> last;
      last.reserve(failures_.size());
      for (const auto& [k, times] : failures_) last.emplace_back(times.back(), k);
      const size_t drop = std::max<size_t>(1, last.size() / 4);
      std::nth_element(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                       last.end());
      for (size_t i = 0; i < drop; ++i) failures_.erase(last[i].second);
    }
  }
  auto& times = failures_[key];
  Prune(times, now);
  times.push_back(now);
  // Only the newest failures decide; older ones beyond the limit add nothing.
  while (static_cast<int>(times.size()) > kMaxFailures) times.pop_front();
}

void SignInThrottle::Succeeded(const std::string& key) {
  std::lock_guard lock(mu_);
  failures_.erase(key);
}

}  // namespace opsdesk::app::service::user
