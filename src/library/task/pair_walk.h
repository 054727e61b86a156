#pragma once
// What the jobs that store one record per (registration day, day offset) share: the registrants
// of every day since the first day, read in one pass; the walk over the later days E whose pairs
// (D, E - D) are still missing, so that each such day's logs are read once for every D; and the
// streaming finds they read with. Used by the retention and the lifetime-value jobs.
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "library/mongo/mgo.h"
#include "library/task/job_context.h"
#include "platform/core/result.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

enum class PairScope {
  AllServers,  // one collection; a day without registrations still gets its zero records
  PerServer,   // one collection per server id of the day's registrations
};

struct Registrants {
  int64_t records = 0;       // registration records (one player registered twice counts twice)
  std::vector<int64_t> ids;  // distinct player ids, ascending
};

// Registrants by day index (from the first day) and scope key ("" for all servers, else the
// registration's server id text).
using RegistrantBook = std::vector<std::map<std::string, Registrants>>;

// {"$gte": from, "$lte": to}
mongo::Document Range(mongo::Value from, mongo::Value to);

// A player id as the login and order conditions compare it: by numeric value, whole numbers only.
std::optional<int64_t> PlayerId(const mongo::Value* v);

// The embedded document under key, or nullptr.
const mongo::Document* Embedded(const mongo::Document& doc, const char* key);

// The paid and handled orders whose "creattime" text lies in the day (year-month-day).
mongo::Document PaidOrders(const std::string& day);

// Streams the documents of one projected find into fn; a failed find or read is a failure
// (printed), and so is fn's own.
template <class Fn>
Status StreamFind(const mongo::Mgo& m, const mongo::Document& filter, mongo::Document projection,
                  Fn&& fn) {
  mongo::FindOptions options;
  options.projection = std::move(projection);
  mongo::Cursor cursor = m.Find(filter, options, mongo::Report::Print);
  OPSDESK_RETURN_IF_ERROR(cursor);
  mongo::Document doc;
  while (cursor.Next(doc)) {
    if (auto st = fn(static_cast<const mongo::Document&>(doc)); !st.ok()) return st;
  }
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(cursor));
  return Ok();
}

// The registrants of the days [first, first + days) in one find. All servers: every day holds the
// key "" even without registrations. Per server: registrations without a server id text are left
// out with one warning naming the job. A registration without its "register" document fails,
// and so does the scan once the job is asked to stop (a shutdown does not wait for a long scan).
Result<RegistrantBook> ReadRegistrants(const mongo::Mgo& registrations, PairScope scope,
                                       const platform::time::Date& first, int64_t days,
                                       const char* job, std::stop_token stop = {});

// The scope keys of the book, ascending.
std::vector<std::string> ScopeKeys(const RegistrantBook& book);

// Leaves a server id whose collection name the store would refuse out of the book, with a warning
// naming the job. False when it was left out.
bool KeepServer(RegistrantBook& book, const mongo::Mgo& per_server, const char* job,
                const std::string& key);

// One registration day (index d, scope key) whose pair with the walked day is missing.
struct PairWork {
  int64_t d;
  const std::string* key;
  const Registrants* registrants;
};

// For e = 0 .. days - 1 (the walked day first + e): the work of the days d <= e for which
// missing(d, key, e - d) holds; a day without work is passed over, another goes to
// day(e, work) once. A failed day ends the walk with its reason; a stop request ends it between
// two days (logged, not a failure: the next run goes on from there). True when every day was
// walked.
template <class Missing, class Day>
Result<bool> WalkMissingPairs(const RegistrantBook& book, const std::vector<std::string>& day_text,
                              std::stop_token stop, const char* job, Missing&& missing, Day&& day) {
  const int64_t days = static_cast<int64_t>(book.size());
  for (int64_t e = 0; e < days; ++e) {
    if (stop.stop_requested()) {
      platform::log::Info("{}: stopped before {}; the next run goes on from there", job,
                          day_text[static_cast<size_t>(e)]);
      return false;
    }
    std::vector<PairWork> work;
    for (int64_t d = 0; d <= e; ++d) {
      for (const auto& [key, r] : book[static_cast<size_t>(d)]) {
        if (missing(d, key, e - d)) work.push_back(PairWork{d, &key, &r});
      }
    }
    if (work.empty()) continue;
    OPSDESK_RETURN_IF_ERROR(day(e, work));
  }
  return true;
}

// The days [first, first + days) as year-month-day.
std::vector<std::string> DayTexts(const platform::time::Date& first, int64_t days);

// "startday" of the configuration in force (it follows a reload); the error names the job.
Result<platform::time::Date> StartDay(const JobContext& ctx, const char* job);

}  // namespace opsdesk::library::task
