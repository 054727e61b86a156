#pragma once
// What the jobs read: the start-up configuration, the game's collection handles and the CSV game
// tables. The application context is one of these with the rest of the application's stores, so
// the jobs are handed the context and see only this part of it.
#include <memory>

#include "library/codeutil/codeutil.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "platform/config/config.h"

namespace opsdesk::library::task {

struct JobContext {
  // The configuration as read at start: the keys that are read once (routes, handles, jobs).
  // Keys that follow a reload are read from platform::config::Current() where they are used.
  std::shared_ptr<const platform::config::Snapshot> config;
  library::mongo::gameinfo::Handles game;  // the game's records and the game-side records
  // The CSV game tables of "./config/server/", each read again only when its file changes.
  std::shared_ptr<library::codeutil::TableCache> tables;
};

}  // namespace opsdesk::library::task
