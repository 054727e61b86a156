// The HourLogin view over a range of days, timed beside the plain projected scans of the same
// logins through the same client: the per-day finds the view makes (what the server must deliver
// in any case, so the ratio shows what the view adds: the distinct counts and the hourly figures),
// and one find over the whole range. Peak resident memory is read before and after the view: it
// grows by the distinct ids of one day, not by the documents.
//
//   bench_hour_login [days (16)] [logins a day (200000)] [players (100000)] [rounds (1)]
//
// Runs a private MongoDB-wire test server of its own (removed at the end).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/service/game/hour.h"
#include "library/mongo/mgo.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/private_ferret.h"
#include "task/bench_support.h"

namespace {

using namespace opsdesk::bench;  // NOLINT
namespace ptime = opsdesk::platform::time;
namespace svc = opsdesk::app::service::game;

long PeakRssKb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The projection the view reads: the player and the account of each login.
Document Players() { return Document{{"loginTime.uid", 1}, {"loginTime.openId", 1}, {"_id", 0}}; }

Document Between(int64_t from, int64_t to) {
  return Document{{"loginTime.loginTime", Range(from, to)}};
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t days = argc > 1 ? std::atoll(argv[1]) : 16;
  const int64_t per_day = argc > 2 ? std::atoll(argv[2]) : 200000;
  const int64_t players = argc > 3 ? std::atoll(argv[3]) : 100000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 1;
  if (days < 1 || per_day < 1 || players < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [days] [logins a day] [players] [rounds]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  // A store of its own, so that the figures do not depend on what else the shared test server
  // serves at the time.
  opsdesk::testing::PrivateFerret ferret;
  ferret.Start();
  auto created = opsdesk::platform::mongo::Pool::Create(ferret.Uri());
  if (!created.ok()) {
    std::fprintf(stderr, "no store: %s\n", created.error().c_str());
    return 1;
  }
  auto pool = created.value();
  const std::string db = "bench_hour";
  const ptime::Date first = *ptime::ParseDate("2024-01-01");
  const ptime::Date last = ptime::AddDays(first, days - 1);
  const auto window = [&](int64_t d) { return ptime::LocalDayWindow(ptime::AddDays(first, d)); };
  const int64_t step = std::max<int64_t>(1, 86400000 / per_day);

  const double load = Seconds([&] {
    Load(*pool, db, "logLogin", days * per_day, [&](int64_t i) {
      const int64_t d = i / per_day, j = i % per_day;
      // A player drawn by a multiplicative hash: about 86% of a day's logins are distinct players
      // when there are half as many players as logins.
      const uint64_t h = static_cast<uint64_t>(d * 1000003 + j) * 11400714819323198485ull;
      const int64_t uid = static_cast<int64_t>(h % static_cast<uint64_t>(players));
      return Document{{"loginTime", Document{{"uid", static_cast<int32_t>(uid)},
                                             {"openId", "acc" + std::to_string(uid)},
                                             {"serverId", std::to_string(uid % 10 + 1)},
                                             {"loginTime", window(d).start_ms + j * step}}}};
    });
    Load(*pool, db, "hour_login", days * 24, [&](int64_t i) {
      return Document{{"creatday", ptime::FormatDate(ptime::AddDays(first, i / 24))},
                      {"newuser", Value::Int(per_day / 24)},
                      {"hour", Value::Int(i % 24)},
                      {"hourcount", 0},
                      {"logTime", ""}};
    });
  });
  std::printf("loaded %lld days of %lld logins (%lld players) in %.1f s\n",
              static_cast<long long>(days), static_cast<long long>(per_day),
              static_cast<long long>(players), load);

  const svc::HourlySource source{Mgo(db, "logLogin", pool), "loginTime", "loginTime",
                                 Mgo(db, "hour_login", pool)};
  const std::string range =
      "{\"0\":\"" + ptime::FormatDate(first) + "\",\"1\":\"" + ptime::FormatDate(last) + "\"}";
  auto walk = svc::HourRange(range, last);
  if (!walk.ok()) {
    std::fprintf(stderr, "range: %s\n", walk.error().c_str());
    return 1;
  }

  double per_day_scans = 1e300, one_scan = 1e300, view = 1e300;
  int64_t scanned = 0, scanned_once = 0;
  long rss_before = 0, rss_after = 0;
  int64_t first_day_players = -1;
  for (int r = 0; r < rounds; ++r) {
    per_day_scans =
        std::min(per_day_scans, Seconds([&] {
                   scanned = 0;
                   for (int64_t d = 0; d < days; ++d)
                     scanned += PlainScan(source.log, Between(window(d).start_ms, window(d).end_ms),
                                          Players());
                 }));
    one_scan =
        std::min(one_scan, Seconds([&] {
                   scanned_once = PlainScan(
                       source.log, Between(window(0).start_ms, window(days - 1).end_ms), Players());
                 }));
    if (r == 0) rss_before = PeakRssKb();  // later rounds start from the first's peak
    opsdesk::Result<opsdesk::platform::json::Value> rows = opsdesk::platform::json::Value();
    view = std::min(view, Seconds([&] { rows = svc::HourRows(source, *walk, ""); }));
    if (r == 0) rss_after = PeakRssKb();
    if (!rows.ok() || rows->size() != static_cast<size_t>(days)) {
      std::fprintf(stderr, "the view failed or gave %zu rows: %s\n", rows.ok() ? rows->size() : 0,
                   rows.ok() ? "" : rows.error().c_str());
      return 1;
    }
    first_day_players = rows->back()["count"].get<int64_t>();
  }
  // For contrast: the documents of the range held at once, as a view that read them into a list
  // would hold them.
  long rss_docs = 0;
  {
    FindOptions o;
    o.projection = Players();
    auto all = source.log.FindAllDocs(Between(window(0).start_ms, window(days - 1).end_ms), o);
    rss_docs = PeakRssKb();
    if (!all.ok()) std::fprintf(stderr, "reading the documents failed: %s\n", all.error().c_str());
  }
  std::printf(
      "per-day scans %.2f s (%lld documents), one scan of the range %.2f s (%lld), "
      "HourLogin view %.2f s\n",
      per_day_scans, static_cast<long long>(scanned), one_scan,
      static_cast<long long>(scanned_once), view);
  std::printf(
      "peak RSS %ld KiB before the view, %ld KiB after (+%ld KiB; %lld distinct players "
      "on the first day, %lld documents read)\n",
      rss_before, rss_after, rss_after - rss_before, static_cast<long long>(first_day_players),
      static_cast<long long>(scanned));
  std::printf("peak RSS %ld KiB with the range's documents held at once (+%ld KiB)\n", rss_docs,
              rss_docs - rss_after);
  std::printf("view / one range scan %.2f\n", view / one_scan);
  std::printf("view / per-day scans %.2f\n", view / per_day_scans);
  auto dropped = pool->DropDatabase(db);
  if (!dropped.ok()) std::fprintf(stderr, "drop %s: %s\n", db.c_str(), dropped.error().c_str());
  return 0;
}
