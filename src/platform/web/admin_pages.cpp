// The built-in admin pages: the process, restart and shutdown.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log/log.h"
#include "platform/web/internal.h"
#include "platform/web/router.h"

namespace opsdesk::platform::web {

namespace {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The file this process runs from, as a resolved path. Once that file is replaced the kernel
// names the old one "<path> (deleted)"; the path is still the program's own.
std::string OwnExecutablePath() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

bool IsOwnExecutable(const std::string& path) {
  const std::string own = OwnExecutablePath();
  char resolved[PATH_MAX];
  if (own.empty() || ::realpath(path.c_str(), resolved) == nullptr) return false;
  return own == resolved;
}

}  // namespace

void Router::EnableAdmin(std::string_view prefix) {
  const std::string base = JoinPath(prefix, "");
  Handler index = [base](Request& r) {
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string exe_path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>admin</title>"
        "</head><body><p>pid: " +
        std::to_string(::getpid()) + "</p><p>executable: " + HtmlEscape(exe_path) +
        "</p><ul><li><a href=\"" + HtmlEscape(JoinPath(base, "restart")) +
        "\">restart</a></li><li><a href=\"" + HtmlEscape(JoinPath(base, "shutdown")) +
        "\">shutdown</a></li></ul></body></html>";
    r.Response().WriteHtml(page);
  };
  Any(base, index);
  Any(JoinPath(base, "index"), index);
  Any(JoinPath(base, "restart"), [this](Request& r) {
    if (!lifecycle_) {
      r.Response().SetStatus(503);
      r.Response().WriteText("no server to restart\n");
      return;
    }
    std::string new_exe;
    if (auto it = r.Query().find("newExeFilePath"); it != r.Query().end() && it->second.is_string())
      new_exe = it->second.get<std::string>();
    if (!new_exe.empty()) {
      // Checked now, while the answer can still say why: after the stop nobody hears a failure.
      struct stat st {};
      if (::stat(new_exe.c_str(), &st) != 0) {
        r.Response().WriteText("cannot restart from " + new_exe + ": " + std::strerror(errno));
        return;
      }
      if (!S_ISREG(st.st_mode) || ::access(new_exe.c_str(), X_OK) != 0) {
        r.Response().WriteText("cannot restart from " + new_exe + ": not an executable file");
        return;
      }
      // The page restarts this server, never another program: the path must name the file this
      // process runs from (a new build put at the same path counts).
      if (!IsOwnExecutable(new_exe)) {
        r.Response().WriteText("cannot restart from " + new_exe + ": not this server's program");
        return;
      }
    }
    log::Info("admin: restart requested from {}{}", log::Escape(r.RemoteAddr()),
              new_exe.empty() ? std::string() : " with " + log::Escape(new_exe));
    r.Response().WriteText("server restarted");
    lifecycle_->RequestRestart(new_exe);
  });
  Any(JoinPath(base, "shutdown"), [this](Request& r) {
    if (!lifecycle_) {
      r.Response().SetStatus(503);
      r.Response().WriteText("no server to shut down\n");
      return;
    }
    log::Info("admin: shutdown requested from {}", log::Escape(r.RemoteAddr()));
    r.Response().WriteText("server shutdown");
    lifecycle_->RequestShutdown();
  });
}

}  // namespace opsdesk::platform::web
