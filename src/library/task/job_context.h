#pragma once
// What the jobs read: the start-up configuration, the game's collection handles and the CSV game
// tables. The application context is one of these with the rest of the application's stores, so
// the jobs are handed the context and see only this part of it.
#include <memory>

#include "library/codeutil/codeutil.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "platform/config/config.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext {
  // The configuration as read at start: the keys that are read once (routes, handles, jobs).
  std::shared_ptr<const platform::config::Snapshot> config;
  // The configuration in force: the keys that follow a reload are read from it where they are
  // used (never null).
  std::shared_ptr<platform::config::Source> settings = std::make_shared<platform::config::Source>();
  // What "now" is for the jobs, the services and the request log (never null; tests pin it).
  std::shared_ptr<const platform::time::Clock> clock =
      std::make_shared<platform::time::SystemClock>();
  library::mongo::gameinfo::Handles game;  // the game's records and the game-side records
  // The CSV game tables of "./config/server/", each read again only when its file changes.
  std::shared_ptr<library::codeutil::TableCache> tables;
};

}  // namespace opsdesk::library::task
