#include "app/service/game/hour.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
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

// The log filter of a time range (both ends included), on one server when one is given.
Document LogFilter(const HourlySource& source, std::string_view server_id, int64_t from_ms,
                   int64_t to_ms) {
  const std::string member = source.member;
  Document filter;
  if (!server_id.empty()) filter.Append(member + ".serverId", server_id);
  filter.Append(member + "." + source.time, Document{{"$gte", from_ms}, {"$lte", to_ms}});
  return filter;
}

// The distinct accounts and players of one log document's embedded record; a record whose member
// is not one embedded document names no player.
void Tally(const HourlySource& source, const Document& doc, gamedao::DistinctValues& accounts,
           gamedao::DistinctValues& players) {
  const auto* embedded = doc.Find(source.member);
  if (embedded == nullptr || embedded->GetDocument() == nullptr) return;
  players.Add(embedded->GetDocument()->Find("uid"));
  accounts.Add(embedded->GetDocument()->Find("openId"));
}

// The distinct accounts and players of one day's log, streamed: only the day's distinct ids are
// held, never its documents.
Result<DayTally> CountDay(const HourlySource& source, const ptime::Window& w,
                          std::string_view server_id) {
  const std::string member = source.member;
  library::mongo::FindOptions options;
  options.projection = Document{{member + ".uid", 1}, {member + ".openId", 1}, {"_id", 0}};
  gamedao::DistinctValues accounts, players;
  Status st = gamedao::Scan(source.log, LogFilter(source, server_id, w.start_ms, w.end_ms), options,
                            [&](const Document& doc) {
                              Tally(source, doc, accounts, players);
                              return Ok();
                            });
  OPSDESK_RETURN_IF_ERROR(st);
  return DayTally{accounts.size(), players.size()};
}

// Where a record's time puts it among the walked days (consecutive, so their windows follow each
// other without a gap between whole milliseconds).
// kNoDay: between two windows (a fraction of a millisecond), or NaN; kUnplaced: not one number,
// so only the store's own filter can say.
constexpr std::ptrdiff_t kNoDay = -1;
constexpr std::ptrdiff_t kUnplaced = -2;
std::ptrdiff_t DayOf(const std::vector<ptime::Window>& windows, const library::mongo::Value* time) {
  if (time == nullptr || !time->IsNumber()) return kUnplaced;
  if (auto whole = time->ToInt64()) {
    auto it = std::upper_bound(windows.begin(), windows.end(), *whole,
                               [](int64_t t, const ptime::Window& w) { return t < w.start_ms; });
    if (it == windows.begin() || *whole > std::prev(it)->end_ms) return kNoDay;
    return std::prev(it) - windows.begin();
  }
  const double t = *time->ToDouble();
  auto it = std::upper_bound(
      windows.begin(), windows.end(), t,
      [](double v, const ptime::Window& w) { return v < static_cast<double>(w.start_ms); });
  if (it == windows.begin() || !(t <= static_cast<double>(std::prev(it)->end_ms))) return kNoDay;
  return std::prev(it) - windows.begin();
}

// The tallies of every walked day, oldest first, from one find over the whole range. The log is
// written as the game runs, so the store gives it back day after day: only the distinct ids of the
// day being read are held, and that day is closed when a record of a later day comes. A record of
// a day already passed (the store gave it out of time order), or one whose time is not a plain
// number, leaves its days to a find of their own afterwards, so the counts are those of one find
// per day whatever the order.
Result<std::vector<DayTally>> CountDays(const HourlySource& source,
                                        const std::vector<ptime::Date>& walk,
                                        std::string_view server_id) {
  if (walk.empty()) return std::vector<DayTally>{};
  std::vector<ptime::Window> windows;
  windows.reserve(walk.size());
  for (const ptime::Date& day : walk) windows.push_back(ptime::LocalDayWindow(day));
  std::vector<DayTally> tallies(walk.size());
  std::vector<bool> again(walk.size(), false);
  bool all_again = false;

  const std::string member = source.member;
  library::mongo::FindOptions options;
  options.projection = Document{
      {member + ".uid", 1}, {member + ".openId", 1}, {member + "." + source.time, 1}, {"_id", 0}};
  std::ptrdiff_t open = kNoDay;
  gamedao::DistinctValues accounts, players;
  const auto close = [&] {
    if (open < 0) return;
    tallies[open] = DayTally{accounts.size(), players.size()};
    accounts = {};
    players = {};
  };
  Status st = gamedao::Scan(
      source.log, LogFilter(source, server_id, windows.front().start_ms, windows.back().end_ms),
      options, [&](const Document& doc) {
        const auto* embedded = doc.Find(member);
        if (embedded == nullptr || embedded->GetDocument() == nullptr) return Ok();
        const std::ptrdiff_t day = DayOf(windows, embedded->GetDocument()->Find(source.time));
        if (day == kUnplaced) {
          all_again = true;
        } else if (day == kNoDay) {
          // Matched by none of the days' own filters either.
        } else if (day < open) {
          again[day] = true;
        } else {
          if (day > open) {
            close();
            open = day;
          }
          Tally(source, doc, accounts, players);
        }
        return Ok();
      });
  OPSDESK_RETURN_IF_ERROR(st);
  close();
  for (std::size_t i = 0; i < walk.size(); ++i) {
    if (!all_again && !again[i]) continue;
    OPSDESK_ASSIGN_OR_RETURN(tallies[i], CountDay(source, windows[i], server_id));
  }
  return tallies;
}

}  // namespace

Result<HourDays> HourRange(std::string_view search_data, const ptime::Date& today) {
  OPSDESK_ASSIGN_OR_RETURN(const std::optional<DayRange> range, SearchRange(search_data));
  const DayRange r = range.value_or(DayRange{ptime::AddDays(today, 1 - kDefaultDays), today});
  OPSDESK_ASSIGN_OR_RETURN(auto walk, WalkDays(r.first, r.last));
  return HourDays{ptime::FormatDate(r.first), ptime::FormatDate(r.last), std::move(walk)};
}

Result<Value> HourRows(const HourlySource& source, const HourDays& days,
                       std::string_view server_id) {
  OPSDESK_ASSIGN_OR_RETURN(const std::vector<DayTally> counted,
                           CountDays(source, days.walk, server_id));
  std::map<std::string, DayTally> tallies;
  for (std::size_t i = 0; i < days.walk.size(); ++i)
    tallies[ptime::FormatDate(days.walk[i])] = counted[i];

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
  OPSDESK_RETURN_IF_ERROR(st);
  close();
  return rows;
}

}  // namespace opsdesk::app::service::game
