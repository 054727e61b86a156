#pragma once
// Stamps in Unix seconds that never repeat within the process: the current second, or one more
// than the last stamp when that second (or a later one, after the clock went back) was already
// given out. Safe for concurrent use.
#include <atomic>
#include <cstdint>
#include <limits>

namespace opsdesk::platform::time {

class TickSource {
 public:
  int64_t Next(int64_t now_sec) {
    int64_t last = last_.load(std::memory_order_relaxed);
    int64_t next;
    do {
      next = now_sec > last ? now_sec : last + 1;
    } while (!last_.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
  }

 private:
  std::atomic<int64_t> last_{std::numeric_limits<int64_t>::min()};
};

}  // namespace opsdesk::platform::time
