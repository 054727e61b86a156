// The web platform under load: one small JSON route behind two middleware, as handlers use it.
//   bench_web_server [io_threads] [workers] [server_root]
// prints "port N" and serves until SIGINT/SIGTERM. With a server root every request first looks
// for a static file, as in production.
#include <cstdio>
#include <cstdlib>

#include "platform/web/server.h"

using namespace opsdesk::platform::web;

int main(int argc, char** argv) {
  ServerOptions o;
  o.address = "127.0.0.1";
  o.port = 0;
  o.io_threads = argc > 1 ? std::atoi(argv[1]) : 2;
  o.workers = argc > 2 ? std::atoi(argv[2]) : 8;
  if (argc > 3) o.server_root = argv[3];
  o.idle_timeout = std::chrono::seconds(120);
  Router router;
  router.Use("/*", [](Request& r, Next next) {
    r.Response().SetHeader("Access-Control-Allow-Origin", "*");
    next();
  });
  router.Use("/*", [](Request& r, Next next) {
    r.SetValue("BASE_PATH", "");
    next();
  });
  router.Get("/ping", [](Request& r) {
    Value v = Value::object();
    v["code"] = 0;
    v["msg"] = "success";
    v["data"] = Value::object();
    v["data"]["id"] = 1;
    v["data"]["name"] = "bench";
    r.Response().WriteJson(v);
    r.Exit();
  });
  Server server(o, router);
  if (auto st = server.Start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  std::printf("port %u\n", server.Port());
  std::fflush(stdout);
  return server.Run().ok() ? 0 : 1;
}
