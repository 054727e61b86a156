// The router's road without a network: routes, middleware, ending a request, status handlers,
// rewrites, static files.
#include "platform/web/router.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/web/internal.h"

namespace opsdesk::platform::web {
namespace {

// Builds a parsed Request from method, target, headers and body, the way every test here gets its
// requests; a parse failure is recorded as a non-fatal expectation carrying the parser's message,
// so the failing case shows why.
std::unique_ptr<Request> Make(std::string method, std::string target, HeaderList headers = {},
                              std::string body = "") {
  auto r = Request::Parse(
      RawRequest{std::move(method), std::move(target), std::move(headers), std::move(body), ""});
  EXPECT_TRUE(r.ok()) << r.error();
  return std::move(r).value();
}

// Dispatches and returns the request for inspection.
std::unique_ptr<Request> Dispatch(const Router& router, std::string method, std::string target,
                                  HeaderList headers = {}) {
  // A fresh request per call, so no status, body or route carries over from one case to the next;
  // the caller reads the outcome from the returned request.
  auto r = Make(std::move(method), std::move(target), std::move(headers));
  router.Dispatch(*r);
  return r;
}

// The text is captured by value, so the handler keeps its own copy after the argument is gone;
// tests compare response bodies against these texts to tell which route ran.
Handler Says(std::string text) {
  return [text](Request& r) { r.Response().WriteText(text); };
}

// Get binds only GET and Post only POST, while Any takes every method; "/both" shows that a
// GET-only route is chosen for GET while DELETE falls through to the Any route on the same path.
TEST(Router, RoutesTable) {
  Router router;
  router.Any("/", Says("root"));
  router.Get("/system/user/get/{id}", Says("get-id"));
  router.Any("/system/user/get", Says("get"));
  router.Any("/system/user/get/all", Says("literal"));
  router.Post("/only-post", Says("post"));
  router.Get("/both", Says("both-get"));
  router.Any("/both", Says("both-any"));
  router.Any("/p/{a}/x/{b}",
             [](Request& r) { r.Response().WriteText(r.PathParam("a") + "," + r.PathParam("b")); });
  // A group prefixes every route bound through it, and Sub nests a further prefix, so the route
  // below is "/system/game/setsilence/{id}".
  auto group = router.MakeGroup("/system");
  group.Sub("/game").Get("/setsilence/{id}", Says("silence-id"));
  // Each named handler becomes a route under the prefix with its name in lower case: "MenuSave"
  // answers at "/system/role/menusave" only, so the mixed-case spelling gets 404; "Index" also
  // answers at the bare prefix.
  group.BindObject("/role", {{"Index", Says("role-index")}, {"MenuSave", Says("menusave")}});

  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/", 200, "root"},
      {"GET", "/system/user/get/5", 200, "get-id"},
      {"POST", "/system/user/get/5", 404, ""},  // a method that does not match finds no route
      {"get", "/system/user/get/5", 404, ""},   // methods compare exactly
      {"PUT", "/system/user/get", 200, "get"},
      {"GET", "/system/user/get/all", 200, "literal"},  // a literal wins over a parameter
      {"GET", "/system/user/get/5/extra", 404, ""},
      {"POST", "/only-post", 200, "post"},
      {"GET", "/only-post", 404, ""},
      {"GET", "/both", 200, "both-get"},
      {"DELETE", "/both", 200, "both-any"},
      {"GET", "/p/one/x/two", 200, "one,two"},
      {"GET", "/p/one/x", 404, ""},
      {"GET", "/system/game/setsilence/7", 200, "silence-id"},
      {"POST", "/system/game/setsilence/7", 404, ""},
      {"GET", "/system/role", 200, "role-index"},
      {"POST", "/system/role/index", 200, "role-index"},
      {"GET", "/system/role/menusave", 200, "menusave"},
      {"GET", "/system/role/MenuSave", 404, ""},
      {"GET", "/system//role/menusave/", 200, "menusave"},  // normalised
      {"GET", "/system/%72ole/menusave", 200, "menusave"},
      {"GET", "/nothing", 404, ""},
  };
  // No status handler is bound here, so an unmatched case ends as 404 with an empty body.
  for (const auto& c : cases) {
    auto r = Dispatch(router, c.method, c.target);
    EXPECT_EQ(r->Response().Status(), c.status) << c.method << " " << c.target;
    EXPECT_EQ(r->Response().Body(), c.body) << c.method << " " << c.target;
  }
}

// Route() names the object method that matched, for both the bare prefix and the "/index"
// spelling; a plain route has an empty name, even one whose path ends in "index", and Route() is
// null when nothing matched.
TEST(Router, RouteInfoNamesObjectMethods) {
  Router router;
  router.BindObject("/system/menu", {{"Index", Says("i")}, {"Tree", Says("t")}});
  router.Any("/plain/index", Says("p"));
  struct Case {
    const char* target;
    const char* name;
  } cases[] = {{"/system/menu", "Index"},
               {"/system/menu/index", "Index"},
               {"/system/menu/tree", "Tree"},
               {"/plain/index", ""}};
  for (const auto& c : cases) {
    auto r = Dispatch(router, "GET", c.target);
    ASSERT_NE(r->Route(), nullptr) << c.target;
    EXPECT_EQ(r->Route()->name, c.name) << c.target;
  }
  EXPECT_EQ(Dispatch(router, "GET", "/none")->Route(), nullptr);
}

// The table lists what was bound, in binding order, with the route's method, normalised pattern,
// name and access; a refused binding leaves no entry.
TEST(Router, RoutesListsEveryBoundRouteInOrder) {
  Router router;
  // The trailing slash is dropped from the listed pattern, so the table shows "/b/{id}".
  router.Get("/b/{id}/", Says("b"));
  auto group = router.MakeGroup("/system");
  // The extra fields of an entry are carried into the listing as the route's name and access.
  // Binding "Index" adds two entries, the "/index" path and the bare prefix, in that order after
  // "Tree".
  group.BindObject("/menu", {{"Tree", Says("t"), "", {"/menu.html"}}, {"Index", Says("i")}});
  router.AnyNeverBlocks("/page", Says("p"));
  // Same method and a pattern that differs only in its parameter name, so it collides with the
  // first binding; the throw leaves the table at five entries.
  EXPECT_THROW(router.Get("/b/{other}", Says("again")), std::logic_error);
  const std::vector<RouteInfo> want = {{"GET", "/b/{id}", "", {}},
                                       {"", "/system/menu/tree", "Tree", {"/menu.html"}},
                                       {"", "/system/menu/index", "Index", {}},
                                       {"", "/system/menu", "Index", {}},
                                       {"", "/page", "", {}}};
  // Object and Any routes list an empty method; only the Get binding lists "GET".
  const auto got = router.Routes();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].method, want[i].method) << i;
    EXPECT_EQ(got[i].pattern, want[i].pattern) << i;
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].access, want[i].access) << i;
  }
}

// Parameter names do not tell two patterns apart, but methods do: the same pattern under POST is a
// separate route. An empty Handler is refused at binding time, not when a request arrives.
TEST(Router, BindingTwiceThrows) {
  Router router;
  router.Get("/a/{id}", Says("x"));
  EXPECT_THROW(router.Get("/a/{other}", Says("y")), std::logic_error);
  EXPECT_NO_THROW(router.Post("/a/{id}", Says("z")));
  EXPECT_THROW(router.Any("/b", Handler()), std::logic_error);
}

// Get("id") reads a merged value in which a query parameter overrides the path parameter:
// "/t/1?id=2" gives "2", while PathParam still returns the path's own "1".
TEST(Router, PathParamsMergeBelowOtherSources) {
  Router router;
  router.Any("/t/{id}", [](Request& r) {
    r.Response().WriteText(r.Get("id").get<std::string>() + "|" + r.PathParam("id"));
  });
  EXPECT_EQ(Dispatch(router, "GET", "/t/1")->Response().Body(), "1|1");
  EXPECT_EQ(Dispatch(router, "GET", "/t/1?id=2")->Response().Body(), "2|1");
}

// Middleware record what they see; a trace shows order and resumption.
struct Trace {
  // Shared by every middleware Mark creates, so the vector holds one interleaved trace for the
  // whole chain.
  std::vector<std::string> steps;
  // Records "name>" before calling next and "<name" after it returns, so nesting shows the order
  // of entry and resumption. The lambda captures this: the Trace must outlive every dispatch
  // through the router.
  Middleware Mark(std::string name) {
    return [this, name](Request&, Next next) {
      steps.push_back(name + ">");
      next();
      steps.push_back("<" + name);
    };
  }
  // Joins the steps with a trailing space after each one, which is why every expected trace string
  // ends in a space.
  std::string Str() const {
    std::string s;
    for (const auto& x : steps) s += x + " ";
    return s;
  }
};

TEST(Router, MiddlewareOrderByPatternAndResumption) {
  Router router;
  Trace t;
  router.Use("/*", t.Mark("all"));
  router.Use("/back/*", t.Mark("back"));
  router.Use("/other/*", t.Mark("other"));
  router.Use("/back/exact", t.Mark("exact"));
  router.Use("/*", t.Mark("all2"));
  router.Any("/back/exact", [&](Request&) { t.steps.push_back("H"); });

  Dispatch(router, "GET", "/back/exact");
  EXPECT_EQ(t.Str(), "all> back> exact> all2> H <all2 <exact <back <all ");
  t.steps.clear();
  // With no route, the chain still runs and unwinds, just with no "H" in the middle.
  Dispatch(router, "GET", "/back");  // the prefix itself matches "/back/*"; no route
  EXPECT_EQ(t.Str(), "all> back> all2> <all2 <back <all ");
  t.steps.clear();
  Dispatch(router, "GET", "/backup");
  EXPECT_EQ(t.Str(), "all> all2> <all2 <all ");
}

// A middleware that says it does not act on a path is left out of the way of a route of that
// fixed path, decided once, and may then block nothing there; on any other way (a route with
// parameters, a path without a route, another spelling) it is entered and decides for itself.
TEST(Router, MiddlewareLeftOutOfFixedPathsTheyDoNotActOn) {
  Router router;
  Trace t;
  int asked = 0;
  // The third argument says whether the middleware may block for a request; NeverBlocks means it
  // never does.
  router.Use("/*", t.Mark("all"), NeverBlocks);
  // The guard claims it may block for every request, and its fourth argument reports, per path,
  // whether it acts there at all: only paths starting with "/guarded".
  router.Use(
      "/*", t.Mark("guard"), [](const Request&) { return true; },
      [&asked](std::string_view path) {
        ++asked;
        return path.starts_with("/guarded");
      });
  auto handler = [&t](Request&) { t.steps.push_back("H"); };
  // Routes bound with AnyNeverBlocks do not themselves make a request slow; whether one is quick
  // then depends on the middleware on its way.
  router.AnyNeverBlocks("/open", handler);
  router.AnyNeverBlocks("/guarded/page", handler);
  router.AnyNeverBlocks("/item/{id}", handler);
  struct Case {
    const char* target;
    bool quick;  // Resolve: nothing on the way may block
    const char* way;
  };
  // "/open" is requested twice so the count of questions can show the answer for a fixed path
  // being reused rather than asked again.
  for (const Case& c : std::vector<Case>{
           {"/open", true, "all> H <all "},
           {"/open", true, "all> H <all "},
           {"/guarded/page", false, "all> guard> H <guard <all "},
           {"/item/7", false, "all> guard> H <guard <all "},
           {"/nothing", false, "all> guard> <guard <all "},
       }) {
    t.steps.clear();
    auto req = Make("GET", c.target);
    // Resolve is called before Dispatch on the same request. Only "/open" is quick: the guard was
    // left off its way, and "all" never blocks. "/guarded/page" keeps the guard, whose predicate
    // says it may block.
    EXPECT_EQ(router.Resolve(*req), c.quick) << c.target;
    router.Dispatch(*req);
    EXPECT_EQ(t.Str(), c.way) << c.target;
  }
  EXPECT_EQ(asked, 2);  // once for each fixed path that was requested
}

// Exit ends only the step that calls it. In the handler, "never" is not recorded, yet the inner
// middleware still resumes and records "inner-after". In the inner middleware, Exit skips next and
// the handler, and only the outer middleware resumes.
TEST(Router, ExitEndsTheStepAndOuterMiddlewareResume) {
  Router router;
  Trace t;
  router.Use("/*", t.Mark("outer"));
  // This middleware ends the request itself on "/stop-here" before any handler would run; on other
  // paths it calls next twice to show that only the first call runs the rest of the chain.
  router.Use("/*", [&](Request& r, Next next) {
    if (r.Path() == "/stop-here") {
      r.Response().SetStatus(200);
      r.Response().WriteText("stopped");
      t.steps.push_back("ending");
      r.Exit();
    }
    next();
    next();  // a second call does nothing
    t.steps.push_back("inner-after");
  });
  router.Any("/handler", [&](Request& r) {
    // WriteJson serialises the value compactly and sets a JSON content type, which the checks
    // after dispatch read back.
    r.Response().WriteJson(json::Value{{"code", 0}});
    t.steps.push_back("H");
    r.Exit();
    t.steps.push_back("never");
  });
  router.Any("/stop-here", [&](Request&) { t.steps.push_back("never-handler"); });

  auto r = Dispatch(router, "GET", "/handler");
  EXPECT_EQ(t.Str(), "outer> H inner-after <outer ");
  EXPECT_EQ(r->Response().Body(), R"({"code":0})");
  EXPECT_EQ(r->Response().Header("content-type"), "application/json");
  t.steps.clear();
  // OPTIONS still reaches this path because the route was bound with Any; the 200 comes from the
  // middleware, not a handler.
  r = Dispatch(router, "OPTIONS", "/stop-here");
  EXPECT_EQ(t.Str(), "outer> ending <outer ");
  EXPECT_EQ(r->Response().Status(), 200);
}

// A handler that throws turns the answer into 500 with the exception's text as the body, already
// visible to an outer middleware when next returns. The status handler for that code then runs and
// appends to that body, giving "db down" followed by the JSON.
TEST(Router, FailureGives500TextThenStatusHandler) {
  Router router;
  int seen_by_middleware = 0;
  router.Use("/*", [&](Request& r, Next next) {
    next();
    seen_by_middleware = r.Response().Status();
  });
  router.Any("/boom", [](Request&) { throw std::runtime_error("db down"); });
  router.Any("/moved", [](Request& r) { r.Response().Redirect("/new", 301); });
  // One status handler per code, each capturing its own code, so the body shows which one ran.
  for (int code : {301, 404, 500}) {
    router.OnStatus(code, [code](Request& r) {
      r.Response().WriteJson(json::Value{{"code", code}});
      r.Exit();
    });
  }
  auto r = Dispatch(router, "GET", "/boom");
  EXPECT_EQ(seen_by_middleware, 500);
  EXPECT_EQ(r->Response().Status(), 500);
  EXPECT_EQ(r->Response().Body(), R"(db down{"code":500})");

  // For an unmatched path the body starts empty, so it holds only the 404 handler's JSON.
  r = Dispatch(router, "GET", "/nothing");
  EXPECT_EQ(seen_by_middleware, 404);
  EXPECT_EQ(r->Response().Body(), R"({"code":404})");

  // A redirect keeps its 301 and its Location header, and the status handler for 301 still runs
  // and writes the body.
  r = Dispatch(router, "GET", "/moved");
  EXPECT_EQ(r->Response().Status(), 301);
  EXPECT_EQ(r->Response().Header("Location"), "/new");
  EXPECT_EQ(r->Response().Body(), R"({"code":301})");
}

// A throw after next is caught inside the chain: the outer middleware still resumes, the status
// becomes 500, and the exception text is appended after the handler's "ok".
TEST(Router, MiddlewareAfterStepFailureIsContained) {
  Router router;
  bool outer_resumed = false;
  router.Use("/*", [&](Request&, Next next) {
    next();
    outer_resumed = true;
  });
  router.Use("/*", [](Request&, Next next) {
    next();
    throw std::runtime_error("after-step failed");
  });
  router.Any("/x", Says("ok"));
  auto r = Dispatch(router, "GET", "/x");
  EXPECT_TRUE(outer_resumed);
  EXPECT_EQ(r->Response().Status(), 500);
  EXPECT_EQ(r->Response().Body(), "okafter-step failed");
}

// The rewrite is applied to the path before routing, and the handler sees the rewritten path
// through r.Path().
TEST(Router, RewriteBeforeRouting) {
  Router router;
  router.Rewrite("/favicon.ico", "/resources/images/favicon.ico");
  router.Any("/resources/images/favicon.ico", [](Request& r) { r.Response().WriteText(r.Path()); });
  auto r = Dispatch(router, "GET", "/favicon.ico");
  EXPECT_EQ(r->Response().Body(), "/resources/images/favicon.ico");
}

// The query value decodes to text holding CR and LF. SetHeader drops those characters, leaving
// "aSet-Cookie: x" on one header line. The download of a missing file gives 404 and no download
// flag, so the quoted file name never reaches a header here.
TEST(Router, HeaderValuesCannotSplitTheAnswer) {
  Router router;
  router.Any("/h", [](Request& r) {
    r.Response().SetHeader("X-Echo", r.Get("v").get<std::string>());
    r.Response().ServeFileDownload("/nonexistent-file", "a\"b\r\nSet-Cookie: x");
  });
  auto r = Dispatch(router, "GET", "/h?v=a%0d%0aSet-Cookie:%20x");
  EXPECT_EQ(r->Response().Header("X-Echo"), "aSet-Cookie: x");
  EXPECT_EQ(r->Response().Status(), 404);  // missing file
  EXPECT_FALSE(r->Response().IsFileDownload());
}

// Builds, per test, a tree in the temp directory: a secret file beside the served root, a ten-byte
// "hello.txt" inside it, a favicon under resources/images, and a link inside the root pointing at
// the secret. The router serves that root, rewrites the favicon path, and counts entries to its
// middleware chain.
class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // trees.
    base_ = std::filesystem::temp_directory_path() /
            ("opsdesk-web-static-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run with the same process id before the tree is built.
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ / "public" / "resources" / "images");
    Write(base_ / "secret.txt", "outside");
    Write(base_ / "public" / "hello.txt", "0123456789");
    Write(base_ / "public" / "resources" / "images" / "favicon.ico", "ICO");
    // An absolute link from inside the root to a file outside it; NeverLeavesTheRoot expects it
    // refused.
    std::filesystem::create_symlink(base_ / "secret.txt", base_ / "public" / "link.txt");
    ::utime(((base_ / "public" / "hello.txt").string()).c_str(), nullptr);
    // The file's modification time is read back after the utime call, so Last-Modified and the
    // conditional-request cases compare against what the file system stored.
    struct stat st {};
    ::stat((base_ / "public" / "hello.txt").c_str(), &st);
    mtime_ = st.st_mtime;
    router_.SetServerRoot((base_ / "public").string());
    router_.Rewrite("/favicon.ico", "/resources/images/favicon.ico");
    router_.Use("/*", [this](Request&, Next next) {
      ++chain_runs_;
      next();
    });
    router_.Any("/hello.txt", Says("route"));  // a static file wins over a route
  }
  void TearDown() override { std::filesystem::remove_all(base_); }
  static void Write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p) << s; }

  // The bytes the answer would send.
  static std::string Sent(const Request& r) {
    // Reads the response file's range with pread at its recorded offset and length, so a 206
    // answer shows only the selected bytes. A failed read yields an empty string and a short read
    // is trimmed.
    const auto& f = r.Response().File();
    if (!f) return "<no file>";
    std::string out(f->length, '\0');
    ssize_t n = ::pread(f->fd, out.data(), out.size(), static_cast<off_t>(f->offset));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }

  std::filesystem::path base_;
  // Seconds since the epoch, fed to FormatHttpDate to build the expected date headers.
  std::time_t mtime_ = 0;
  Router router_;
  // Counts dispatches that entered the middleware chain; stays 0 when a static file is answered
  // before the chain.
  int chain_runs_ = 0;
};

// "/hello.txt" is both a file and a route; for GET the file answers and the chain never runs.
TEST_F(StaticFiles, ServedBeforeTheChain) {
  auto r = Dispatch(router_, "GET", "/hello.txt");
  EXPECT_EQ(chain_runs_, 0);
  EXPECT_EQ(r->Response().Status(), 200);
  EXPECT_EQ(Sent(*r), "0123456789");
  EXPECT_EQ(r->Response().Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->Response().Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(r->Response().Header("Last-Modified"), FormatHttpDate(mtime_));
  // The favicon is reached through the rewrite, so rewriting happens before the static lookup.
  r = Dispatch(router_, "GET", "/favicon.ico");
  EXPECT_EQ(Sent(*r), "ICO");
  EXPECT_EQ(r->Response().Header("Content-Type"), "image/x-icon");
  // POST is never a static file.
  r = Dispatch(router_, "POST", "/hello.txt");
  EXPECT_EQ(r->Response().Body(), "route");
  EXPECT_EQ(chain_runs_, 1);
}

TEST_F(StaticFiles, LinksInsideTheRootFifosAndTheWayOfARequest) {
  // A link that stays under the root is served as its target; a FIFO is no static file (and opening
  // it must not wait for a writer).
  std::filesystem::create_symlink("hello.txt", base_ / "public" / "inside.css");
  // A FIFO at a served path: the dispatch below must come back with 404 and no file rather than
  // block.
  ASSERT_EQ(::mkfifo((base_ / "public" / "pipe.txt").c_str(), 0600), 0);
  // The relative link resolves to "hello.txt" inside the root, so it is served with hello's bytes
  // and the type that goes with them.
  auto r = Dispatch(router_, "GET", "/inside.css");
  EXPECT_EQ(Sent(*r), "0123456789");
  EXPECT_EQ(r->Response().Header("Content-Type"), "text/plain; charset=utf-8");
  r = Dispatch(router_, "GET", "/pipe.txt");
  EXPECT_EQ(r->Response().File(), nullptr);
  EXPECT_EQ(r->Response().Status(), 404);

  // Resolve: a static file is quick; so is a path without a route while no middleware may block for
  // it; a route never is.
  router_.Use(
      "/guarded/*", [](Request&, Next next) { next(); },
      [](const Request& req) { return req.Path() != "/guarded/open"; });
  // Each case gives a method, a target and whether Resolve should call the request quick.
  struct Case {
    const char* method;
    const char* target;
    bool quick;
  };
  // router_'s first middleware may block for every request: only the static file is quick.
  for (const Case& c : std::vector<Case>{{"GET", "/hello.txt", true},
                                         {"GET", "/nothing", false},
                                         {"POST", "/hello.txt", false}}) {
    auto req = Make(c.method, c.target);
    EXPECT_EQ(router_.Resolve(*req), c.quick) << c.method << " " << c.target;
  }
  Router quiet;
  quiet.SetServerRoot((base_ / "public").string());
  quiet.Use(
      "/*", [](Request&, Next next) { next(); }, NeverBlocks);
  quiet.Use(
      "/guarded/*", [](Request&, Next next) { next(); },
      [](const Request& req) { return req.Path() != "/guarded/open"; });
  // Bound with Any, not AnyNeverBlocks, so "/route" is never quick whatever the middleware say.
  quiet.Any("/route", Says("route"));
  // A route that waits on nothing is quick too, unless a middleware may block for it.
  quiet.AnyNeverBlocks("/page", Says("page"));
  quiet.AnyNeverBlocks("/guarded/page", Says("page"));
  // "/resources/../hello.txt" is normalised to the file inside the root, and HEAD is served like
  // GET. POST on "/page" is quick because that route never blocks and no middleware may block
  // there. "/guarded/page" is not, because the guarded middleware may.
  for (const Case& c : std::vector<Case>{{"GET", "/hello.txt", true},
                                         {"HEAD", "/resources/../hello.txt", true},
                                         {"GET", "/nothing", true},
                                         {"GET", "/guarded/open", true},
                                         {"GET", "/guarded/x", false},
                                         {"GET", "/route", false},
                                         {"POST", "/page", true},
                                         {"GET", "/guarded/page", false},
                                         {"POST", "/nothing", true}}) {
    auto req = Make(c.method, c.target);
    EXPECT_EQ(quiet.Resolve(*req), c.quick) << c.method << " " << c.target;
    // Dispatch goes on from what Resolve found.
    quiet.Dispatch(*req);
    // After Dispatch, check that each kind of request got its answer: the file's bytes, or the
    // route's body.
    if (std::string_view(c.target).ends_with("hello.txt")) {
      EXPECT_EQ(Sent(*req), "0123456789");
    }
    if (std::string_view(c.target) == "/route") {
      EXPECT_EQ(req->Response().Body(), "route");
    }
    if (std::string_view(c.target).ends_with("/page")) {
      EXPECT_EQ(req->Response().Body(), "page");
    }
  }
}

// Each target tries another way out of the root or onto something that is not a regular file: a
// plain "..", a percent-encoded "..", encoded slashes, a link pointing outside, a directory, and
// the root itself. Each ends as 404 with no file.
TEST_F(StaticFiles, NeverLeavesTheRoot) {
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt",
                             "/resources/..%2f..%2fsecret.txt", "/link.txt", "/resources", "/"}) {
    auto r = Dispatch(router_, "GET", target);
    EXPECT_EQ(r->Response().File(), nullptr) << target;
    EXPECT_EQ(r->Response().Status(), 404) << target;
  }
}

TEST_F(StaticFiles, RangesAndConditionals) {
  struct Case {
    const char* name;
    HeaderList headers;
    int status;
    std::string sent;
    std::string content_range;
  };
  std::vector<Case> cases = {
      {"range", {{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {"suffix", {{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
      {"open end", {{"Range", "bytes=8-"}}, 206, "89", "bytes 8-9/10"},
      {"unsatisfiable", {{"Range", "bytes=10-"}}, 416, "", "bytes */10"},
      {"several ranges: whole file", {{"Range", "bytes=0-1,3-4"}}, 200, "0123456789", ""},
      {"not modified", {{"If-Modified-Since", FormatHttpDate(mtime_)}}, 304, "", ""},
      {"modified since",
       {{"If-Modified-Since", FormatHttpDate(mtime_ - 60)}},
       200,
       "0123456789",
       ""},
      {"bad date ignored", {{"If-Modified-Since", "yesterday"}}, 200, "0123456789", ""},
      {"if-range matches",
       {{"Range", "bytes=0-0"}, {"If-Range", FormatHttpDate(mtime_)}},
       206,
       "0",
       "bytes 0-0/10"},
      {"if-range stale",
       {{"Range", "bytes=0-0"}, {"If-Range", FormatHttpDate(mtime_ - 1)}},
       200,
       "0123456789",
       ""},
  };
  // Every case asks for the same file and differs only in its headers.
  for (const auto& c : cases) {
    auto r = Dispatch(router_, "GET", "/hello.txt", c.headers);
    EXPECT_EQ(r->Response().Status(), c.status) << c.name;
    EXPECT_EQ(Sent(*r), c.sent) << c.name;
    EXPECT_EQ(r->Response().Header("Content-Range"), c.content_range) << c.name;
  }
}

TEST_F(StaticFiles, DownloadSurvivesDeletionAndIsFlagged) {
  // The file is three leading bytes followed by "A1\nB2\n", nine bytes in all; "bytes=3-" selects
  // exactly the text after those three.
  auto path = base_ / "CDK_1.txt";
  Write(path,
        "\xEF\xBB\xBF"
        "A1\nB2\n");
  // The path is removed inside the handler, after ServeFileDownload has opened it; the answer
  // still reads the bytes through the descriptor it holds.
  router_.Any("/download", [&](Request& r) {
    r.Response().ServeFileDownload(path.string(), "CDK_1.txt");
    std::filesystem::remove(path);  // the open file is still served
  });
  auto r = Dispatch(router_, "GET", "/download", {{"Range", "bytes=3-"}});
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(r->Response().IsFileDownload());
  EXPECT_EQ(r->Response().Status(), 206);
  EXPECT_EQ(Sent(*r), "A1\nB2\n");
  // A download is sent with a forced-download type and an attachment disposition carrying the name
  // given, not the path on disk.
  EXPECT_EQ(r->Response().Header("Content-Type"), "application/force-download");
  EXPECT_EQ(r->Response().Header("Content-Disposition"), "attachment;filename=\"CDK_1.txt\"");
}

// The caller closes its own descriptor and removes the name inside the handler; the response still
// reads the bytes afterwards, so it must hold a descriptor of its own.
TEST_F(StaticFiles, DownloadOfAnOpenFileOwnsItsOwnDescriptor) {
  auto path = base_ / "CDK_2.txt";
  Write(path,
        "\xEF\xBB\xBF"
        "C3\nD4\n");
  router_.Any("/download-fd", [&](Request& r) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(r.Response().ServeFileDownload(fd, "CDK_2.txt"));
    ::close(fd);  // the caller's descriptor goes, and so does the name
    std::filesystem::remove(path);
  });
  router_.Any("/download-bad-fd",
              [](Request& r) { EXPECT_FALSE(r.Response().ServeFileDownload(-1, "CDK_3.txt")); });
  // Range 3-4 of the nine-byte file gives "C3", and Content-Range reports the file's full size of
  // 9.
  auto r = Dispatch(router_, "GET", "/download-fd", {{"Range", "bytes=3-4"}});
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(r->Response().IsFileDownload());
  EXPECT_EQ(r->Response().Status(), 206);
  EXPECT_EQ(Sent(*r), "C3");
  EXPECT_EQ(r->Response().Header("Content-Range"), "bytes 3-4/9");
  EXPECT_EQ(r->Response().Header("Content-Type"), "application/force-download");
  EXPECT_EQ(r->Response().Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(r->Response().Header("Content-Disposition"), "attachment;filename=\"CDK_2.txt\"");
  // A descriptor of -1 makes ServeFileDownload return false and leaves the answer as 404 with no
  // download flag.
  r = Dispatch(router_, "GET", "/download-bad-fd");
  EXPECT_FALSE(r->Response().IsFileDownload());
  EXPECT_EQ(r->Response().Status(), 404);
}

TEST(Router, AdminPages) {
  // Stands in for the running server: counts shutdown and restart requests and records the
  // executable path passed to a restart.
  struct Recorder : Lifecycle {
    int shutdowns = 0, restarts = 0;
    std::string exe = "unset";
    void RequestShutdown() override { ++shutdowns; }
    void RequestRestart(const std::string& new_exe) override {
      ++restarts;
      exe = new_exe;
    }
  } life;
  Router router;
  // Binds the admin pages under "/admin"; they act only through a lifecycle attached later.
  router.EnableAdmin("/admin");
  // With no lifecycle attached yet, restart answers 503 instead of calling anything.
  auto r = Dispatch(router, "GET", "/admin/restart");
  EXPECT_EQ(r->Response().Status(), 503);  // no server attached
  router.SetLifecycle(&life);
  for (const char* index : {"/admin", "/admin/index"}) {
    r = Dispatch(router, "GET", index);
    const std::string& page = r->Response().Body();
    // The index page shows this process's pid, links to restart and shutdown under the bound
    // prefix, and an absolute executable path.
    EXPECT_NE(page.find("pid: " + std::to_string(::getpid())), std::string::npos) << index;
    EXPECT_NE(page.find("href=\"/admin/restart\""), std::string::npos) << index;
    EXPECT_NE(page.find("href=\"/admin/shutdown\""), std::string::npos) << index;
    EXPECT_NE(page.find("executable: /"), std::string::npos) << index;
    ASSERT_NE(r->Route(), nullptr) << index;
    EXPECT_EQ(r->Route()->name, "") << index;  // not an Index route: the token check covers it
  }
  // Restart without a query passes an empty path to RequestRestart, as the check on life.exe
  // shows.
  r = Dispatch(router, "GET", "/admin/restart");
  EXPECT_EQ(r->Response().Body(), "server restarted");
  EXPECT_EQ(life.exe, "");
  // Shutdown answers POST as well as GET.
  r = Dispatch(router, "POST", "/admin/shutdown");
  EXPECT_EQ(r->Response().Body(), "server shutdown");
  EXPECT_EQ(life.restarts, 1);
  EXPECT_EQ(life.shutdowns, 1);
  // A directory is no program: refused with the reason, nothing restarts.
  r = Dispatch(router, "GET", "/admin/restart?newExeFilePath=/tmp");
  EXPECT_NE(r->Response().Body().find("/tmp"), std::string::npos);
  EXPECT_EQ(r->Response().Body().find("server restarted"), std::string::npos);
  EXPECT_EQ(life.restarts, 1);
}

// A watched spool: the first bytes and every byte the producer writes are seen in order, as they
// go into the spool, which then holds the rest; a producer that fails midway leaves the answer
// unspooled, and HEAD runs no producer and shows nothing.
// A kept page is the body as it is; anything written after it (a status handler's text) is
// appended to a copy, and a page written after a body is appended to it.
TEST(Response, ASharedPageIsTheBodyUntilSomethingIsAdded) {
  // A shared, const page is passed by pointer. WriteHtml uses it as the body while nothing else is
  // written; any later write goes into a copy. The first write sets the content type, so the
  // text-then-page case keeps text/plain. ClearBody empties the body but keeps the type.
  auto page = std::make_shared<const std::string>("<p>kept</p>");
  struct Case {
    const char* name;
    std::function<void(Response&)> build;
    const char* body;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"the page alone", [&](Response& r) { r.WriteHtml(page); }, "<p>kept</p>",
       "text/html; charset=utf-8"},
      {"then a text", [&](Response& r) { r.WriteHtml(page), r.Write("!"); }, "<p>kept</p>!",
       "text/html; charset=utf-8"},
      {"after a text", [&](Response& r) { r.WriteText("a"), r.WriteHtml(page); }, "a<p>kept</p>",
       "text/plain; charset=utf-8"},
      {"twice", [&](Response& r) { r.WriteHtml(page), r.WriteHtml(page); },
       "<p>kept</p><p>kept</p>", "text/html; charset=utf-8"},
      {"cleared", [&](Response& r) { r.WriteHtml(page), r.ClearBody(); }, "",
       "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto req = Make("GET", "/");
    c.build(req->Response());
    EXPECT_EQ(req->Response().Body(), c.body) << c.name;
    EXPECT_EQ(req->Response().Header("Content-Type"), c.type) << c.name;
    // TakeBody hands back the same bytes Body() shows, whether the body is still the shared page
    // or a copy.
    EXPECT_EQ(TakeBody(req->Response()), c.body) << c.name;
    EXPECT_EQ(*page, "<p>kept</p>") << c.name;  // never written into
  }
}

// A temp directory per process holds the spool files. Each case parses a request pointing at it,
// watches the stream, and spools a body whose first bytes are "{" and whose producer writes "[1,"
// and then, unless it fails, "2]}".
TEST(Response, AWatchedSpoolSeesEveryByte) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("opsdesk_spool_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const SpoolPlace place{dir.string(), nullptr};
  const struct {
    const char* name;
    const char* method;
    bool fails;
  } cases[] = {{"finishes", "GET", false}, {"fails midway", "GET", true}, {"HEAD", "HEAD", false}};
  for (const auto& c : cases) {
    RawRequest raw{c.method, "/list", {}, "", ""};
    raw.spool = &place;
    auto r = Request::Parse(std::move(raw));
    ASSERT_TRUE(r.ok()) << r.error();
    Response& response = (*r)->Response();
    std::string seen;
    // The watcher sees the first bytes and then each write of the producer, in order, as they
    // happen.
    response.WatchStream([&](std::string_view b) { seen.append(b); });
    const bool fails = c.fails;
    Status spooled = response.SpoolBody("{", [fails](BodySink& out) -> Status {
      out.Write("[1,");
      if (fails) return Error{"cut"};
      out.Write("2]}");
      return Ok();
    });
    // A failing producer makes SpoolBody return its error and leaves the answer unstreamed. HEAD
    // runs no producer and still reports success and streaming.
    EXPECT_EQ(spooled.ok(), !c.fails) << c.name;
    EXPECT_EQ(response.IsStreamed(), !c.fails) << c.name;
    // After a failure the watcher has still seen the bytes written before it, "{[1,", but no spool
    // is checked.
    std::shared_ptr<const SpooledBody> spool = TakeSpool(response);
    if (std::string_view(c.method) == "HEAD") {
      EXPECT_EQ(seen, "") << c.name;
      EXPECT_EQ(spool, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(seen, c.fails ? "{[1," : "{[1,2]}") << c.name;
    if (c.fails) continue;
    ASSERT_NE(spool, nullptr);
    // On success the spool file holds what follows the first bytes: Body() is "{" and the file is
    // "[1,2]}", and together they equal what the watcher saw.
    std::string rest(spool->file.length, '\0');
    ASSERT_EQ(::pread(spool->file.fd, rest.data(), rest.size(), 0),
              static_cast<ssize_t>(rest.size()));
    EXPECT_EQ(response.Body() + rest, seen);
  }
  // The directory is empty even while spools are still held, so no spool file keeps a name in it.
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no spool keeps its name";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace opsdesk::platform::web
