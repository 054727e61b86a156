#include "app/service/game/hour.h"

#include <map>
#include <utility>

#include "app/service/game/day_walk.h"
#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gamedao/scan.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/util/record.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
namespace ptime = platform::time;
using library::mongo::Document;
using platform::json::Value;

namespace {

constexpr int64_t kDefaultDays = 16;  // today and the 15 days before it

struct DayTally {
  int64_t accounts = 0;
  int64_t players = 0;
};

// The distinct accounts and players of one day's log, streamed: only the day's distinct ids are
// held, never its documents.
Result<DayTally> CountDay(const HourlySource& source, const ptime::Date& day,
                          std::string_view server_id) {
  const std::string member = source.member;
  const ptime::Window w = ptime::LocalDayWindow(day);
  Document filter;
  if (!server_id.empty()) filter.Append(member + ".serverId", server_id);
  filter.Append(member + "." + source.time, Document{{"$gte", w.start_ms}, {"$lte", w.end_ms}});
  library::mongo::FindOptions options;
  options.projection = Document{{member + ".uid", 1}, {member + ".openId", 1}, {"_id", 0}};
  gamedao::DistinctValues accounts, players;
  Status st = gamedao::Scan(source.log, filter, options, [&](const Document& doc) {
    const auto* embedded = doc.Find(member);
    // A record whose member is not one embedded document names no player.
    if (embedded == nullptr || embedded->GetDocument() == nullptr) return Ok();
    players.Add(embedded->GetDocument()->Find("uid"));
    accounts.Add(embedded->GetDocument()->Find("openId"));
    return Ok();
  });
  if (!st.ok()) return Result<DayTally>::Fail(st.error());
  return DayTally{accounts.size(), players.size()};
}

}  // namespace

Result<HourDays> HourRange(std::string_view search_data, const ptime::Date& today) {
  auto range = SearchRange(search_data);
  if (!range) return Result<HourDays>::Fail(range.error());
  const DayRange r = range->value_or(DayRange{ptime::AddDays(today, 1 - kDefaultDays), today});
  auto walk = WalkDays(r.first, r.last);
  if (!walk) return Result<HourDays>::Fail(walk.error());
  return HourDays{ptime::FormatDate(r.first), ptime::FormatDate(r.last), std::move(*walk)};
}

Result<Value> HourRows(const HourlySource& source, const HourDays& days,
                       std::string_view server_id) {
  std::map<std::string, DayTally> tallies;
  for (const ptime::Date& day : days.walk) {
    auto tally = CountDay(source, day, server_id);
    if (!tally) return Result<Value>::Fail(tally.error());
    tallies[ptime::FormatDate(day)] = *tally;
  }

  // Sorted by day and hour, so that each day is one row whatever the store's order.
  const auto hourly = server_id.empty() ? source.hourly : source.hourly.ServerCollection(server_id);
  library::mongo::FindOptions options;
  options.sort = Document{{"creatday", 1}, {"hour", 1}};
  const Document filter{{"creatday", Document{{"$gte", days.first}, {"$lte", days.last}}}};
  Value rows = Value::array();
  Value row = Value::object();
  const auto close = [&] {
    const auto it =
        row.contains("creatday") ? tallies.find(row["creatday"].get<std::string>()) : tallies.end();
    row["accountcount"] = it == tallies.end() ? 0 : it->second.accounts;
    row["count"] = it == tallies.end() ? 0 : it->second.players;
    rows.insert(rows.begin(), platform::json::SortedKeys(row));  // the newest day first
    row = Value::object();
  };
  Status st = gamedao::Scan(hourly, filter, options, [&](const Document& doc) {
    auto figure = library::mongo::util::FromDocument<library::mongo::gameinfo::LogHour>(doc);
    if (!figure) {
      platform::log::Stderr(figure.error());
      return Ok();
    }
    if (row.contains("creatday") && row["creatday"] != figure->CreatDay) close();
    row["creatday"] = figure->CreatDay;
    row["hour" + std::to_string(figure->Hour)] = figure->NewUser;
    return Ok();
  });
  if (!st.ok()) return Result<Value>::Fail(st.error());
  close();
  return rows;
}

}  // namespace opsdesk::app::service::game
