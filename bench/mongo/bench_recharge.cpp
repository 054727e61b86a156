// The recharge table of 30 days and the payment flow's first and last page over a large payment
// and registration log, each timed beside the plain projected reads of the same documents (what
// the store must deliver in any case). The table is also timed with the lookups a row made before
// they shared the day's registrants (six reads a row), for the before-and-after.
//
//   bench_recharge [orders (1000000)] [registrations (1000000)] [rounds (3)]
//
// The logs span 100 days (one login per registration); the table reads the last 30 of them. Uses
// the test MongoDB server of var/services.env and a database of its own, dropped at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/context/context.h"
#include "app/service/game/recharge_flow.h"
#include "app/service/game/recharge_stats.h"
#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gamedao/recharge.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"
#include "task/bench_support.h"

namespace {

using opsdesk::library::mongo::Mgo;
using opsdesk::platform::mongo::Array;
using opsdesk::platform::mongo::Document;
using opsdesk::platform::mongo::FindOptions;
namespace svc = opsdesk::app::service::game;
namespace gamedao = opsdesk::library::mongo::gamedao;
namespace ptime = opsdesk::platform::time;
using opsdesk::bench::Best;
using opsdesk::bench::PlainScan;
using opsdesk::bench::Seconds;

// The logs span kDays days from 2024-01-01; the recharge table and its plain reads cover only the
// last kShown of them (days 70 to 99), and each payment page holds kPage orders.
constexpr int kBatch = 5000;
constexpr int kDays = 100;
constexpr int kShown = 30;
constexpr int kPage = 20;

// Exits the whole process with status 1, so a failed step ends the run before the database is
// dropped at the end.
void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// One insert command per batch, so one round trip for up to kBatch documents.
void Insert(const Mgo& m, Array docs) {
  auto r = m.RunCommand(Document{{"insert", m.collection()}, {"documents", std::move(docs)}});
  if (!r.ok()) Fail("insert: " + r.error());
}

void Index(const Mgo& m, const char* name, Document key) {
  auto r =
      m.RunCommand(Document{{"createIndexes", m.collection()},
                            {"indexes", Array{Document{{"key", std::move(key)}, {"name", name}}}}});
  if (!r.ok()) Fail("index: " + r.error());
}

// The local calendar date of an instant; it depends on the TZ set at the start of main, as do the
// day windows.
std::string Day(int64_t day_ms) { return ptime::FormatDate(ptime::LocalDate(day_ms)); }

}  // namespace

int main(int argc, char** argv) {
  const int64_t n_orders = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int64_t n_regs = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  opsdesk::platform::log::Capture quiet;  // the printed rows are not part of the figures
  auto pool = opsdesk::testing::TestMongoPool();
  const std::string db = "bench_recharge_" + std::to_string(getpid());
  // core and login both name the run's own database and prefix starts with its name, so the drop
  // at the end needs only that one name.
  auto config = opsdesk::platform::config::Parse("[db]\ncore = \"" + db + "\"\nlogin = \"" + db +
                                                 "\"\nprefix = \"" + db + "_\"\n");
  if (!config.ok()) Fail(config.error());
  auto ctx = opsdesk::app::MakeContext(*config, pool);
  // References into ctx, which must outlive them; ModeLogin is used as the context names it.
  const Mgo& reg = ctx->game.ModelRegister;
  const Mgo& login = ctx->game.ModeLogin;
  const Mgo& pay = ctx->game.ModelPay;

  // Local midnight of 2024-01-01 in Asia/Shanghai; every registration, login and order time below
  // is an offset from it.
  const int64_t first_day = ptime::LocalDayWindow(*ptime::ParseDate("2024-01-01")).start_ms;
  const int64_t day_ms = 86400000;
  // With the defaults, 1000000 / 100 = 10000 registrations and 10000 orders a day; fewer than 100
  // gives one a day, and the later days stay empty.
  const int64_t regs_a_day = std::max<int64_t>(1, n_regs / kDays);
  const int64_t orders_a_day = std::max<int64_t>(1, n_orders / kDays);

  const double load = Seconds([&] {
    // Registrations and one login each, spread over the day; player ids count up.
    for (int64_t i = 0; i < n_regs; i += kBatch) {
      Array regs, logins;
      for (int64_t j = i; j < std::min(n_regs, i + kBatch); ++j) {
        // Day j / regs_a_day, then k * 997 ms into it: with 10000 a day, j = 10003 falls on day 1
        // at 2991 ms, and k below 10000 keeps every time within the day.
        const int64_t at = first_day + (j / regs_a_day) * day_ms + (j % regs_a_day) * 997 % day_ms;
        // Registrant index j maps to uid 100000 + j, which the orders use to point back at their
        // registrant.
        const int32_t uid = static_cast<int32_t>(100000 + j);
        const std::string account = "acc" + std::to_string(j);
        const std::string server = std::to_string(1 + j % 4);
        regs.push_back(Document{
            {"register",
             Document{
                 {"uid", uid}, {"openId", account}, {"serverId", server}, {"registerTime", at}}}});
        // The login is one minute after its registration, so it falls on the same day except in
        // the day's last minute.
        logins.push_back(Document{{"loginTime", Document{{"uid", uid},
                                                         {"openId", account},
                                                         {"serverId", server},
                                                         {"loginTime", at + 60000}}}});
      }
      Insert(reg, std::move(regs));
      Insert(login, std::move(logins));
    }
    // Orders: half by the day's own registrants, half by older players.
    for (int64_t i = 0; i < n_orders; i += kBatch) {
      Array docs;
      for (int64_t j = i; j < std::min(n_orders, i + kBatch); ++j) {
        const int64_t day = j / orders_a_day;
        const int64_t at = first_day + day * day_ms + (j % orders_a_day) * 1009 % day_ms;
        const int64_t k = j % regs_a_day;
        // Even j (and all of day 0) pays as registrant k of its own day; odd j pays as registrant
        // k of day 0. With 10000 a day, j = 10002 gives registrant 10002, while j = 10001 gives
        // registrant 1.
        const int64_t registrant = (j % 2 == 0 || day == 0) ? day * regs_a_day + k : k;
        opsdesk::library::mongo::gameinfo::Pay p;
        p.Id = opsdesk::platform::mongo::ObjectId::Generate();
        p.Uid = static_cast<int32_t>(100000 + registrant);
        // Matches the registrant's server, 1 + j % 4, chosen when it registered.
        p.Region = static_cast<int32_t>(1 + registrant % 4);
        p.Billno = "b" + std::to_string(j);
        p.Money = static_cast<int32_t>(100 + j % 9900);
        // creattime is a formatted date-time string, so the plain pay reads bound it by the
        // strings day + " 00:00:00" and day + " 23:59:59".
        p.Creattime = ptime::FormatDateTime(at / 1000);
        p.Status = 1;
        p.Handlestatus = 1;
        p.PayItem = "p" + std::to_string(j % 8);
        docs.push_back(opsdesk::library::mongo::util::ToDocument(p));
      }
      Insert(pay, std::move(docs));
    }
    // The indexes a game keeps on these logs.
    Index(reg, "registerTime", Document{{"register.registerTime", 1}});
    Index(login, "loginTime", Document{{"loginTime.loginTime", 1}});
    Index(pay, "creattime", Document{{"creattime", 1}});
    // The nightly figures of the last 30 days.
    Array figures;
    // Stored figures exist only for the kShown days the table shows.
    for (int d = kDays - kShown; d < kDays; ++d) {
      opsdesk::library::mongo::gameinfo::StatisticalRecharge s;
      s.Id = opsdesk::platform::mongo::ObjectId::Generate();
      s.CreatDay = Day(first_day + d * day_ms);
      s.NewRechargeNum = 10;
      s.NewRechargeAmount = 123456;
      s.RechargeNum = 20;
      s.RechargeAmount = 234567;
      figures.push_back(opsdesk::library::mongo::util::ToDocument(s));
    }
    Insert(ctx->game.ModelStatisticalRecharge, std::move(figures));
  });
  std::printf("loaded %lld orders, %lld registrations and as many logins in %.1f s\n",
              static_cast<long long>(n_orders), static_cast<long long>(n_regs), load);

  // ---- the recharge table, 30 days ----
  std::vector<std::string> days;
  // The same kShown day strings as the stored figures.
  for (int d = kDays - kShown; d < kDays; ++d) days.push_back(Day(first_day + d * day_ms));
  // Per day, the three projected reads the table cannot avoid: that day's registrations, its
  // logins and its paid, handled orders.
  const double plain = Best(rounds, [&] {
    for (const auto& day : days) {
      const auto w = ptime::LocalDayWindow(*ptime::ParseDate(day));
      PlainScan(
          reg,
          Document{{"register.registerTime", Document{{"$gte", w.start_ms}, {"$lte", w.end_ms}}}},
          Document{{"register", 1}, {"_id", 0}});
      PlainScan(
          login,
          Document{{"loginTime.loginTime", Document{{"$gte", w.start_ms}, {"$lte", w.end_ms}}}},
          Document{{"loginTime", 1}, {"_id", 0}});
      PlainScan(pay,
                Document{{"creattime",
                          Document{{"$gte", day + " 00:00:00"}, {"$lte", day + " 23:59:59"}}},
                         {"status", 1},
                         {"handlestatus", 1}},
                Document{{"uid", 1}, {"money", 1}, {"_id", 0}});
    }
  });
  size_t shown = 0;
  // One page of kShown rows; shown decides the exit status.
  const double table = Best(rounds, [&] {
    svc::RechargeQuery q;
    q.page = 1;
    q.rows = kShown;
    auto page = svc::RechargeStatistics(*ctx, q);
    if (!page) Fail("recharge table: " + page.error());
    shown = (*page)["rows"].size();
  });
  // The row's lookups as they were: accounts by aggregation, registrants twice, logins twice.
  const double before = Best(rounds, [&] {
    // Per day: the account aggregation, the old-user lookup, the new players, a full-document
    // login scan and the new players' cumulative recharge; after the loop, the registration times
    // and the daily actives are each read once.
    for (const auto& day : days) {
      const auto w = ptime::LocalDayWindow(*ptime::ParseDate(day));
      if (!gamedao::GetOneDayRegisterAccount(reg, day, "").ok() ||
          !gamedao::GetOldUserLoginNum(reg, reg.database(), day).ok())
        Fail("lookups");
      // The day's new players feed the cumulative recharge lookup below.
      auto fresh = gamedao::FindNew(reg, w.start_ms, w.end_ms);
      if (!fresh.ok()) Fail("new players");
      PlainScan(
          login,
          Document{{"loginTime.loginTime", Document{{"$gte", w.start_ms}, {"$lte", w.end_ms}}}},
          Document{});
      if (!gamedao::GetTodayNewCumulativeRecharge(pay, *fresh, day, "").ok()) Fail("orders");
    }
    if (!gamedao::FindRegTime(reg).ok() || !gamedao::FindDau(login).ok()) Fail("day lists");
  });
  std::printf(
      "recharge table, row lookups as they were (six reads a row) %.3f s: %.2f of the "
      "table now\n",
      before, before / table);
  std::printf(
      "recharge table, %zu days: plain reads %.3f s, GetRechargeStatisticsList %.3f s: ratio "
      "%.2f\n",
      shown, plain, table, table / plain);

  // ---- the payment flow ----
  const int64_t last = (n_orders + kPage - 1) / kPage;
  // The first and last pages: last rounds up, so 1000000 orders give page 50000, and 1000010 give
  // page 50001 with 10 rows.
  for (int64_t page : {int64_t{1}, last}) {
    int64_t total = 0;
    size_t rows = 0;
    // A count of all orders plus the page itself, newest _id first; on the last page the skip is
    // (last - 1) * 20, which is 999980 orders at the defaults.
    const double plain_page = Best(rounds, [&] {
      auto count = pay.GetListCount(Document{});
      if (!count.ok()) Fail("count: " + count.error());
      FindOptions o;
      o.sort = Document{{"_id", -1}};
      o.skip = (page - 1) * kPage;
      o.limit = kPage;
      auto c = pay.Find(Document{}, o);
      Document d;
      // The empty body only drains the cursor, so that every document of the page is read.
      while (c.Next(d)) {
      }
      if (!c.error().empty()) Fail("page: " + c.error());
    });
    const double flow = Best(rounds, [&] {
      // An empty PayFilter, so that its total and rows can be set beside the unfiltered count and
      // find.
      auto answer = svc::RechargeFlow(*ctx, svc::PayFilter{}, page, kPage);
      if (!answer) Fail("payment flow: " + answer.error());
      total = (*answer)["total"].get<int64_t>();
      rows = (*answer)["rows"].size();
    });
    std::printf(
        "payment flow, page %lld: count + plain find %.3f s, RechargeFlow %.3f s (%zu rows of "
        "%lld): "
        "ratio %.2f\n",
        static_cast<long long>(page), plain_page, flow, rows, static_cast<long long>(total),
        flow / plain_page);
  }

  auto st = pool->DropDatabase(db);
  if (!st.ok()) std::fprintf(stderr, "drop %s: %s\n", db.c_str(), st.error().c_str());
  // Succeeds only when the table returned all kShown rows; the payment flow's totals are printed
  // but not checked.
  return shown == static_cast<size_t>(kShown) ? 0 : 1;
}
