#pragma once
// The hourly registration and login views: for each day of a range, the figure of every hour
// that the hourly jobs stored ("hour" / "hour_login", per server "<collection>_<server id>") and
// the day's distinct accounts and players, counted from the game's log while the request runs.
#include <string>
#include <string_view>
#include <vector>

#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

// One of the two views: the log it counts and the hourly figures it shows.
struct HourlySource {
  library::mongo::Mgo log;     // the registration or the login log
  const char* member;          // the log's embedded document: "register" / "loginTime"
  const char* time;            // its time member: "registerTime" / "loginTime"
  library::mongo::Mgo hourly;  // "hour" / "hour_login"
};

// The range shown: the texts that bound the hourly records and the days walked for the counts.
struct HourDays {
  std::string first;
  std::string last;
  std::vector<platform::time::Date> walk;
};

// "searchData" {"0": first day, "1": last day}; when absent or empty, the 16 days up to today. The
// error is the operator's message (which member is wrong, or a walk that is too long).
Result<HourDays> HourRange(std::string_view search_data, const platform::time::Date& today);

// Newest day first, one row per day with stored figures: {"creatday", "hour<h>": the figure of
// hour h, ..., "accountcount": distinct accounts, "count": distinct players of the day's log};
// with no figure in the range, the one row {"accountcount": 0, "count": 0}. A figure that does not
// decode is left out (standard error). A failed query or read, of a day's log or of the figures,
// fails the whole answer. An empty server id means all servers; another must have been checked.
Result<platform::json::Value> HourRows(const HourlySource& source, const HourDays& days,
                                       std::string_view server_id);

}  // namespace opsdesk::app::service::game
