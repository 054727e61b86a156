// opsdesk: the back-office server of the game's live service.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/context/context.h"
#include "app/service/gm/cdk.h"
#include "boot/boot.h"
#include "library/task/table.h"
#include "platform/cron/cron.h"
#include "platform/log/log.h"
#include "platform/web/router.h"
#include "platform/web/server.h"
#include "router/router.h"

// The server's allocator is jemalloc (linked into this program only): a background thread hands
// pages left free after a burst (long lists, large bodies, many connections) back to the system
// within a few seconds, where the default allocator keeps them.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:2000,muzzy_decay_ms:0";
}

namespace {

std::string ProgramDir(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace opsdesk;
  std::optional<std::string> config_path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts(
          "usage: opsdesk [--config FILE]\n"
          "Without --config, config.toml is searched in the working directory, the program's\n"
          "directory and config/, each also in its config/ subdirectory.");
      return 0;
    }
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config_path = argv[++i];
    } else {
      std::fprintf(stderr, "opsdesk: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  auto started = boot::Init(config_path, ProgramDir(argv[0]));
  if (!started) {
    platform::log::Error("start-up stopped: {}", started.error());
    return 1;
  }
  platform::web::ServerOptions& options = started->server;
  // The application context: the one MongoDB client (a failure is only logged and the server
  // runs on), the handles of the game's and the GM records, the MySQL group and the Redis client
  // that Init made. Every MySQL statement runs on that connection, handed down from the context.
  std::shared_ptr<app::Context> ctx =
      app::MakeContext(started->config, started->mysql, started->redis, started->gates);
  // Gift-code download files that an earlier run could not remove (it ended while serving one).
  app::service::gm::RemoveLeftoverCodeFiles();
  // The scheduled jobs, run from now on until the server has stopped (also before a restart).
  platform::cron::Scheduler scheduler;
  library::task::Register(scheduler, ctx, ctx->clock);
  scheduler.Start();
  // Jobs get what is left of the shutdown grace; one still running then is cut off (logged).
  size_t jobs_cut_off = 0;
  options.on_stopped = [&](std::chrono::steady_clock::time_point deadline) {
    jobs_cut_off = scheduler.Stop(deadline).size();
  };

  platform::web::Router router;
  router.SetServerRoot(options.server_root);
  router.UnsignedLines().SetRate(started->unsigned_lines);
  bool bound = false;
  try {
    bound = router::Start(router, *ctx);
  } catch (const std::exception& e) {
    // A binding the router cannot take: stop with the reason rather than abort.
    platform::log::Error("start-up stopped: {}", e.what());
    return 1;
  }
  if (!bound) {
    platform::log::Error("start-up stopped: url-path or the token sign-in settings are refused");
    return 1;
  }

  router::DecideBodies(options, *ctx);

  platform::log::Line(platform::log::Stream::Out, "main run ...");
  platform::web::Server server(options, router);
  router.SetLifecycle(&server);
  auto run = server.Run();
  if (size_t left = server.LeftRunning(); left > 0 || jobs_cut_off > 0) {
    // Handlers and jobs that outlived the shutdown grace (waiting on a stalled peer, a long scan)
    // still use the context and the stores: the process ends here, without destroying them under
    // those.
    platform::log::Warn("exiting with {} request(s) unanswered and {} job(s) cut off", left,
                        jobs_cut_off);
    platform::log::Flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(run ? 0 : 1);
  }
  // The shutdown order: the server and the jobs have stopped, and the configuration is no longer
  // watched; leaving main then ends the server, the routes, the scheduler (the jobs' hold on the
  // context) and last the context with the stores it holds (the MongoDB client ends its sessions
  // on the server), all before the logger's flush at exit.
  started->config->StopWatching();
  if (!run) {
    platform::log::Error("server stopped: {}", run.error());
    return 1;
  }
  return 0;
}
