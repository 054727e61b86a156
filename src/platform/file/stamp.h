#pragma once
// What tells an edited or replaced file at the same path, for the caches that keep what a file
// held (the static files, the compiled page templates) and check it by one stat per use.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace opsdesk::platform::file {

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t size = 0;
  timespec mtim{};
  timespec ctim{};

  static FileStamp Of(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_mtim,
                     st.st_ctim};
  }

  // The same regular file, unchanged: same inode, size and both stamps.
  bool Matches(const struct stat& st) const {
    return S_ISREG(st.st_mode) && dev == st.st_dev && ino == st.st_ino &&
           size == static_cast<uint64_t>(st.st_size) && Same(mtim, st.st_mtim) &&
           Same(ctim, st.st_ctim);
  }

 private:
  static bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
};

// True when the file's stamps lie far enough in the past that a later change shows in them: a
// write in the same tick as the stamps would leave them as they are, so what was read of a file
// changed more recently may not be kept.
inline bool Settled(const struct stat& st, std::chrono::seconds settle) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto latest = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
  return now.tv_sec - latest >= settle.count();
}

}  // namespace opsdesk::platform::file
