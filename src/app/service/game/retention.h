#pragma once
// The retention and paying-retention views: one row per registration day of the walk, from the
// records the nightly jobs store ("luncun" / "payluncun", per server "<collection>_<server id>").
#include <string>
#include <string_view>
#include <vector>

#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

// An empty server id reads the collection of all servers; another must make a valid collection
// name beside handle's. The error is the operator's message.
Status CheckStatisticsServer(const library::mongo::Mgo& handle, std::string_view server_id);

// Newest day first: {"creatday": day, "new": the day's "newuser", "day<k>": "daycount" of offset
// k, ...}; a day without records holds "creatday" alone. Of several records the later in store
// order wins. A record that does not decode still gives what can be read of it (the failure goes
// to standard error). Any failed query or read fails the whole list. The rows are also printed as
// one line.
Result<platform::json::Value> RetentionRows(const library::mongo::Mgo& handle,
                                            const std::vector<platform::time::Date>& days,
                                            std::string_view server_id);

}  // namespace opsdesk::app::service::game
