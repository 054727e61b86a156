/*
 * Builds one row per registration day, giving that day's registration count and the login count
 * for the same day. The two day lists are read from the game collections and joined by their
 * "date" text. The register collection's estimated count is logged before reading, and the
 * finished rows after.
 */
#include "app/service/game/daily.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gamedao/player_stats.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
using platform::json::Value;
using platform::mongo::Document;

namespace {

// A missing or non-string "date" gives the empty day, so all such documents share the key "".
std::string DayOf(const Document& d) {
  const auto* v = d.Find("date");
  const std::string* s = v ? v->GetString() : nullptr;
  return s ? *s : std::string();
}

int64_t CountOf(const Document& d) { return gamedao::AsInt64(d.Find("count")); }

}  // namespace

Result<Value> DailyRows(const Context& ctx) {
  auto [name, estimated] = ctx.game.ModelRegister.CollectionCount();
  platform::log::PrintLine(name + " " + std::to_string(estimated.value_or(0)));

  OPSDESK_ASSIGN_OR_RETURN(const auto registered, gamedao::FindRegTime(ctx.game.ModelRegister));
  OPSDESK_ASSIGN_OR_RETURN(const auto logged_in, gamedao::FindDau(ctx.game.ModeLogin));

  std::unordered_map<std::string, int64_t> logins;
  // emplace keeps the first count when two login documents carry the same day.
  for (const auto& d : logged_in) logins.emplace(DayOf(d), CountOf(d));

  Value rows = Value::array();
  for (const auto& d : registered) {
    const std::string day = DayOf(d);
    auto it = logins.find(day);
    Value row = Value::object();  // keys in sorted order, as the answer writes maps
    // A registration day with no login entry gets 0.
    row["loginCount"] = it == logins.end() ? int64_t{0} : it->second;
    row["regCount"] = CountOf(d);
    row["time"] = day;
    rows.push_back(std::move(row));
  }
  platform::log::PrintLine(platform::json::Write(rows));
  return rows;
}

}  // namespace opsdesk::app::service::game
