#pragma once
// Names the calling thread by its role ("io", "worker", "cron"...), so that top -H, ps -L, a
// debugger and /proc/<pid>/task/*/comm tell the process's threads apart; unnamed, each would carry
// the program's name. Called first thing where each thread starts.
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace opsdesk::platform {

// The kernel keeps 15 characters of a thread's name: a longer one is cut there.
inline constexpr size_t kThreadNameMax = 15;

inline void NameThisThread(std::string_view name) {
  char text[kThreadNameMax + 1] = {};
  std::memcpy(text, name.data(), std::min(name.size(), kThreadNameMax));
  ::pthread_setname_np(::pthread_self(), text);  // only fails for a name too long
}

}  // namespace opsdesk::platform
