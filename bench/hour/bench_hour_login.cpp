// The HourLogin view over a range of days, timed beside the plain projected scans of the same
// logins through the same client: one find over the whole range (what the server must deliver in
// any case, so the ratio shows what the view adds: the distinct counts and the hourly figures),
// the same find sorted by time (the order that would let a single pass never look back; the view
// reads the store's own order instead), and one find per day. Peak resident memory is read
// before the view, after one day's distinct ids have been held as the view holds them, and after
// the view: it grows by the distinct ids of one day, not by the range.
//
//   bench_hour_login [days (16)] [logins a day (200000)] [players (100000)] [rounds (1)]
//
// Runs a private MongoDB-wire test server of its own (removed at the end).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/service/game/hour.h"
#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/mgo.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/private_ferret.h"
#include "task/bench_support.h"

namespace {

using namespace opsdesk::bench;  // NOLINT
namespace ptime = opsdesk::platform::time;
namespace svc = opsdesk::app::service::game;

// The peak resident memory since the last ResetPeak (VmHWM), in KiB.
long PeakRssKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// Gives freed memory back and starts a new peak at the current resident size, so that each
// measure's peak is its own and not that of what ran before.
long ResetPeak() {
  ::malloc_trim(0);
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return PeakRssKb();
}

// The projection the view reads: the player, the account and the time of each login.
Document Players() {
  return Document{
      {"loginTime.uid", 1}, {"loginTime.openId", 1}, {"loginTime.loginTime", 1}, {"_id", 0}};
}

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

  double per_day_scans = 1e300, one_scan = 1e300, sorted_scan = 1e300, view = 1e300;
  int64_t scanned = 0, scanned_once = 0;
  long rss_before = 0, rss_day = 0, rss_view_base = 0, rss_after = 0;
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
    sorted_scan =
        std::min(sorted_scan, Seconds([&] {
                   PlainScan(source.log, Between(window(0).start_ms, window(days - 1).end_ms),
                             Players(), Document{{"loginTime.loginTime", 1}});
                 }));
    if (r == 0) {
      rss_before = ResetPeak();
      // One day's distinct players and accounts, held as the view holds those of the day it reads.
      opsdesk::library::mongo::gamedao::DistinctValues day_players, day_accounts;
      FindOptions o;
      o.projection = Players();
      Cursor c = source.log.Find(Between(window(0).start_ms, window(0).end_ms), o);
      Document d;
      while (c.Next(d)) {
        const auto* login = d.Find("loginTime")->GetDocument();
        day_players.Add(login->Find("uid"));
        day_accounts.Add(login->Find("openId"));
      }
      rss_day = PeakRssKb();
    }
    if (r == 0) rss_view_base = ResetPeak();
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
  const long rss_docs_before = ResetPeak();
  {
    FindOptions o;
    o.projection = Players();
    auto all = source.log.FindAllDocs(Between(window(0).start_ms, window(days - 1).end_ms), o);
    rss_docs = PeakRssKb();
    if (!all.ok()) std::fprintf(stderr, "reading the documents failed: %s\n", all.error().c_str());
  }
  std::printf(
      "per-day scans %.2f s (%lld documents), one scan of the range %.2f s (%lld), the same "
      "sorted by time %.2f s, HourLogin view %.2f s\n",
      per_day_scans, static_cast<long long>(scanned), one_scan,
      static_cast<long long>(scanned_once), sorted_scan, view);
  std::printf(
      "peak RSS: one day's distinct ids held from %ld KiB to %ld KiB (+%ld KiB), the view from "
      "%ld KiB to %ld KiB (+%ld KiB; %lld distinct players on the first day, %lld documents "
      "read)\n",
      rss_before, rss_day, rss_day - rss_before, rss_view_base, rss_after,
      rss_after - rss_view_base, static_cast<long long>(first_day_players),
      static_cast<long long>(scanned));
  std::printf("peak RSS %ld KiB with the range's documents held at once (+%ld KiB)\n", rss_docs,
              rss_docs - rss_docs_before);
  std::printf("view / one range scan %.2f\n", view / one_scan);
  std::printf("sorted range scan / one range scan %.2f\n", sorted_scan / one_scan);
  std::printf("view / per-day scans %.2f\n", view / per_day_scans);
  std::printf("view RSS growth / one day's ids %.2f\n",
              rss_day > rss_before ? static_cast<double>(rss_after - rss_view_base) /
                                         static_cast<double>(rss_day - rss_before)
                                   : 0.0);
  auto dropped = pool->DropDatabase(db);
  if (!dropped.ok()) std::fprintf(stderr, "drop %s: %s\n", db.c_str(), dropped.error().c_str());
  return 0;
}
