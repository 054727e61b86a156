#pragma once
// The retention and paying-retention views: one row per registration day of the walk, from the
// records the nightly jobs store ("luncun" / "payluncun", per server "<collection>_<server id>").
#include <functional>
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

// A stored integer as a record reads it; 0 for anything else (what a view shows of a record that
// does not decode).
int64_t StoredWhole(const library::mongo::Document& doc, const char* key);

// Adds one stored record of a day to the day's row; made afresh for every day.
using RecordAdder =
    std::function<void(const library::mongo::Document& record, platform::json::Value& row)>;

// Newest day first: one row per day, {"creatday": day} and whatever add() puts in it for each of
// the day's records in store order (new_adder() gives the day's adder). Any failed query or read
// fails the whole list. The rows are printed as one line, their keys in ascending order.
Result<platform::json::Value> DayRows(const library::mongo::Mgo& handle,
                                      const std::vector<platform::time::Date>& days,
                                      std::string_view server_id,
                                      const std::function<RecordAdder()>& new_adder);

// Newest day first: {"creatday": day, "new": the day's "newuser", "day<k>": "daycount" of offset
// k, ...}; a day without records holds "creatday" alone. Of several records the later in store
// order wins. A record that does not decode still gives what can be read of it (the failure goes
// to standard error). Any failed query or read fails the whole list. The rows are also printed as
// one line.
Result<platform::json::Value> RetentionRows(const library::mongo::Mgo& handle,
                                            const std::vector<platform::time::Date>& days,
                                            std::string_view server_id);

}  // namespace opsdesk::app::service::game
