#include "platform/web/router.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/log/log.h"
#include "platform/web/internal.h"

namespace opsdesk::platform::web {

namespace {

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) out.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

bool IsParam(const std::string& seg) {
  return seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
}

std::string JoinPath(std::string_view prefix, std::string_view path) {
  std::string out(prefix);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (path.empty() || path.front() != '/') out.push_back('/');
  out.append(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = "/";
  return out;
}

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

struct RouteEntry {
  RouteInfo info;
  std::vector<std::string> param_names;  // by position of the {name} segments
  Handler handler;
};

struct Node {
  std::map<std::string, std::unique_ptr<Node>> literal;
  std::unique_ptr<Node> param;
  std::map<std::string, std::unique_ptr<RouteEntry>> routes;  // method ("" any) → route
};

struct MiddlewareEntry {
  enum class Kind { All, Prefix, Exact } kind;
  std::string prefix;
  Middleware middleware;
  bool Matches(const std::string& path) const {
    switch (kind) {
      case Kind::All:
        return true;
      case Kind::Exact:
        return path == prefix;
      case Kind::Prefix:
        return path == prefix ||
               (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path[prefix.size()] == '/');
    }
    return false;
  }
};

const RouteEntry* Match(const Node& node, const std::vector<std::string>& segs, size_t i,
                        const std::string& method, std::vector<std::string>& params) {
  if (i == segs.size()) {
    if (auto it = node.routes.find(method); it != node.routes.end()) return it->second.get();
    if (auto it = node.routes.find(""); it != node.routes.end()) return it->second.get();
    return nullptr;
  }
  if (auto it = node.literal.find(segs[i]); it != node.literal.end()) {
    if (auto* r = Match(*it->second, segs, i + 1, method, params)) return r;
  }
  if (node.param) {
    params.push_back(segs[i]);
    if (auto* r = Match(*node.param, segs, i + 1, method, params)) return r;
    params.pop_back();
  }
  return nullptr;
}

void Fail500(Request& request, std::string_view what) {
  log::Error("handler failed on {}: {}", log::Escape(request.Path()), log::Escape(what));
  request.Response().SetStatus(500);
  request.Response().Write(what);
}

template <typename F>
void Invoke(Request& request, F&& step) {
  try {
    step();
  } catch (const ExitSignal&) {
  } catch (const std::exception& e) {
    Fail500(request, e.what());
  } catch (...) {
    Fail500(request, "unknown failure");
  }
}

}  // namespace

namespace detail {
struct Chain {
  Request* request;
  std::vector<const Middleware*> middleware;
  const RouteEntry* route;
  std::vector<bool> entered;
};
}  // namespace detail

struct Router::Impl {
  Node root;
  std::vector<MiddlewareEntry> middleware;
  std::map<int, Handler> status_handlers;
  std::map<std::string, std::string> rewrites;
  std::string real_root;  // resolved server root, "" when none
};

void Next::operator()() const {
  detail::Chain& chain = *chain_;
  if (index_ >= chain.entered.size() || chain.entered[index_]) return;
  chain.entered[index_] = true;
  Request& request = *chain.request;
  if (index_ < chain.middleware.size()) {
    const Middleware& mw = *chain.middleware[index_];
    Invoke(request, [&] { mw(request, Next(chain_, index_ + 1)); });
    return;
  }
  if (chain.route) {
    Invoke(request, [&] { chain.route->handler(request); });
  } else {
    request.Response().SetStatus(404);
  }
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Group Group::Sub(std::string_view prefix) const {
  return Group(*router_, JoinPath(prefix_, prefix));
}

void Group::Any(std::string_view path, Handler handler) { Bind("", path, std::move(handler)); }
void Group::Get(std::string_view path, Handler handler) { Bind("GET", path, std::move(handler)); }
void Group::Post(std::string_view path, Handler handler) { Bind("POST", path, std::move(handler)); }

void Group::Bind(std::string_view method, std::string_view path, Handler handler,
                 std::string_view name) {
  router_->Bind(method, JoinPath(prefix_, path), std::move(handler), name);
}

void Group::BindObject(std::string_view path, const MethodTable& methods) {
  const std::string base = JoinPath(prefix_, path);
  for (const auto& m : methods) {
    const std::string segment = m.segment.empty() ? LowerAscii(m.name) : m.segment;
    router_->Bind("", JoinPath(base, segment), m.handler, m.name);
    if (m.name == "Index") router_->Bind("", base, m.handler, m.name);
  }
}

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;

void Router::Bind(std::string_view method, std::string_view path, Handler handler,
                  std::string_view name) {
  if (!handler) throw std::logic_error("empty handler for " + std::string(path));
  std::string m(method);
  if (m == "ANY" || m == "ALL" || m == "*") m.clear();
  auto normal = NormalisePath(path);
  // Braces survive normalisation; only a path that cannot be a request path is refused.
  if (!normal) throw std::logic_error("bad route path " + std::string(path));
  Node* node = &impl_->root;
  auto entry = std::make_unique<RouteEntry>();
  for (const auto& seg : SplitPath(*normal)) {
    if (IsParam(seg)) {
      if (!node->param) node->param = std::make_unique<Node>();
      node = node->param.get();
      entry->param_names.push_back(seg.substr(1, seg.size() - 2));
    } else {
      auto& child = node->literal[seg];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  if (node->routes.count(m)) {
    throw std::logic_error("route bound twice: " + (m.empty() ? std::string("ANY") : m) + " " +
                           *normal);
  }
  entry->info = RouteInfo{m, *normal, std::string(name)};
  entry->handler = std::move(handler);
  node->routes[m] = std::move(entry);
}

void Router::Use(std::string_view pattern, Middleware middleware) {
  MiddlewareEntry e;
  std::string p(pattern);
  if (p == "/*" || p == "*") {
    e.kind = MiddlewareEntry::Kind::All;
  } else if (p.size() >= 2 && p.ends_with("/*")) {
    e.kind = MiddlewareEntry::Kind::Prefix;
    e.prefix = NormalisePath(p.substr(0, p.size() - 2)).value_or(p);
    if (e.prefix == "/") e.kind = MiddlewareEntry::Kind::All;
  } else {
    e.kind = MiddlewareEntry::Kind::Exact;
    e.prefix = NormalisePath(p).value_or(p);
  }
  e.middleware = std::move(middleware);
  impl_->middleware.push_back(std::move(e));
}

void Router::OnStatus(int code, Handler handler) {
  impl_->status_handlers[code] = std::move(handler);
}

void Router::Rewrite(std::string_view from, std::string_view to) {
  auto f = NormalisePath(from);
  auto t = NormalisePath(to);
  if (!f || !t) throw std::logic_error("bad rewrite " + std::string(from));
  impl_->rewrites[*f] = *t;
}

void Router::SetServerRoot(std::string root) {
  server_root_ = std::move(root);
  impl_->real_root.clear();
  if (server_root_.empty()) return;
  char resolved[PATH_MAX];
  if (::realpath(server_root_.c_str(), resolved) == nullptr) {
    log::Warn("server root {} not found: no static files", log::Escape(server_root_));
    return;
  }
  impl_->real_root = resolved;
}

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

void Router::Dispatch(Request& request) const {
  if (auto it = impl_->rewrites.find(request.path_); it != impl_->rewrites.end()) {
    request.path_ = it->second;
  }

  const std::string& method = request.Method();
  if (!impl_->real_root.empty() && (method == "GET" || method == "HEAD") && request.path_ != "/") {
    std::string full = impl_->real_root + request.path_;
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      char resolved[PATH_MAX];
      // A symbolic link may point outside the root: only the resolved file counts.
      if (::realpath(full.c_str(), resolved) != nullptr &&
          std::string_view(resolved).starts_with(impl_->real_root + "/")) {
        request.Response().ServeFile(resolved);
        return;
      }
    }
  }

  std::vector<std::string> params;
  const RouteEntry* route = Match(impl_->root, SplitPath(request.path_), 0, method, params);
  if (route) {
    request.route_ = &route->info;
    for (size_t i = 0; i < route->param_names.size() && i < params.size(); ++i) {
      request.path_params_[route->param_names[i]] = params[i];
    }
  }

  detail::Chain chain{&request, {}, route, {}};
  for (const auto& mw : impl_->middleware) {
    if (mw.Matches(request.path_)) chain.middleware.push_back(&mw.middleware);
  }
  chain.entered.assign(chain.middleware.size() + 1, false);
  Next(&chain, 0)();

  if (auto it = impl_->status_handlers.find(request.Response().Status());
      it != impl_->status_handlers.end()) {
    Invoke(request, [&] { it->second(request); });
  }
}

}  // namespace opsdesk::platform::web
