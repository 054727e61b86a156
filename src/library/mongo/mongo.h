#pragma once
// The process's one MongoDB client, made once at start-up and kept in the application context. A
// failed connect is only logged: the process runs on and every store operation then fails as a
// failed operation of its kind.
#include <memory>
#include <string_view>

#include "platform/config/config.h"
#include "platform/mongo/client.h"

namespace opsdesk::library::mongo {

// Creates the client from "mongo.default" (at most 20 pooled connections, 10 s connect deadline;
// operations wait as long as the URI's or the driver's own time-outs allow).
// A failure is logged at error level (never with the URI) and gives no client.
std::shared_ptr<platform::mongo::Pool> SetConnect(const platform::config::Snapshot& config);

// The process client: SetConnect(config), made once at start-up. It is closed with the context
// that holds it, which the program ends after the server and the jobs have stopped and before the
// logger goes (closing ends its sessions on the server, within the client's time-outs). Null when
// it could not be made.
std::shared_ptr<platform::mongo::Pool> Connect(const platform::config::Snapshot& config);

}  // namespace opsdesk::library::mongo
