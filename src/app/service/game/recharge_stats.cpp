/*
 * Builds the daily recharge table from one page of the stored daily figures. Each decoded day goes
 * through Row, which runs the registration, login and new-player recharge lookups and derives
 * rates and averages from them. A lookup failure is thrown as Failed out of the ReverseRows
 * callback and caught in RechargeStatistics, which returns it as the whole answer. For all
 * servers, the per-day registration and login counts are loaded once into DayLists before any row
 * is built.
 */
#include "app/service/game/recharge_stats.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/service/shared/amount.h"
#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gamedao/recharge.h"
#include "library/mongo/gameinfo/records.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
using library::mongo::Mgo;
using library::mongo::gameinfo::StatisticalRecharge;
using platform::json::Value;
using platform::mongo::Document;

// to_chars in fixed form without a precision gives the shortest round-trip decimal. 512 bytes hold
// even the largest finite double, which has about 309 integer digits. For example, 0/0 gives
// "NaN".
std::string RateText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[512];
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, r.ptr);
}

namespace {

// A failed lookup ends the whole answer: a row of zeros (and the "+Inf" they cause) would show a
// store outage as figures.
struct Failed {
  Error failure;
};

template <class T>
T Need(Result<T> r) {
  if (!r) throw Failed{r.failure()};
  return std::move(*r);
}

// A day without a text "date" is keyed under the empty text. emplace keeps the first count when a
// day repeats.
std::unordered_map<std::string, int64_t> ByDay(const std::vector<Document>& days) {
  std::unordered_map<std::string, int64_t> out;
  for (const auto& d : days) {
    const auto* date = d.Find("date");
    const std::string* text = date ? date->GetString() : nullptr;
    out.emplace(text ? *text : std::string(), gamedao::AsInt64(d.Find("count")));
  }
  return out;
}

int64_t Lookup(const std::unordered_map<std::string, int64_t>& days, const std::string& day) {
  auto it = days.find(day);
  // A day with no entry counts as 0.
  return it == days.end() ? 0 : it->second;
}

struct DayLists {
  std::unordered_map<std::string, int64_t> registered, logged_in;  // all servers, UTC+8 days
};

Value Row(const Context& ctx, const StatisticalRecharge& s, const std::string& server,
          const DayLists* lists) {
  const std::string& day = s.CreatDay;
  const auto date = platform::time::ParseDate(day);
  // A stored day that does not parse fails the whole answer.
  if (!date) throw Failed{Error{"not a day: " + day}};
  const platform::time::Window w = platform::time::LocalDayWindow(*date);
  const bool one = !server.empty();

  const int64_t r_hour =
      one ? Need(gamedao::GetOneDayRegisterByServer(ctx.game.ModelHour, day, server)) : 0;
  // The day's registrants are read once and serve the new accounts, the old players (a hash set
  // over the day's logins, read once too) and the new players' orders.
  const std::string* on = one ? &server : nullptr;
  const gamedao::DayRegistrants regs =
      Need(gamedao::GetDayRegistrants(ctx.game.ModelRegister, w.start_ms, w.end_ms, on));
  // The day's registrant ids are built once. The login lookup uses them to count old players, and
  // the recharge lookup uses them for the new players' orders.
  const gamedao::IdList registered(gamedao::ToIds(regs.uids));
  const gamedao::DayLogins l =
      Need(gamedao::GetDayLogins(ctx.game.ModeLogin, w.start_ms, w.end_ms, on, registered));
  const int64_t r_acc = regs.accounts;
  const int64_t old_players = l.old_players;
  const gamedao::CumulativeRecharge t = Need(
      gamedao::GetTodayNewCumulativeRecharge(ctx.game.ModelPay, registered.ids(), day, server));

  const double a_new = shared::CentsToUnits(s.NewRechargeAmount);
  const double a_all = shared::CentsToUnits(s.RechargeAmount);
  const double n_new = static_cast<double>(s.NewRechargeNum);
  const double n_all = static_cast<double>(s.RechargeNum);
  // For one server, new players are the hour-table registrations and logins are login uids. For
  // all servers, they are registrant accounts and login accounts.
  const double new_base = static_cast<double>(one ? r_hour : r_acc);
  const double login_base = static_cast<double>(one ? l.uids : l.accounts);
  const double old = static_cast<double>(old_players);

  Value r = Value::object();
  r["creatday"] = day;
  r["newrechargenum"] = s.NewRechargeNum;
  r["newrechargeamount"] = a_new;
  r["newrechargecount"] = s.NewRechargeCount;
  r["rechargenum"] = s.RechargeNum;
  r["rechargeamount"] = a_all;
  r["rechargecount"] = s.RechargeCount;
  // Old figures are the totals minus the new ones.
  r["oldrechargenum"] = s.RechargeNum - s.NewRechargeNum;
  r["oldrechargeamount"] = a_all - a_new;
  r["regnum"] = r_acc;
  r["count"] = l.uids;
  // lists is read only for all servers, the only case in which the caller passes it.
  r["newrole"] = one ? r_hour : Lookup(lists->registered, day);
  r["pDayu"] = one ? l.uids : Lookup(lists->logged_in, day);
  // With 3 new payers and a base of 60, this is 3/60*100 = 5, printed "5". A zero base gives
  // "+Inf", or "NaN" when there are also no payers.
  r["newrate"] = RateText(n_new / new_base * 100);
  r["loginrate"] = RateText(n_all / login_base * 100);
  r["arppu"] = RateText(a_all / n_all);
  r["oldrate"] = RateText((n_all - n_new) / old * 100);
  r["newarpu"] = RateText(a_new / new_base);
  r["oldarpu"] = RateText((a_all - a_new) / old);
  r["activearpu"] = RateText(a_all / login_base);
  r["todaynewcumulativerechargenum"] = t.num;
  // The amount is made a double before it is converted to units.
  r["todaynewcumulativerechargeamount"] = shared::CentsToUnits(static_cast<double>(t.amount));
  r["todaynewcumulativerechargecount"] = t.count;
  return r;
}

}  // namespace

Result<Value> RechargeStatistics(const Context& ctx, const RechargeQuery& q) {
  Document filter;
  if (q.has_range) filter.Append("creatday", Document{{"$gte", q.from}, {"$lte", q.to}});
  const Mgo& figures = ctx.game.ModelStatisticalRecharge;
  // The page gets total 0 here, unlike the payment flow.
  const library::mongo::util::Page paging{q.rows, q.page, 0};
  const bool one = !q.server.empty();
  OPSDESK_ASSIGN_OR_RETURN(const int64_t total, one ? figures.GetListCountByServer(filter, q.server)
                                                    : figures.GetListCount(filter));
  library::mongo::Cursor page =
      one ? gamedao::GetDataByServerTimeDesc(figures, filter, paging, q.server)
          : gamedao::GetDataByTimeDesc(figures, filter, paging);
  // The try covers the list loading and every row, so any lookup failure becomes the returned
  // error.
  try {
    DayLists lists;
    if (!one) {
      lists.registered = ByDay(Need(gamedao::FindRegTime(ctx.game.ModelRegister)));
      lists.logged_in = ByDay(Need(gamedao::FindDau(ctx.game.ModeLogin)));
    }
    auto rows = shared::ReverseRows(page, [&](const Document& doc) -> std::optional<Value> {
      auto s = shared::DecodeRecord<StatisticalRecharge>(doc);
      // A document that does not decode gives no row.
      if (!s) return std::nullopt;
      return Row(ctx, *s, q.server, one ? nullptr : &lists);
    });
    if (!rows) return rows;
    return shared::ListPage(std::move(*rows), total, q.page);
  } catch (const Failed& f) {
    // The answer is the first failed lookup; no partial page is returned.
    return f.failure;
  }
}

}  // namespace opsdesk::app::service::game
