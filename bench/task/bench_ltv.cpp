// One nightly StatisticalLTV run in steady state, timed beside the plain projected scans that the
// run needs: the registrations since startday, the stored (creatday, day) pairs, and yesterday's
// paid orders. The scans are what the server must deliver in any case, so the ratio shows what
// the run adds to them (adding up in memory, the new pairs' inserts).
//
//   bench_task_ltv [days (90)] [registrations a day (10000)] [orders a day (20000)] [rounds (1)]
//
// Every pair up to the day before yesterday is stored beforehand, as earlier nights left them; the
// run computes one pair per registration day. Runs on a FerretDB of its own (the test server's
// binary, data in a temporary directory, removed at the end), so that other users of the shared
// test server weigh on neither side of the ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/context/context.h"
#include "bench_support.h"
#include "library/mongo/mgo.h"
#include "library/task/ltv.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"
#include "support/private_ferret.h"

namespace {

using namespace opsdesk::library::mongo;  // NOLINT
using namespace opsdesk::bench;           // NOLINT
namespace ptime = opsdesk::platform::time;

constexpr int kServers = 10;

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while the load runs
  const int64_t days = argc > 1 ? std::atoll(argv[1]) : 90;
  const int64_t regs = argc > 2 ? std::atoll(argv[2]) : 10000;
  const int64_t orders = argc > 3 ? std::atoll(argv[3]) : 20000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 1;
  if (days < 2 || regs < 1 || orders < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [days>=2] [registrations] [orders] [rounds]\n", argv[0]);
    return 2;
  }
  opsdesk::testing::PrivateFerret ferret;
  ferret.Start();
  auto made_pool = opsdesk::platform::mongo::Pool::Create(
      "mongodb://127.0.0.1:" + std::to_string(ferret.port()) + "/");
  if (!made_pool.ok()) {
    std::fprintf(stderr, "no connection to the private server: %s\n", made_pool.error().c_str());
    return 1;
  }
  auto pool = *made_pool;
  const std::string db = "bench_ltv_" + std::to_string(getpid());
  const ptime::Date first = *ptime::ParseDate("2024-01-01");
  const ptime::Date yesterday = ptime::AddDays(first, days - 1);
  const auto window = [&](int64_t d) { return ptime::LocalDayWindow(ptime::AddDays(first, d)); };
  const auto day_text = [&](int64_t d) { return ptime::FormatDate(ptime::AddDays(first, d)); };

  std::printf("loading %s ...\n", db.c_str());
  const double load = Seconds([&] {
    Load(*pool, db, "logRegister", days * regs, [&](int64_t i) {
      const int64_t d = i / regs, j = i % regs;
      return Document{
          {"register", Document{{"uid", Value::Int(i)},
                                {"openId", "acc" + std::to_string(i)},
                                {"serverId", std::to_string(j % kServers + 1)},
                                {"registerTime", window(d).start_ms + j * 8000 % 86000000}}}};
    });
    Load(*pool, db, "pay", days * orders, [&](int64_t i) {
      const int64_t e = i / orders, j = i % orders;
      const int64_t uid = SomePlayer(e, j + 7, regs);
      char time[16];
      std::snprintf(time, sizeof time, " %02d:%02d:%02d", static_cast<int>(j % 24),
                    static_cast<int>(j % 60), static_cast<int>(j * 7 % 60));
      return Document{{"uid", static_cast<int32_t>(uid)},
                      {"region", static_cast<int32_t>(uid % regs % kServers + 1)},
                      {"status", 1},
                      {"handlestatus", j % 10 == 0 ? 0 : 1},
                      {"money", static_cast<int32_t>(100 + j % 50 * 100)},
                      {"creattime", day_text(e) + time}};
    });
    // The pairs of every earlier night: (D, k) with D + k before yesterday.
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (int64_t d = 0; d + 1 < days; ++d)
      for (int64_t k = 0; d + k + 1 < days; ++k) pairs.emplace_back(d, k);
    Load(*pool, db, "ltv", static_cast<int64_t>(pairs.size()), [&](int64_t i) {
      return Document{{"creatday", day_text(pairs[i].first)},
                      {"newuser", Value::Int(regs)},
                      {"day", Value::Int(pairs[i].second)},
                      {"dayamount", int64_t{600}},
                      {"logTime", int64_t{1704067200000}}};
    });
  });
  std::printf("loaded %lld days: %lld registrations, %lld orders a day in %.1f s\n",
              static_cast<long long>(days), static_cast<long long>(regs),
              static_cast<long long>(orders), load);

  auto config = opsdesk::platform::config::Parse("startday = \"2024-01-01\"\n[db]\ncore = \"" + db +
                                                 "\"\nlogin = \"" + db + "\"\n");
  auto ctx = opsdesk::app::MakeContext(*config, pool);
  const ptime::ManualClock clock(
      *ptime::ParseDateTime(ptime::FormatDate(ptime::AddDays(yesterday, 1)) + " 01:00:00") * 1000);
  const Mgo reg(db, "logRegister", pool), pay(db, "pay", pool), ltv(db, "ltv", pool);
  // The new night's pairs, removed after each round so that every round does the same work.
  Array written;
  for (int64_t d = 0; d < days; ++d)
    written.push_back(Document{{"creatday", day_text(d)}, {"day", Value::Int(days - 1 - d)}});
  const Document new_pairs{{"$or", written}};

  double scans = 1e300, run = 1e300;
  int64_t scanned = 0;
  for (int r = 0; r < rounds; ++r) {
    scans = std::min(
        scans, Seconds([&] {
          const auto w = window(days - 1);
          scanned = PlainScan(
              reg, Document{{"register.registerTime", Range(window(0).start_ms, w.end_ms)}},
              Document{{"register.uid", 1}, {"register.registerTime", 1}, {"_id", 0}});
          scanned += PlainScan(ltv, Document{}, Document{{"creatday", 1}, {"day", 1}, {"_id", 0}});
          const std::string y = day_text(days - 1);
          scanned += PlainScan(pay,
                               Document{{"creattime", Range(y + " 00:00:00", y + " 23:59:59")},
                                        {"status", 1},
                                        {"handlestatus", 1}},
                               Document{{"uid", 1}, {"money", 1}, {"_id", 0}});
        }));
    opsdesk::Status st = opsdesk::Ok();
    run = std::min(run, Seconds([&] {
                     opsdesk::platform::log::Capture quiet;  // "StatisticalLTV end"
                     st = opsdesk::library::task::StatisticalLTV(*ctx, clock);
                   }));
    if (!st.ok()) {
      std::fprintf(stderr, "StatisticalLTV failed: %s\n", st.error().c_str());
      return 1;
    }
    auto made = ltv.CountDocuments(new_pairs);
    if (!made.ok() || made.value_or(0) != days) {
      std::fprintf(stderr, "the run wrote %lld new pairs, expected %lld\n",
                   static_cast<long long>(made.value_or(0)), static_cast<long long>(days));
      return 1;
    }
    (void)ltv.DeleteAll(new_pairs);
  }
  auto dropped = pool->DropDatabase(db);
  if (!dropped.ok()) std::fprintf(stderr, "drop %s: %s\n", db.c_str(), dropped.error().c_str());
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("wall time %.1f s\n", total);
  std::printf("plain scans %.2f s (%lld documents), nightly StatisticalLTV %.2f s: ratio %.2f\n",
              scans, static_cast<long long>(scanned), run, run / scans);
  return 0;
}
