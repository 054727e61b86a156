// opsdesk: the back-office server of the game's live service.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "boot/boot.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gm/gm.h"
#include "library/mongo/mongo.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/web/router.h"
#include "platform/web/server.h"
#include "router/router.h"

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

  auto options = boot::Init(config_path, ProgramDir(argv[0]));
  if (!options) {
    platform::log::Error("start-up stopped: {}", options.error());
    return 1;
  }
  auto config = platform::config::Current();

  // The one MongoDB client (a failure is only logged and the server runs on), then the handles
  // of the game's records.
  library::mongo::Init(*config);
  library::mongo::gameinfo::Init(*config);
  // (The scheduled jobs are registered here once their module exists.)
  // The table models bind to the group "default" on first use; the GM records' handles:
  library::mongo::gm::Init(*config);

  platform::web::Router router;
  router.SetServerRoot(options->server_root);
  bool bound = false;
  try {
    bound = router::Start(router, *config);
  } catch (const std::exception& e) {
    // A binding the router cannot take: stop with the reason rather than abort.
    platform::log::Error("start-up stopped: {}", e.what());
    return 1;
  }
  if (!bound) {
    platform::log::Error("start-up stopped: url-path or the token sign-in settings are refused");
    return 1;
  }

  std::fputs("main run ...\n", stdout);
  std::fflush(stdout);
  platform::web::Server server(*options, router);
  router.SetLifecycle(&server);
  auto run = server.Run();
  if (!run) {
    platform::log::Error("server stopped: {}", run.error());
    return 1;
  }
  return 0;
}
