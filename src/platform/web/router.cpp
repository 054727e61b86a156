/*
 * Builds and runs the road of each request: routes live in a tree of Nodes, one per path segment,
 * where each node has literal children and one shared parameter child; middleware, rewrites,
 * status handlers and the static root sit in Router::Impl. Resolve applies the rewrite, tries a
 * static file, walks the tree and decides whether anything on the way may block. Dispatch then
 * builds a Chain over the middleware that apply and walks it through Next, ending in the route's
 * handler or a 404, and runs any status handler after. For a route of a fixed path, FixedWay fixes
 * its acting middleware once, so binding must be over before the first request.
 */
#include "platform/web/router.h"

#include <cassert>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/log/log.h"
#include "platform/web/internal.h"
#include "platform/web/static_root.h"

namespace opsdesk::platform::web {

namespace detail {
// A pattern bound with Use. Matching example for Prefix "/system": "/system" and "/system/x"
// match, "/systemd" does not.
struct MiddlewareEntry {
  enum class Kind { All, Prefix, Exact } kind;
  std::string prefix;
  Middleware middleware;
  BlocksFor blocks_for;  // empty: may block for every request
  ActsOn acts_on;        // empty: acts on every path it matches
  bool Matches(const std::string& path) const {
    switch (kind) {
      case Kind::All:
        return true;
      case Kind::Exact:
        return path == prefix;
      case Kind::Prefix:
        // The '/' check after the prefix keeps a longer segment that merely starts with the prefix
        // from matching.
        return path == prefix ||
               (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path[prefix.size()] == '/');
    }
    // Reached only for a value outside the enum.
    return false;
  }
};

// Owned by the routes map of its Node; Impl::bound and each matched request hold raw pointers to
// it.
struct RouteEntry {
  RouteInfo info;
  std::vector<std::string> param_names;  // by position of the {name} segments
  Handler handler;
  bool never_blocks = false;  // the handler waits on no store or peer
  // A route of a fixed path: the middleware that act on a request for exactly that path, in
  // binding order, found at its first request (the router no longer changes then).
  mutable std::once_flag way_found;
  mutable std::vector<const MiddlewareEntry*> way;
};
}  // namespace detail

namespace {

// The segments of a path, as views into it.
std::vector<std::string_view> SplitPath(std::string_view path) {
  // Empty segments are skipped: "//a///b/" gives {"a","b"}, and "/" gives none, which ends the
  // match at the root node.
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

// "{}" also passes, which gives a parameter with an empty name.
bool IsParam(const std::string& seg) {
  return seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
}

using detail::MiddlewareEntry;
using detail::RouteEntry;

struct Node {
  // std::less<> lets find take the string_view segments of a request without building a string.
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literal;
  std::unique_ptr<Node> param;
  std::map<std::string, std::unique_ptr<RouteEntry>> routes;  // method ("" any) → route
};

// Depth-first with backtracking: a literal child is tried first, then the parameter child. At the
// last segment the exact method wins over a route bound for any method (""). Example: with /a/b
// bound for GET and /a/{id} for any, a POST to /a/b fails in the literal branch and falls back to
// {id} with params {"b"}.
const RouteEntry* Match(const Node& node, const std::vector<std::string_view>& segs, size_t i,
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
    // Pushed before descending and popped on failure, so on success params holds one value per
    // parameter segment on the path taken, in order.
    params.emplace_back(segs[i]);
    if (auto* r = Match(*node.param, segs, i + 1, method, params)) return r;
    params.pop_back();
  }
  return nullptr;
}

// Writes the failure text into the body after anything already written, and logs it with the
// request path.
void Fail500(Request& request, std::string_view what) {
  request.Lines().Error("handler failed on {}: {}", request.Path(), what);
  request.Response().SetStatus(500);
  request.Response().Write(what);
}

// ExitSignal is swallowed: it ends only this step, and the middleware that called next() resumes
// after it. Any other exception becomes a 500 rather than leaving Dispatch.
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

// Trailing slashes go from the prefix and the result, and one slash joins the parts. Traces:
// ("/system/", "info/") gives "/system/info"; ("/x", "") gives "/x"; ("", "") gives "/".
std::string JoinPath(std::string_view prefix, std::string_view path) {
  std::string out(prefix);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (path.empty() || path.front() != '/') out.push_back('/');
  out.append(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = "/";
  return out;
}

namespace detail {
// Lives on Dispatch's stack for one request; every Next of that request points at it. steps counts
// the middleware plus the final handler step.
struct Chain {
  Request* request;
  const std::vector<const MiddlewareEntry*>* middleware;
  const RouteEntry* route;
  size_t steps;  // the middleware and the handler
  // Which steps were entered: bits for the usual few, a list beyond them.
  uint64_t entered_bits = 0;
  std::vector<bool> entered_more;
  // False when the step was entered before (or does not exist); marks it entered.
  bool Enter(size_t index) {
    if (index >= steps) return false;
    if (index < 64) {
      const uint64_t bit = uint64_t{1} << index;
      if (entered_bits & bit) return false;
      entered_bits |= bit;
      return true;
    }
    if (entered_more.empty()) entered_more.assign(steps - 64, false);
    if (entered_more[index - 64]) return false;
    entered_more[index - 64] = true;
    return true;
  }
};
}  // namespace detail

// Route entries live in the tree under root; bound only orders them.
struct Router::Impl {
  Node root;
  std::vector<const RouteEntry*> bound;  // in binding order; the entries live in root
  std::vector<MiddlewareEntry> middleware;
  std::map<int, Handler> status_handlers;
  std::map<std::string, std::string> rewrites;
  // Held by pointer so its address stays fixed; each dispatched request keeps a raw pointer to it.
  std::unique_ptr<log::LineRate> unsigned_lines = std::make_unique<log::LineRate>(100);
  StaticRoot statics;
};

// A middleware that never calls its Next ends the chain at that step, and the status it set
// stands. Enter turns a repeated call into a no-op.
void Next::operator()() const {
  detail::Chain& chain = *chain_;
  if (!chain.Enter(index_)) return;
  Request& request = *chain.request;
  if (index_ < chain.middleware->size()) {
    const Middleware& mw = (*chain.middleware)[index_]->middleware;
    Invoke(request, [&] { mw(request, Next(chain_, index_ + 1)); });
    return;
  }
  if (chain.route) {
    Invoke(request, [&] { chain.route->handler(request); });
  } else {
    request.Response().SetStatus(404);
  }
}

// Only A–Z change; every other byte, non-ASCII included, is copied unchanged.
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
                 std::string_view name, std::vector<std::string> access) {
  router_->Bind(method, JoinPath(prefix_, path), std::move(handler), name, std::move(access));
}

// Example: base "/system" and method "GetServerDetail" without a segment binds
// "/system/getserverdetail" for any method. An "Index" method is bound at "/system" as well.
void Group::BindObject(std::string_view path, const MethodTable& methods) {
  const std::string base = JoinPath(prefix_, path);
  for (const auto& m : methods) {
    const std::string segment = m.segment.empty() ? LowerAscii(m.name) : m.segment;
    router_->Bind("", JoinPath(base, segment), m.handler, m.name, m.access);
    if (m.name == "Index") router_->Bind("", base, m.handler, m.name, m.access);
  }
}

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;

void Router::Bind(std::string_view method, std::string_view path, Handler handler,
                  std::string_view name, std::vector<std::string> access) {
  BindRoute(method, path, std::move(handler), name, false, std::move(access));
}

void Router::AnyNeverBlocks(std::string_view path, Handler handler) {
  BindRoute("", path, std::move(handler), "", true);
}

// "ANY", "ALL" and "*" become "", the any-method key. Other method text is stored as given and
// compared exactly with request.Method() in Match.
void Router::BindRoute(std::string_view method, std::string_view path, Handler handler,
                       std::string_view name, bool never_blocks, std::vector<std::string> access) {
  if (!handler) throw std::logic_error("empty handler for " + std::string(path));
  std::string m(method);
  if (m == "ANY" || m == "ALL" || m == "*") m.clear();
  auto normal = NormalisePath(path);
  // Braces survive normalisation; only a path that cannot be a request path is refused.
  if (!normal) throw std::logic_error("bad route path " + std::string(path));
  Node* node = &impl_->root;
  auto entry = std::make_unique<RouteEntry>();
  for (const std::string_view part : SplitPath(*normal)) {
    const std::string seg(part);
    if (IsParam(seg)) {
      // All parameter segments at one level share this child, whatever their names; each route
      // keeps its own names in param_names.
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
  entry->info = RouteInfo{m, *normal, std::string(name), std::move(access)};
  entry->handler = std::move(handler);
  entry->never_blocks = never_blocks;
  // The entry is moved into the map by its unique_ptr, so this pointer stays valid.
  impl_->bound.push_back(entry.get());
  node->routes[m] = std::move(entry);
}

std::vector<RouteInfo> Router::Routes() const {
  std::vector<RouteInfo> out;
  out.reserve(impl_->bound.size());
  for (const RouteEntry* entry : impl_->bound) out.push_back(entry->info);
  return out;
}

void Router::Use(std::string_view pattern, Middleware middleware, BlocksFor blocks_for,
                 ActsOn acts_on) {
  MiddlewareEntry e;
  std::string p(pattern);
  if (p == "/*" || p == "*") {
    e.kind = MiddlewareEntry::Kind::All;
  } else if (p.size() >= 2 && p.ends_with("/*")) {
    e.kind = MiddlewareEntry::Kind::Prefix;
    e.prefix = NormalisePath(p.substr(0, p.size() - 2)).value_or(p);
    // A prefix of "/" could match only "/" itself under the '/' check in Matches, so it is widened
    // to All.
    if (e.prefix == "/") e.kind = MiddlewareEntry::Kind::All;
  } else {
    e.kind = MiddlewareEntry::Kind::Exact;
    e.prefix = NormalisePath(p).value_or(p);
  }
  e.middleware = std::move(middleware);
  e.blocks_for = std::move(blocks_for);
  e.acts_on = std::move(acts_on);
  impl_->middleware.push_back(std::move(e));
}

void Router::OnStatus(int code, Handler handler) {
  // A second handler for the same code replaces the first.
  impl_->status_handlers[code] = std::move(handler);
}

void Router::Rewrite(std::string_view from, std::string_view to) {
  auto f = NormalisePath(from);
  auto t = NormalisePath(to);
  if (!f || !t) throw std::logic_error("bad rewrite " + std::string(from));
  // Resolve does a single lookup, so a rewrite target is never rewritten again.
  impl_->rewrites[*f] = *t;
}

log::LineRate& Router::UnsignedLines() const { return *impl_->unsigned_lines; }

void Router::SetServerRoot(std::string root) {
  server_root_ = std::move(root);
  impl_->statics.Reset(server_root_);
}

// Order: rewrite, static file, route, then middleware. A route not bound with AnyNeverBlocks says
// "may block" at once. No route still reaches the middleware check, so an unmatched path can be
// answered with 404 on the network thread. A middleware without blocks_for counts as blocking.
bool Router::Resolve(Request& request) const {
  if (request.resolved_) return false;  // once per request; a second call only says "may block"
  request.resolved_ = true;
  if (auto it = impl_->rewrites.find(request.path_); it != impl_->rewrites.end()) {
    request.path_ = it->second;
  }

  const std::string& method = request.Method();
  // "/" is never served from the static root, so it always goes to routing.
  if (impl_->statics.Enabled() && (method == "GET" || method == "HEAD") && request.path_ != "/") {
    request.static_file_ = impl_->statics.Open(request.path_);
    if (request.static_file_) return true;
  }

  std::vector<std::string> params;
  const RouteEntry* route = Match(impl_->root, SplitPath(request.path_), 0, method, params);
  if (route) {
    request.route_entry_ = route;
    request.route_ = &route->info;
    // Bounded by both sizes; values pair with names by position.
    for (size_t i = 0; i < route->param_names.size() && i < params.size(); ++i) {
      request.path_params_[route->param_names[i]] = params[i];
    }
    if (!route->never_blocks) return false;  // handlers may block
  }
  if (const auto* way = FixedWay(request)) {
    for (const MiddlewareEntry* mw : *way) {
      if (!mw->blocks_for || mw->blocks_for(request)) return false;
    }
    return true;
  }
  for (const auto& mw : impl_->middleware) {
    if (mw.Matches(request.path_) && (!mw.blocks_for || mw.blocks_for(request))) return false;
  }
  return true;
}

// A request for exactly the path of a route without parameters takes the way found once for that
// path; any other (a path with parameters or without a route, or spelled otherwise) is matched
// against every middleware, each deciding for itself whether it acts.
const std::vector<const MiddlewareEntry*>* Router::FixedWay(const Request& request) const {
  const RouteEntry* route = request.route_entry_;
  if (route == nullptr || !route->param_names.empty() || request.path_ != route->info.pattern)
    return nullptr;
  // call_once lets concurrent first requests compute the way once. The stored pointers point into
  // Impl::middleware, which must not grow after requests start.
  std::call_once(route->way_found, [&] {
    for (const auto& mw : impl_->middleware) {
      if (mw.Matches(route->info.pattern) && (!mw.acts_on || mw.acts_on(route->info.pattern)))
        route->way.push_back(&mw);
    }
  });
  return &route->way;
}

void Router::Dispatch(Request& request) const {
  if (!request.resolved_) Resolve(request);
  // A static file skips the chain, the log scope and the status handlers.
  if (request.static_file_) {
    request.Response().ServeStatic(std::move(request.static_file_));
    return;
  }

  // Lines of the layers below (SQL statements) written for this request take its bound.
  request.unsigned_lines_ = impl_->unsigned_lines.get();
  // Kept for the whole of Dispatch so that lines logged by middleware, handler and status handler
  // all carry this request.
  log::ThisThreadsRequest on_this_thread(&request.log_kind_, request.unsigned_lines_);
  // Declared here so the way built from it outlives the chain run below.
  std::vector<const MiddlewareEntry*> matched;
  const std::vector<const MiddlewareEntry*>* way = FixedWay(request);
  if (way == nullptr) {
    for (const auto& mw : impl_->middleware) {
      if (mw.Matches(request.path_)) matched.push_back(&mw);
    }
    way = &matched;
  }
  // The Chain and the Nexts that point at it are valid only during the call that follows.
  detail::Chain chain{&request, way, request.route_entry_, way->size() + 1, 0, {}};
  // Only a way that Resolve found free of anything that may block runs on a network thread.
  assert(!NetworkThreadFlag() || !chain.route || chain.route->never_blocks);
  for ([[maybe_unused]] const MiddlewareEntry* mw : *way) {
    assert(!NetworkThreadFlag() || (mw->blocks_for && !mw->blocks_for(request)));
  }
  Next(&chain, 0)();

  // Looks up the status the chain left, including the 404 set when no route matched.
  if (auto it = impl_->status_handlers.find(request.Response().Status());
      it != impl_->status_handlers.end()) {
    Invoke(request, [&] { it->second(request); });
  }
}

}  // namespace opsdesk::platform::web
