#pragma once
// Routes, middleware, status handlers, rewrites, static files and the built-in admin pages.
// Everything is bound once at start, on one thread; afterwards the router is read-only and shared
// by all worker threads.
//
// The road of one request through Dispatch:
//   rewrite (exact path) → static file under the server root (GET/HEAD; answered here, no chain)
//   → route match (sets path params and Route()) → middleware whose pattern matches, in binding
//   order (on a route of a fixed path, only those that act on it: see ActsOn) → the route's
//   handler, or status 404 when no route matched → the status handler of the answer's status, if
//   one is registered.
// A handler or middleware that throws the exit signal (Response::Exit) ends its own step; one
// that throws anything else sets status 500 and appends the failure text to the body. Either way
// the middleware that passed the request on resume after next().
//
// Handlers block (stores, peers), so the server runs them on its workers. A request on whose way
// nothing may block (a static file; a path without a route whose middleware never block for it) is
// answered on the network thread that read it, without the hand-off: see Resolve.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/request.h"

namespace opsdesk::platform::web {

using Handler = std::function<void(Request&)>;

namespace detail {
struct Chain;
struct MiddlewareEntry;
}  // namespace detail

// Passes the request on to the rest of the chain; returns when the rest has finished. Calling it
// a second time does nothing.
class Next {
 public:
  void operator()() const;

 private:
  friend class Router;
  Next(detail::Chain* chain, size_t index) : chain_(chain), index_(index) {}
  detail::Chain* chain_;
  size_t index_;
};

using Middleware = std::function<void(Request&, Next)>;
// Whether a middleware may block (wait on a store or a peer) for a request.
using BlocksFor = std::function<bool(const Request&)>;
// For middleware that never block (headers, request values, log lines).
inline bool NeverBlocks(const Request&) { return false; }
// Whether a middleware acts on a path at all: for a path where it does not, it only passes the
// request on (it calls next() and nothing else), whatever the request holds. A request on a route
// of a fixed path then goes past it without entering it (decided once per route).
using ActsOn = std::function<bool(std::string_view path)>;

// One entry of a handler object's method table: {"GetServerDetail", handler}, bound at the
// lower-case name, or at segment when one is given.
struct ObjectMethod {
  std::string name;
  Handler handler;
  std::string segment = {};
  std::vector<std::string> access = {};  // RouteInfo::access of its routes
};
using MethodTable = std::vector<ObjectMethod>;

// What the admin pages call; the server implements it.
class Lifecycle {
 public:
  virtual ~Lifecycle() = default;
  virtual void RequestShutdown() = 0;
  // new_exe: the program to run in place of this one; "" runs this program again.
  virtual void RequestRestart(const std::string& new_exe) = 0;
};

class Router;

// Routes under a common prefix ("/system").
class Group {
 public:
  Group(Router& router, std::string prefix) : router_(&router), prefix_(std::move(prefix)) {}
  const std::string& Prefix() const { return prefix_; }
  Group Sub(std::string_view prefix) const;

  void Any(std::string_view path, Handler handler);
  void Get(std::string_view path, Handler handler);
  void Post(std::string_view path, Handler handler);
  void Bind(std::string_view method, std::string_view path, Handler handler,
            std::string_view name = "", std::vector<std::string> access = {});
  // Binds each method at prefix + path + "/" + its segment (lowercase(name) when it has none), for
  // any HTTP method, with the method's name as the route's name; "Index" is also bound at
  // prefix + path.
  void BindObject(std::string_view path, const MethodTable& methods);

 private:
  Router* router_;
  std::string prefix_;
};

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Routes. Paths are exact segments or {name} segments; a literal segment wins over a parameter.
  // method "" (or Any) matches every method; otherwise only that method (upper case) matches, and
  // a request with another method finds no route. Binding the same method and path twice throws
  // std::logic_error. access: what the route carries for an access check (RouteInfo::access).
  void Bind(std::string_view method, std::string_view path, Handler handler,
            std::string_view name = "", std::vector<std::string> access = {});
  void Any(std::string_view path, Handler handler) { Bind("", path, std::move(handler)); }
  void Get(std::string_view path, Handler handler) { Bind("GET", path, std::move(handler)); }
  void Post(std::string_view path, Handler handler) { Bind("POST", path, std::move(handler)); }
  // A route for any method whose handler never waits on a store or a peer (a page rendered from
  // its template): when no middleware may block for it either, it is answered on the network
  // thread that read it, so it never waits behind the handlers that hold the workers.
  void AnyNeverBlocks(std::string_view path, Handler handler);
  Group MakeGroup(std::string_view prefix) { return Group(*this, std::string(prefix)); }
  void BindObject(std::string_view path, const MethodTable& methods) {
    MakeGroup("").BindObject(path, methods);
  }
  // Every bound route (the admin pages' too), in binding order.
  std::vector<RouteInfo> Routes() const;

  // Middleware by pattern: "/*" (every path), prefix + "/*" (the prefix itself and below it), or an
  // exact path. They run in binding order. Without blocks_for a middleware counts as one that may
  // block for every request; without acts_on, as one that acts on every path it matches.
  void Use(std::string_view pattern, Middleware middleware, BlocksFor blocks_for = nullptr,
           ActsOn acts_on = nullptr);

  // Runs after the chain when the answer's status is code (301, 404, 500...). It runs on the thread
  // the chain ran on, which may be a network thread: a status handler must not block.
  void OnStatus(int code, Handler handler);

  // Exact-path rewrite, applied before static files and routing ("/favicon.ico" →
  // "/resources/...").
  void Rewrite(std::string_view from, std::string_view to);

  // Static files: GET and HEAD requests for a regular file under root are answered before the
  // chain. Paths never leave the root (symbolic links included). Empty root: no static files.
  void SetServerRoot(std::string root);
  const std::string& ServerRoot() const { return server_root_; }

  // The bound of the log lines of requests without an accepted token (100 a second unless set),
  // and of the connections' own lines: every request dispatched here carries it.
  log::LineRate& UnsignedLines() const;

  // Admin pages: prefix and prefix + "/index" (process id, executable, links), prefix + "/restart"
  // (answers "server restarted"; the query value "newExeFilePath" may name the program's file
  // again, for a new build put at the same path, and is refused with the reason when it names any
  // other file) and prefix + "/shutdown" (answers "server shutdown"). They are ordinary routes, so
  // middleware (the token check) runs first.
  void EnableAdmin(std::string_view prefix = "/admin");
  void SetLifecycle(Lifecycle* lifecycle) { lifecycle_ = lifecycle; }
  Lifecycle* GetLifecycle() const { return lifecycle_; }

  // Whether the sender of a request may send a large body, decided from the request's head before
  // its body is read, on the network thread (so the test must not block). Without a test every
  // sender may; with one, the others are held to the server's untrusted body limit and share.
  using HeadTest = std::function<bool(const RequestHead&)>;
  void TrustBodiesOf(HeadTest test) { trusts_bodies_of_ = std::move(test); }
  bool TrustsBodyOf(const RequestHead& head) const {
    return !trusts_bodies_of_ || trusts_bodies_of_(head);
  }
  bool TestsBodies() const { return static_cast<bool>(trusts_bodies_of_); }

  // Finds the way of a parsed request without running any of it: the rewrite, the static file
  // (opened now), or the route and its path parameters. True when nothing on that way may block (a
  // static file; no route, or one bound with AnyNeverBlocks, and middleware that never block for
  // it), so the caller may run Dispatch on a network thread. Dispatch resolves by itself when this
  // was not called.
  bool Resolve(Request& request) const;

  // Runs the whole road of one parsed request; the answer is in request.Response().
  void Dispatch(Request& request) const;

 private:
  void BindRoute(std::string_view method, std::string_view path, Handler handler,
                 std::string_view name, bool never_blocks, std::vector<std::string> access = {});
  // The middleware that act on a request for exactly a route's fixed path, or null.
  const std::vector<const detail::MiddlewareEntry*>* FixedWay(const Request& request) const;
  struct Impl;
  friend class Next;
  std::unique_ptr<Impl> impl_;
  std::string server_root_;
  Lifecycle* lifecycle_ = nullptr;
  HeadTest trusts_bodies_of_;
};

// Lower-case ASCII, as route segments of handler methods are formed.
std::string LowerAscii(std::string_view text);

}  // namespace opsdesk::platform::web
