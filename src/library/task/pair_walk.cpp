/*
 * Builds the pieces the pair jobs share: filters for a day's paid orders and value ranges, lenient
 * readers of player ids and stored times, the one-pass registrant book with its scope keys and
 * server filtering, the day texts, and the start day from the configuration in force.
 */
#include "library/task/pair_walk.h"

#include <algorithm>
#include <cmath>

#include "library/mongo/gamedao/player_sets.h"
#include "platform/config/config.h"
#include "platform/mongo/client.h"

namespace opsdesk::library::task {

using mongo::Document;
using mongo::Value;
using platform::time::Date;

namespace {

// A stored time in Unix milliseconds (numbers only; a fraction is cut down).
std::optional<int64_t> Millis(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (auto whole = v->ToInt64()) return whole;
  // Integers pass straight through. A finite double within int64 range is floored, so
  // 1700000000000.9 gives 1700000000000 and -0.5 gives -1.
  if (const double* d = v->GetDouble(); d && std::isfinite(*d) && std::fabs(*d) < 9.2e18)
    return static_cast<int64_t>(std::floor(*d));
  return std::nullopt;
}

}  // namespace

Document Range(Value from, Value to) {
  return Document{{"$gte", std::move(from)}, {"$lte", std::move(to)}};
}

std::optional<int64_t> PlayerId(const Value* v) {
  if (v == nullptr) return std::nullopt;
  // A null value gives no id; the order readers skip such records.
  return v->ToInt64();
}

const Document* Embedded(const Document& doc, const char* key) {
  const Value* v = doc.Find(key);
  return v == nullptr ? nullptr : v->GetDocument();
}

Document PaidOrders(const std::string& day) {
  return Document{{"creattime", Range(day + " 00:00:00", day + " 23:59:59")},
                  {"status", Value(int32_t{1})},
                  {"handlestatus", Value(int32_t{1})}};
}

Result<RegistrantBook> ReadRegistrants(const mongo::Mgo& registrations, PairScope scope,
                                       const Date& first, int64_t days, const char* job,
                                       std::stop_token stop) {
  // Zero or negative days give an empty book. Otherwise there is one slot per day, so index i is
  // always first + i.
  RegistrantBook book(static_cast<size_t>(std::max<int64_t>(days, 0)));
  if (days <= 0) return book;
  if (scope == PairScope::AllServers) {
    // Creating the "" entry up front makes every day carry the key, so days with no registrations
    // still get their zero records.
    for (auto& day : book) day[""];
  }
  const auto from = platform::time::LocalDayWindow(first);
  const auto to = platform::time::LocalDayWindow(platform::time::AddDays(first, days - 1));
  // The filter spans the local start of the first day to the local end of the last. Each record's
  // day index is recomputed from its own time, and a record outside [0, days) or without a numeric
  // time is skipped.
  const Document filter{{"register.registerTime", Range(from.start_ms, to.end_ms)}};
  Document projection{{"register.uid", 1}, {"register.registerTime", 1}};
  if (scope == PairScope::PerServer) projection.Append("register.serverId", 1);
  projection.Append("_id", 0);
  int64_t without_server = 0;
  auto st =
      StreamFind(registrations, filter, std::move(projection), [&](const Document& doc) -> Status {
        if (stop.stop_requested()) return Status::Fail(std::string(job) + ": stopped");
        const Document* reg = Embedded(doc, "register");
        if (reg == nullptr) return Status::Fail("a registration record has no register document");
        auto ms = Millis(reg->Find("registerTime"));
        if (!ms) return Ok();
        const int64_t i = platform::time::DaysBetween(first, platform::time::LocalDate(*ms));
        if (i < 0 || i >= days) return Ok();
        std::string key;
        if (scope == PairScope::PerServer) {
          const Value* sid = reg->Find("serverId");
          if (sid == nullptr || sid->GetString() == nullptr) {
            ++without_server;
            return Ok();
          }
          key = *sid->GetString();
        }
        Registrants& r = book[static_cast<size_t>(i)][key];
        ++r.records;
        r.ids.push_back(mongo::gamedao::AsInt64(reg->Find("uid")));
        return Ok();
      });
  OPSDESK_RETURN_IF_ERROR(st);
  if (without_server > 0) {
    platform::log::Warn("{}: {} registrations without a server id text left out", job,
                        without_server);
  }
  for (auto& day : book) {
    for (auto& [key, r] : day) {
      // Sort then unique leaves each player once per day and key, ascending. A player registered
      // twice adds 2 to records but one id.
      std::sort(r.ids.begin(), r.ids.end());
      r.ids.erase(std::unique(r.ids.begin(), r.ids.end()), r.ids.end());
    }
  }
  return book;
}

std::vector<std::string> ScopeKeys(const RegistrantBook& book) {
  std::vector<std::string> keys;
  for (const auto& day : book) {
    for (const auto& [key, r] : day) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

bool KeepServer(RegistrantBook& book, const mongo::Mgo& per_server, const char* job,
                const std::string& key) {
  Status name =
      platform::mongo::CheckCollectionName(per_server.database(), per_server.collection());
  if (name.ok()) return true;
  platform::log::Warn("{}: server id \"{}\" skipped: {}", job, platform::log::Escape(key),
                      name.error());
  // Erasing the key from every day keeps the walk from producing work for a server with no usable
  // collection.
  for (auto& day : book) day.erase(key);
  return false;
}

std::vector<std::string> DayTexts(const Date& first, int64_t days) {
  std::vector<std::string> out;
  for (int64_t i = 0; i < days; ++i)
    out.push_back(platform::time::FormatDate(platform::time::AddDays(first, i)));
  return out;
}

Result<Date> StartDay(const JobContext& ctx, const char* job) {
  auto config = ctx.settings->Current();
  // An absent key gets its own message, separate from a malformed date.
  if (!config->Has("startday"))
    return Result<Date>::Fail(std::string(job) + ": startday is not configured");
  const std::string text = config->String("startday");
  auto day = platform::time::ParseDate(text);
  if (!day) {
    return Result<Date>::Fail(std::string(job) + ": startday \"" + platform::log::Escape(text) +
                              "\" is not a date (year-month-day)");
  }
  return *day;
}

}  // namespace opsdesk::library::task
