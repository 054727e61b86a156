#pragma once
// An in-process key-value cache with an expiry per entry, safe for concurrent use. Values are
// copied in and copied out, so a reader never sees an entry change under it.
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/json/writer.h"
#include "platform/time/time.h"

namespace opsdesk::platform::cache {

template <typename V>
class TtlCache {
 public:
  // Reads the given clock, or the process clock (platform/time) when none is given.
  explicit TtlCache(std::shared_ptr<const time::Clock> clock = nullptr)
      : clock_(std::move(clock)) {}

  // Stores a copy of the value; it lives ttl_ms milliseconds from now (ttl_ms <= 0: until removed).
  // A later Set of the same key replaces the entry and its expiry.
  void Set(const std::string& key, V value, int64_t ttl_ms) {
    const int64_t now = Now();
    const int64_t expires = ttl_ms > 0 ? now + ttl_ms : kNever;
    std::lock_guard lock(mu_);
    entries_.insert_or_assign(key, Entry{std::move(value), expires});
    if (++sets_since_sweep_ >= kSweepEvery) SweepLocked(now);
  }

  // A copy of the living entry, or nullopt when there is none or it has expired.
  std::optional<V> Get(const std::string& key) const {
    const int64_t now = Now();
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.expires_ms <= now) return std::nullopt;
    return it->second.value;
  }

  bool Contains(const std::string& key) const {
    const int64_t now = Now();
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.expires_ms > now;
  }

  // True when a living entry was removed.
  bool Remove(const std::string& key) {
    const int64_t now = Now();
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const bool alive = it->second.expires_ms > now;
    entries_.erase(it);
    return alive;
  }

  // The number of living entries (expired ones are dropped on the way).
  size_t Size() {
    std::lock_guard lock(mu_);
    SweepLocked(Now());
    return entries_.size();
  }

  void Clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
  }

 private:
  static constexpr int64_t kNever = INT64_MAX;
  static constexpr int kSweepEvery = 1024;  // expired entries that nobody reads again go eventually

  struct Entry {
    V value;
    int64_t expires_ms;
  };

  int64_t Now() const { return clock_ ? clock_->NowMs() : time::NowMs(); }

  void SweepLocked(int64_t now) {
    sets_since_sweep_ = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = it->second.expires_ms <= now ? entries_.erase(it) : std::next(it);
    }
  }

  std::shared_ptr<const time::Clock> clock_;
  // A plain mutex: a reader-preferring lock lets a stream of readers starve the writers.
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  int sets_since_sweep_ = 0;
};

}  // namespace opsdesk::platform::cache
