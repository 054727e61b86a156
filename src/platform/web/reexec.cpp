/*
 * Rebuilds this process's argument list from /proc/self/cmdline, marks every open descriptor above
 * stdio close-on-exec by walking /proc/self/fd, then replaces the process image with execv, so the
 * call returns only when the exec fails.
 */
#include "platform/web/reexec.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/log/log.h"

namespace opsdesk::platform::web {

// Executes new_exe (or this program again) with this process's arguments; every descriptor but
// stdio is closed on exec.
void ReExec(const std::string& new_exe) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t pos = 0;
  // The arguments are each ended by a NUL: "srv\0-p\0" gives {"srv", "-p"}, and the final NUL adds
  // no empty argument because the loop stops at the size.
  while (pos < all.size()) {
    auto end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    // The listing's own descriptor is skipped, since closedir closes it; "." and ".." give 0 from
    // atoi, which the fd > 2 test excludes.
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(dir);
  }
  const std::string program = new_exe.empty() ? std::string("/proc/self/exe") : new_exe;
  // With no new executable the log shows the first argument rather than the /proc/self/exe link.
  log::Info("restarting: exec {}",
            log::Escape(new_exe.empty() && !args.empty() ? args[0] : program));
  ::execv(program.c_str(), argv.data());
  // execv returns only on failure.
  log::Error("restart failed: exec: {}", std::strerror(errno));
}

}  // namespace opsdesk::platform::web
