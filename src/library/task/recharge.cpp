/*
 * Computes daily recharge figures from paid orders. For each day of the run it collects the day's
 * registrant uids and scans the day's paid orders, either once over all servers or once per region
 * found among them. It counts payers, amounts and orders both overall and for new registrants. One
 * document per day (and region) is then written, with the stored id looked up first so that reruns
 * of a day update the same document.
 */
#include "library/task/recharge.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gamedao/recharge.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/util/record.h"
#include "library/task/job_context.h"
#include "library/task/pair_walk.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::library::task {

namespace gamedao = mongo::gamedao;
using mongo::Cursor;
using mongo::Document;
using mongo::Mgo;
using mongo::ObjectId;
using mongo::gameinfo::Pay;
using Record = mongo::gameinfo::StatisticalRecharge;

namespace {

// The days a run computes: today, and at the run of 00:00 the day before first.
std::vector<platform::time::Date> DaysOfRun(const platform::time::Clock& clock) {
  const int64_t now = clock.NowMs();
  const platform::time::Date today = platform::time::LocalDate(now);
  const int64_t since_midnight = now - platform::time::LocalDayWindow(today).start_ms;
  // A run in the first minute after local midnight also recomputes yesterday, counting its last
  // orders in full. Example: 00:00:30 gives {yesterday, today}, while 00:01:00 gives {today}.
  if (since_midnight < 60 * 1000) return {platform::time::AddDays(today, -1), today};
  return {today};
}

// The uids of the day's registrations, as integers.
Result<std::unordered_set<int64_t>> Registrants(const JobContext& ctx,
                                                const platform::time::Date& date) {
  const auto w = platform::time::LocalDayWindow(date);
  auto uids = gamedao::FindNew(ctx.game.ModelRegister, w.start_ms, w.end_ms);
  OPSDESK_RETURN_IF_ERROR(uids);
  std::unordered_set<int64_t> out;
  // Registrant uids are held as int64 and matched against each order's int32 Uid.
  for (const auto& v : *uids) out.insert(gamedao::AsInt64(&v));
  return out;
}

// The six figures of one order set.
Status Count(Cursor orders, const std::unordered_set<int64_t>& registrants, Record& r) {
  OPSDESK_RETURN_IF_ERROR(orders);
  // seen holds the payers of this order set, so the two Num figures count distinct players while
  // the amount and count figures add up every order.
  std::unordered_set<int32_t> seen;
  Document doc;
  while (orders.Next(doc)) {
    auto pay = mongo::util::FromDocument<Pay>(doc);
    // An order that does not decode is printed and skipped; it is not a failure.
    if (!pay) {
      platform::log::Stderr(pay.error());
      continue;
    }
    const bool first = seen.insert(pay->Uid).second;
    // Example: registrant 5 paying 100 twice and non-registrant 8 paying 50 gives NewRechargeNum
    // 1, NewRechargeAmount 200, NewRechargeCount 2, RechargeNum 2, RechargeAmount 250,
    // RechargeCount 3.
    if (registrants.count(pay->Uid) != 0) {
      if (first) ++r.NewRechargeNum;
      r.NewRechargeAmount += pay->Money;
      ++r.NewRechargeCount;
    }
    if (first) ++r.RechargeNum;
    r.RechargeAmount += pay->Money;
    ++r.RechargeCount;
  }
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(orders));
  return Ok();
}

// The id of the day's stored document, a new one when there is none. A failed lookup fails: a new
// id would leave the day with two documents.
Result<ObjectId> DayDocument(const Mgo& m, const std::string& day, const std::string& region) {
  // An empty region selects the all-servers document; otherwise the lookup is narrowed to the
  // region.
  auto found = region.empty() ? m.FindOne("creatday", mongo::Value(day))
                              : m.FindOne_ServerId("creatday", mongo::Value(day), region);
  if (mongo::FindFailed(found)) return found.failure();
  // Reusing the stored id lets the insert-or-update overwrite the day's figures on every rerun.
  if (auto stored = mongo::Decode<Record>(found)) return stored->Id;
  return ObjectId::Generate();
}

Status Store(const JobContext& ctx, Record& r, const std::string& region) {
  OPSDESK_ASSIGN_OR_RETURN(r.Id,
                           DayDocument(ctx.game.ModelStatisticalRecharge, r.CreatDay, region));
  (void)gamedao::InsertAndUpdateStatisticalRecharge(ctx.game.ModelStatisticalRecharge, r.Id, r,
                                                    region);
  return Ok();
}

Status AllServers(const JobContext& ctx, const platform::time::Date& date) {
  const std::string day = platform::time::FormatDate(date);
  auto registrants = Registrants(ctx, date);
  OPSDESK_RETURN_IF_ERROR(registrants);
  Record r;
  r.CreatDay = day;
  if (Status st =
          Count(gamedao::GetPayInfoTask(ctx.game.ModelPay, PaidOrders(day)), *registrants, r);
      !st)
    return st;
  return Store(ctx, r, "");
}

Status EachRegion(const JobContext& ctx, const platform::time::Date& date, std::stop_token stop) {
  const std::string day = platform::time::FormatDate(date);
  auto registrants = Registrants(ctx, date);
  OPSDESK_RETURN_IF_ERROR(registrants);
  Cursor rows = gamedao::GetPayServerId(ctx.game.ModelPay, PaidOrders(day));
  OPSDESK_RETURN_IF_ERROR(rows);
  std::vector<int32_t> regions;
  Document doc;
  // The region list is read to its end before any per-region scan starts. Each region goes through
  // AsInt64 and is narrowed to int32 for the filter.
  while (rows.Next(doc)) {
    const mongo::Value region = gamedao::PayServerRegion(doc);
    regions.push_back(static_cast<int32_t>(gamedao::AsInt64(&region)));
  }
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(rows));
  for (int32_t region : regions) {
    // A stop request is checked between regions and ends the run as a failure; regions already
    // stored stay.
    if (stop.stop_requested()) return Status::Fail("stopped");
    Document filter = PaidOrders(day);
    filter.Append("region", mongo::Value(region));
    Record r;
    r.CreatDay = day;
    if (Status st = Count(gamedao::GetPayInfoTask(ctx.game.ModelPay, filter), *registrants, r); !st)
      return st;
    if (Status st = Store(ctx, r, std::to_string(region)); !st) return st;
  }
  return Ok();
}

}  // namespace

Status StatisticalRecharge(const JobContext& ctx, const platform::time::Clock& clock,
                           std::stop_token) {
  // Yesterday, when present, is computed before today. The first failing day ends the run without
  // its end line.
  for (const auto& date : DaysOfRun(clock)) {
    if (Status st = AllServers(ctx, date); !st) return st;
  }
  platform::log::PrintLine("StatisticalRecharge end");
  return Ok();
}

Status StatisticalRecharge_Server(const JobContext& ctx, const platform::time::Clock& clock,
                                  std::stop_token stop) {
  for (const auto& date : DaysOfRun(clock)) {
    if (Status st = EachRegion(ctx, date, stop); !st) return st;
  }
  platform::log::PrintLine("StatisticalRecharge_Server end");
  return Ok();
}

}  // namespace opsdesk::library::task
