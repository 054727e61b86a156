// FindLogin and FindPay with a large player list, timed beside a plain projected scan of the same
// documents through the same client: the scan is what the server must deliver in any case, so the
// ratio shows what the queries add to it.
//
//   bench_mongo_player_sets [documents (1000000)] [players (100000)] [rounds (1)]
//
// Uses the test MongoDB server of var/services.env and a database of its own, dropped at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gamedao/recharge.h"
#include "support/mongo_fixture.h"

namespace {

using namespace opsdesk::library::mongo;           // NOLINT
using namespace opsdesk::library::mongo::gamedao;  // NOLINT

constexpr int64_t kStart = 1705294800000;  // 2024-01-15 00:00 New York
constexpr int kBatch = 5000;

double Seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Inserts documents in batches through the insert command (one round trip per batch).
void Load(opsdesk::platform::mongo::Pool& pool, const std::string& db, const std::string& coll,
          int64_t n, const std::function<Document(int64_t)>& make) {
  for (int64_t i = 0; i < n; i += kBatch) {
    Array docs;
    for (int64_t j = i; j < std::min(n, i + kBatch); ++j) docs.push_back(make(j));
    auto r = pool.RunCommand(db, Document{{"insert", coll}, {"documents", std::move(docs)}});
    if (!r.ok()) {
      std::fprintf(stderr, "insert into %s failed: %s\n", coll.c_str(), r.error().c_str());
      std::exit(1);
    }
  }
}

std::string PayTime(int64_t i) {
  char buf[32];
  const int64_t s = i % 86400;
  std::snprintf(buf, sizeof buf, "2024-01-15 %02d:%02d:%02d", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

// Reads every document of a projected find; the number read.
int64_t PlainScan(const Mgo& m, const Document& filter, const char* path) {
  FindOptions o;
  o.projection = Document{{path, 1}, {"_id", 0}};
  Cursor c = m.Find(filter, o);
  int64_t n = 0;
  Document d;
  while (c.Next(d)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int64_t players = argc > 2 ? std::atoll(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  auto pool = opsdesk::testing::TestMongoPool();
  const std::string db = "bench_sets_" + std::to_string(getpid());
  const Mgo login(db, "logLogin", pool);
  const Mgo pay(db, "pay", pool);

  // Players 0 .. 2P-1 each log in and pay; the list holds the first half of them.
  const double load = Seconds([&] {
    Load(*pool, db, "logLogin", n, [&](int64_t i) {
      return Document{{"loginTime", Document{{"uid", static_cast<int32_t>(i % (2 * players))},
                                             {"openId", "acc" + std::to_string(i % (2 * players))},
                                             {"serverId", "1"},
                                             {"loginTime", kStart + i}}}};
    });
    Load(*pool, db, "pay", n, [&](int64_t i) {
      return Document{{"uid", static_cast<int32_t>(i % (2 * players))},
                      {"region", 1},
                      {"status", 1},
                      {"handlestatus", 1},
                      {"money", 600},
                      {"creattime", PayTime(i)}};
    });
  });
  std::printf("loaded %lld login and %lld payment documents in %.1f s\n", static_cast<long long>(n),
              static_cast<long long>(n), load);

  std::vector<int64_t> roles;
  for (int64_t i = 0; i < players; ++i) roles.push_back(i);
  const int64_t end = kStart + n;
  const char* day_start = "2024-01-15 00:00:00";
  const char* day_end = "2024-01-15 23:59:59";

  double scan_login = 1e300, find_login = 1e300, scan_pay = 1e300, find_pay = 1e300;
  int64_t scanned_login = 0, logged = 0, scanned_pay = 0, paid = 0;
  for (int r = 0; r < rounds; ++r) {
    scan_login = std::min(scan_login, Seconds([&] {
                            scanned_login =
                                PlainScan(login, LoginSetFilter(kStart, end, nullptr, nullptr),
                                          "loginTime.uid");
                          }));
    find_login = std::min(
        find_login, Seconds([&] { logged = FindLogin(login, kStart, end, roles).value_or(-1); }));
    scan_pay = std::min(scan_pay, Seconds([&] {
                          scanned_pay =
                              PlainScan(pay, PaySetFilter(day_start, day_end, "1", nullptr), "uid");
                        }));
    find_pay = std::min(find_pay, Seconds([&] {
                          paid = FindPay(pay, day_start, day_end, roles, "1").value_or(-1);
                        }));
  }
  std::printf(
      "login: plain scan %.2f s (%lld documents), FindLogin %.2f s (%lld players): ratio %.2f\n",
      scan_login, static_cast<long long>(scanned_login), find_login, static_cast<long long>(logged),
      find_login / scan_login);
  std::printf(
      "pay:   plain scan %.2f s (%lld documents), FindPay   %.2f s (%lld players): ratio %.2f\n",
      scan_pay, static_cast<long long>(scanned_pay), find_pay, static_cast<long long>(paid),
      find_pay / scan_pay);
  auto st = pool->DropDatabase(db);
  if (!st.ok()) std::fprintf(stderr, "drop %s: %s\n", db.c_str(), st.error().c_str());
  const bool right = logged == std::min(players, n) && paid == std::min(players, n);
  if (!right) std::fprintf(stderr, "unexpected counts\n");
  return right ? 0 : 1;
}
