// One nightly Liucun run in steady state, timed beside the plain projected scans that the run
// needs: the registrations since startday, the stored (creatday, day) pairs of both collections,
// and yesterday's logins and paid orders. The scans are what the server must deliver in any case,
// so the ratio shows what the run adds to them (matching in memory, the new pairs' inserts).
//
//   bench_task_liucun [days (90)] [registrations a day (10000)] [logins a day (50000)]
//                     [orders a day (2000)] [rounds (1)]
//
// The registrations are spread over 10 servers. Every pair up to the day before yesterday is
// stored beforehand, as earlier nights left them; the run computes one pair per registration day.
// Uses the test MongoDB server of var/services.env and a database of its own, dropped at the end.
// Loading the full size takes a while on the test server: with OPSDESK_BENCH_DB=<name> the bench
// loads into that database only when it holds no registrations yet, and keeps it afterwards, so
// that a second run measures at once. The test server scans a whole collection for each filtered
// find, so the client waits up to an hour for an answer.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/context/context.h"
#include "bench_support.h"
#include "library/mongo/mgo.h"
#include "library/task/liucun.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"
#include "support/services.h"

namespace {

using namespace opsdesk::library::mongo;  // NOLINT
using namespace opsdesk::bench;           // NOLINT
namespace ptime = opsdesk::platform::time;

constexpr int kServers = 10;

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines at once, also into a file
  const int64_t days = argc > 1 ? std::atoll(argv[1]) : 90;
  const int64_t regs = argc > 2 ? std::atoll(argv[2]) : 10000;
  const int64_t logins = argc > 3 ? std::atoll(argv[3]) : 50000;
  const int64_t orders = argc > 4 ? std::atoll(argv[4]) : 2000;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 1;
  if (days < 2 || regs < 1 || logins < 1 || orders < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [days>=2] [registrations] [logins] [orders] [rounds]\n",
                 argv[0]);
    return 2;
  }
  auto made_pool = opsdesk::platform::mongo::Pool::Create(opsdesk::testing::services().mongo_uri +
                                                          "?socketTimeoutMS=3600000");
  if (!made_pool.ok()) {
    std::fprintf(stderr, "no client: %s\n", made_pool.error().c_str());
    return 1;
  }
  auto pool = made_pool.value();
  const char* kept = std::getenv("OPSDESK_BENCH_DB");
  const std::string db = kept && *kept ? kept : "bench_liucun_" + std::to_string(getpid());
  const ptime::Date first = *ptime::ParseDate("2024-01-01");
  const ptime::Date yesterday = ptime::AddDays(first, days - 1);
  const auto window = [&](int64_t d) { return ptime::LocalDayWindow(ptime::AddDays(first, d)); };
  const auto day_text = [&](int64_t d) { return ptime::FormatDate(ptime::AddDays(first, d)); };

  const bool loaded =
      kept && *kept && Mgo(db, "logRegister", pool).CountDocuments(Document{}).value_or(0) > 0;
  const double load = loaded ? 0 : Seconds([&] {
    Load(*pool, db, "logRegister", days * regs, [&](int64_t i) {
      const int64_t d = i / regs, j = i % regs;
      return Document{
          {"register", Document{{"uid", Value::Int(i)},
                                {"openId", "acc" + std::to_string(i)},
                                {"serverId", std::to_string(j % kServers + 1)},
                                {"registerTime", window(d).start_ms + j * 8000 % 86000000}}}};
    });
    Load(*pool, db, "logLogin", days * logins, [&](int64_t i) {
      const int64_t e = i / logins, j = i % logins;
      const int64_t uid = SomePlayer(e, j, regs);
      return Document{
          {"loginTime", Document{{"uid", Value::Int(uid)},
                                 {"openId", "acc" + std::to_string(uid)},
                                 {"serverId", std::to_string(uid % regs % kServers + 1)},
                                 {"loginTime", window(e).start_ms + j * 1700 % 86000000}}}};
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
                      {"handlestatus", 1},
                      {"money", 600},
                      {"creattime", day_text(e) + time}};
    });
    // The pairs of every earlier night: (D, k) with D + k before yesterday.
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (int64_t d = 0; d + 1 < days; ++d)
      for (int64_t k = 0; d + k + 1 < days; ++k) pairs.emplace_back(d, k);
    for (const char* coll : {"luncun", "payluncun"}) {
      Load(*pool, db, coll, static_cast<int64_t>(pairs.size()), [&](int64_t i) {
        return Document{{"creatday", day_text(pairs[i].first)},
                        {"newuser", Value::Int(regs)},
                        {"day", Value::Int(pairs[i].second)},
                        {"daycount", 1},
                        {"logTime", ""}};
      });
    }
  });
  std::printf("%s %lld days: %lld registrations, %lld logins, %lld orders a day in %.1f s\n",
              loaded ? "kept" : "loaded", static_cast<long long>(days),
              static_cast<long long>(regs), static_cast<long long>(logins),
              static_cast<long long>(orders), load);

  auto config = opsdesk::platform::config::Parse("startday = \"2024-01-01\"\n[db]\ncore = \"" + db +
                                                 "\"\nlogin = \"" + db + "\"\n");
  auto ctx = opsdesk::app::MakeContext(*config, pool);
  const ptime::ManualClock clock(
      *ptime::ParseDateTime(ptime::FormatDate(ptime::AddDays(yesterday, 1)) + " 01:30:00") * 1000);
  const Mgo reg(db, "logRegister", pool), login(db, "logLogin", pool), pay(db, "pay", pool),
      retention(db, "luncun", pool), paying(db, "payluncun", pool);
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
          for (const Mgo* m : {&retention, &paying})
            scanned += PlainScan(*m, Document{}, Document{{"creatday", 1}, {"day", 1}, {"_id", 0}});
          scanned +=
              PlainScan(login, Document{{"loginTime.loginTime", Range(w.start_ms, w.end_ms)}},
                        Document{{"loginTime.uid", 1}, {"_id", 0}});
          const std::string y = day_text(days - 1);
          scanned += PlainScan(pay,
                               Document{{"creattime", Range(y + " 00:00:00", y + " 23:59:59")},
                                        {"status", 1},
                                        {"handlestatus", 1}},
                               Document{{"uid", 1}, {"region", 1}, {"_id", 0}});
        }));
    opsdesk::Status st = opsdesk::Ok();
    run = std::min(run, Seconds([&] {
                     opsdesk::platform::log::Capture quiet;  // "Liucun end"
                     st = opsdesk::library::task::Liucun(*ctx, clock);
                   }));
    if (!st.ok()) {
      std::fprintf(stderr, "Liucun failed: %s\n", st.error().c_str());
      return 1;
    }
    auto made = retention.CountDocuments(new_pairs);
    if (!made.ok() || made.value_or(0) != days) {
      std::fprintf(stderr, "the run wrote %lld new pairs, expected %lld\n",
                   static_cast<long long>(made.value_or(0)), static_cast<long long>(days));
      return 1;
    }
    (void)retention.DeleteAll(new_pairs);
    (void)paying.DeleteAll(new_pairs);
  }
  std::printf("plain scans %.2f s (%lld documents), nightly Liucun %.2f s: ratio %.2f\n", scans,
              static_cast<long long>(scanned), run, run / scans);
  if (!kept || !*kept) {
    auto dropped = pool->DropDatabase(db);
    if (!dropped.ok()) std::fprintf(stderr, "drop %s: %s\n", db.c_str(), dropped.error().c_str());
  }
  return 0;
}
