// The daily payment and item-consumption exports (logCharge, logThrow) over a large day, beside a
// plain scan that reads the same documents and writes the same bytes: the scan reads the raw
// documents and writes through stdio, the job decodes records, checks names, writes under a
// temporary name and renames. One mode a process, so that each has its own peak RSS:
//
//   bench_task_export load DB [orders (1000000)] [item logs (1000000)] [servers (1)]
//                             [players a server (20000)]
//   bench_task_export job charge|throw DB      the job, in the working directory
//   bench_task_export scan charge|throw DB     the plain scan, files "scan_<kind>_<server>.txt"
//   bench_task_export drop DB [servers]
//
// Each measuring mode prints "seconds <s> rss <KiB>". The day exported is 2024-03-04 (the run is
// at 2024-03-05 00:10:00); every order and item log lies in it. Uses the test MongoDB server of
// var/services.env; load also writes the game tables under config/server of the working directory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>

#include "app/context/context.h"
#include "bench_support.h"
#include "library/codeutil/codeutil.h"
#include "library/mongo/mgo.h"
#include "library/task/daily_export.h"
#include "platform/config/config.h"
#include "platform/conv/conv.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"

namespace {

using namespace opsdesk::library::mongo;  // NOLINT
using opsdesk::bench::Load;
namespace ptime = opsdesk::platform::time;
namespace csv = opsdesk::platform::csv;

constexpr const char* kDay = "2024-03-04";

// ru_maxrss is the peak resident size of the whole process, in kilobytes on Linux, so each
// measuring mode runs in a process of its own and the figure covers only that mode's work.
long PeakRssKiB() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Builds " HH:MM:SS" with its leading space so it can be appended to the day; hour is i % 24,
// minute i / 24 % 60 and second i / 1440 % 60, so every value stays inside the day. For example, i
// = 1000 gives " 16:41:00".
std::string Clock(int64_t i) {
  char t[16];
  std::snprintf(t, sizeof t, " %02d:%02d:%02d", static_cast<int>(i % 24),
                static_cast<int>(i / 24 % 60), static_cast<int>(i / 1440 % 60));
  return t;
}

// Writes the two game tables first; config/server must already exist in the working directory for
// them to be written. The item ids 101 to 105 and the commodity ids 1 to 8 match the ids the
// seeded orders and logs use.
int LoadAll(const std::string& db, int64_t orders, int64_t logs, int servers, int64_t players) {
  auto pool = opsdesk::testing::TestMongoPool();
  std::ofstream("config/server/Item.csv") << "Id,Note\n101,Gold\n102,\"Gem, big\"\n103,Sword\n"
                                             "104,Potion\n105,Scroll\n";
  std::ofstream("config/server/RechargeCommodityConfig.csv")
      << "Id,Price,BaseReward,PriceWeight\n1,6,101#60,1\n2,30,101#300|104#1,3#1\n"
         "3,68,101#680|102#2|105#1,5#3#2\n4,128,103#1,1\n5,198,101#1980|102#5,1#1\n"
         "6,328,101#3280,1\n7,12,104#2|105#2,1#1\n8,648,101#6480|103#2|104#3,6#2#2\n";
  const auto t0 = std::chrono::steady_clock::now();
  // Server ids run from 1 to servers, and exportdata "1" is what Servers() filters on, so every
  // loaded server is exported.
  Load(*pool, db, "server_info", servers, [&](int64_t i) {
    return Document{{"_id", Value::Int(i + 1)},
                    {"name", "s" + std::to_string(i + 1)},
                    {"server_id", std::to_string(i + 1)},
                    {"time_zone", "UTC+8"},
                    {"currency", "CNY"},
                    {"exportdata", "1"}};
  });
  Load(*pool, db, "pay", orders, [&](int64_t i) {
    // The multiplier spreads orders over the players; with 20000 players, i = 3 gives 23757 %
    // 20000 = 3757. The region is round-robin over the servers, and pay_item cycles through 1 to
    // 8, so every order finds a commodity row.
    const int64_t uid = i * 7919 % players;
    return Document{{"_class", "com.game.pay.Pay"},
                    {"openid", "acc" + std::to_string(uid)},
                    {"uid", static_cast<int32_t>(uid)},
                    {"region", static_cast<int32_t>(i % servers + 1)},
                    {"channel", "official"},
                    {"status", 1},
                    {"handlestatus", 1},
                    {"pay_item", std::to_string(i % 8 + 1)},
                    {"billno", "B" + std::to_string(1000000000 + i)},
                    {"money", static_cast<int32_t>((i % 8 + 1) * 600)},
                    {"cporderId", "CP" + std::to_string(i)},
                    {"level", static_cast<int32_t>(i % 90)},
                    {"vipLevel", static_cast<int32_t>(i % 12)},
                    {"creattime", kDay + Clock(i)},
                    {"callbaktime", kDay + Clock(i)},
                    {"handletime", kDay + Clock(i)},
                    {"payWay", i % 3 == 0 ? "wechat" : "alipay"}};
  });
  const int64_t start_ms = ptime::LocalDayWindow(*ptime::ParseDate(kDay)).start_ms;
  // Integer division drops the remainder, which is why the printed count is per_server * servers;
  // for example, 1000000 logs on 3 servers loads 333333 each, 999999 in all.
  const int64_t per_server = logs / servers;
  for (int s = 1; s <= servers; ++s) {
    // Each server's logs go to database DB followed by the server number, where ScanThrow looks
    // for them. The time is a millisecond string from start_ms to below start_ms + 86399999,
    // inside the scan's bounds.
    Load(*pool, db + std::to_string(s), "itemLog", per_server, [&](int64_t i) {
      return Document{{"uid", static_cast<int32_t>(i * 104729 % players)},
                      {"type", 1},
                      {"level", static_cast<int32_t>(i % 90)},
                      {"time", std::to_string(start_ms + i * 86399999 / per_server)},
                      {"reason", static_cast<int32_t>(i % 40)},
                      {"itemId", static_cast<int32_t>(101 + i % 5)},
                      {"itemnum", static_cast<int32_t>(i % 9 + 1)},
                      {"itemTotalNum", static_cast<int32_t>(i % 1000)},
                      {"exitInfo", ""}};
    });
  }
  // uid is i / servers and serverId is i % servers + 1, so each uid appears exactly once on each
  // server; with 2 servers, i = 0 and 1 both give uid 0, on servers 1 and 2.
  Load(*pool, db, "user_info", players * servers, [&](int64_t i) {
    const int64_t uid = i / servers;
    return Document{{"_id", static_cast<int32_t>(i)},
                    {"openId", "acc" + std::to_string(uid)},
                    {"serverId", std::to_string(i % servers + 1)},
                    {"platform", "android"},
                    {"uid", static_cast<int32_t>(uid)}};
  });
  std::printf("loaded %lld orders, %lld item logs, %lld accounts on %d servers in %.1f s\n",
              static_cast<long long>(orders), static_cast<long long>(per_server * servers),
              static_cast<long long>(players * servers), servers,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}

// A missing key or a non-string value yields a reference to a static empty string, never a
// dangling one; otherwise the reference lives only as long as the document.
const std::string& Text(const Document& d, const char* key) {
  static const std::string kEmpty;
  const Value* v = d.Find(key);
  const std::string* s = v ? v->GetString() : nullptr;
  return s ? *s : kEmpty;
}
// A missing field or a value that does not convert gives 0.
int64_t Number(const Document& d, const char* key) {
  const Value* v = d.Find(key);
  return v ? v->ToInt64().value_or(0) : 0;
}

// Writes one export line through stdio.
class PlainFile {
 public:
  // A 256 KiB fully buffered stream batches many lines into each write, as a plain stdio writer
  // would.
  explicit PlainFile(const std::string& name) : f_(std::fopen(name.c_str(), "w")) {
    std::setvbuf(f_, nullptr, _IOFBF, 256 * 1024);
  }
  ~PlainFile() { std::fclose(f_); }
  // The whole tab-joined line goes out as one CSV field with the Quoted end marker, then a
  // newline; out_ is reused so each line needs no new allocation.
  void Line(const std::string& joined) {
    out_.clear();
    csv::AppendField(out_, joined, ',', csv::EndMarker::Quoted);
    out_.push_back('\n');
    std::fwrite(out_.data(), 1, out_.size(), f_);
  }

 private:
  std::FILE* f_;
  std::string out_;
};

// A failed find ends the process, so no timing is printed for a partial export.
Cursor Scan(const Mgo& m, const Document& filter) {
  Cursor c = m.Find(filter);
  if (!c.ok()) {
    std::fprintf(stderr, "scan of %s failed: %s\n", m.collection().c_str(), c.error().c_str());
    std::exit(1);
  }
  return c;
}

// Call this after Next has returned false: a non-empty error means the cursor stopped early rather
// than at the end of the results.
void Drain(Cursor& c) {
  if (!c.error().empty()) {
    std::fprintf(stderr, "scan failed: %s\n", c.error().c_str());
    std::exit(1);
  }
}

// Only servers marked exportdata "1" are scanned; a failed read ends the process.
std::vector<Document> Servers(const std::string& db) {
  auto pool = opsdesk::testing::TestMongoPool();
  auto all = Mgo(db, "server_info", pool).FindAllDocs(Document{{"exportdata", "1"}});
  if (!all.ok()) std::exit(1);
  return *all;
}

void ScanCharge(const std::string& db) {
  auto pool = opsdesk::testing::TestMongoPool();
  const auto items = opsdesk::library::codeutil::GetItemConfig();
  const auto goods = opsdesk::library::codeutil::GetRechargeCommodityConfig();
  const Mgo pay(db, "pay", pool);
  std::string joined;
  for (const Document& server : Servers(db)) {
    const std::string& id = Text(server, "server_id");
    PlainFile out("scan_charge_" + id + ".txt");
    // The filter keeps a whole day of paid, handled orders for this server's region; creattime is
    // compared as text, and that works because every value has the same "date time" layout.
    Cursor c =
        Scan(pay, Document{{"creattime", Document{{"$gte", std::string(kDay) + " 00:00:00"},
                                                  {"$lte", std::string(kDay) + " 23:59:59"}}},
                           {"status", 1},
                           {"region", static_cast<int32_t>(std::atoi(id.c_str()))},
                           {"handlestatus", 1}});
    // The time zone and currency are the same for every line of a server, so they are joined once
    // per server.
    const std::string tail = "\t" + Text(server, "time_zone") + "\t" + Text(server, "currency");
    Document d;
    while (c.Next(d)) {
      // Orders whose pay_item has no commodity row are skipped and write no line.
      const auto* row = goods.Get(Text(d, "pay_item"));
      if (row == nullptr) continue;
      const int64_t item = std::atoll(Text(d, "pay_item").c_str());
      const std::string head = Text(d, "billno") + "\t" + Text(d, "openid") + "\t";
      // Commodities 1 to 6 get "1" in this column and the rest get "2".
      const std::string rest = std::string(item >= 1 && item <= 6 ? "\t1\t" : "\t2\t") +
                               Text(d, "creattime") + tail + "\t" + Text(d, "payWay") + "\t" +
                               std::to_string(Number(d, "money"));
      // Each reward entry gives one line with the goods id before '#'; for example, pay_item "3"
      // with "101#680|102#2|105#1" writes three lines, for goods 101, 102 and 105.
      for (const std::string& entry : opsdesk::platform::conv::Split(row->BaseReward, '|')) {
        const std::string goods_id = entry.substr(0, entry.find('#'));
        const std::string* name = items.Get(goods_id);
        joined = head + goods_id + "\t" + (name ? *name : "") + rest;
        out.Line(joined);
      }
    }
    Drain(c);
  }
}

void ScanThrow(const std::string& db) {
  auto pool = opsdesk::testing::TestMongoPool();
  const int64_t start_ms = ptime::LocalDayWindow(*ptime::ParseDate(kDay)).start_ms;
  const Mgo accounts(db, "user_info", pool);
  std::string joined;
  for (const Document& server : Servers(db)) {
    const std::string& id = Text(server, "server_id");
    // The uid-to-openId map is built per server from a projection of just those two fields, so the
    // log scan needs one hash lookup per line instead of a query.
    std::unordered_map<int64_t, std::string> open_ids;
    FindOptions projected;
    projected.projection = Document{{"uid", 1}, {"openId", 1}};
    Cursor a = accounts.Find(Document{{"serverId", id}}, projected);
    Document d;
    while (a.Next(d)) open_ids[Number(d, "uid")] = Text(d, "openId");
    Drain(a);
    PlainFile out("scan_throw_" + id + ".txt");
    // The time bounds are strings; they match numeric order here because every seeded millisecond
    // value has the same number of digits.
    Cursor c = Scan(Mgo(db + id, "itemLog", pool),
                    Document{{"time", Document{{"$gte", std::to_string(start_ms)},
                                               {"$lte", std::to_string(start_ms + 86399999)}}},
                             {"type", 1}});
    const std::string zone = "\t" + Text(server, "time_zone") + "\t";
    while (c.Next(d)) {
      auto it = open_ids.find(Number(d, "uid"));
      // A uid without an account on this server writes an empty first field.
      joined = (it == open_ids.end() ? std::string() : it->second) + "\t" +
               std::to_string(Number(d, "itemId")) + "\t" +
               ptime::FormatDateTimeMs(std::atoll(Text(d, "time").c_str())) + zone +
               std::to_string(Number(d, "itemnum"));
      out.Line(joined);
    }
    Drain(c);
  }
}

int Job(const std::string& kind, const std::string& db) {
  // The core and prefix databases both point at DB, the same names the loader used.
  auto config = opsdesk::platform::config::Parse("[db]\ncore = \"" + db + "\"\nprefix = \"" + db +
                                                 "\"\n[game]\nname = \"bench\"\n");
  auto ctx = opsdesk::app::MakeContext(*config, opsdesk::testing::TestMongoPool());
  // The clock is set just after the exported day, scaled to milliseconds, so the job picks that
  // day as the day to export.
  const ptime::ManualClock clock(*ptime::ParseDateTime("2024-03-05 00:10:00") * 1000);
  opsdesk::platform::log::Capture quiet;  // the end lines
  opsdesk::Status st = kind == "charge" ? opsdesk::library::task::logCharge(*ctx, clock)
                                        : opsdesk::library::task::logThrow(*ctx, clock);
  if (!st.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", kind.c_str(), st.error().c_str());
    return 1;
  }
  return 0;
}

// Prints the elapsed time together with the peak RSS of the process so far, which is why a single
// mode runs in each process.
int Measured(const std::function<int()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = fn();
  std::printf("seconds %.3f rss %ld\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
              PeakRssKiB());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load" && argc > 2) {
    // Defaults are 1000000 orders, 1000000 item logs, 1 server and 20000 players a server.
    return LoadAll(argv[2], argc > 3 ? std::atoll(argv[3]) : 1000000,
                   argc > 4 ? std::atoll(argv[4]) : 1000000, argc > 5 ? std::atoi(argv[5]) : 1,
                   argc > 6 ? std::atoll(argv[6]) : 20000);
  }
  if ((mode == "job" || mode == "scan") && argc > 3) {
    const std::string kind = argv[2], db = argv[3];
    // Any kind other than charge or throw exits with 2 and prints no usage.
    if (kind != "charge" && kind != "throw") return 2;
    if (mode == "job") return Measured([&] { return Job(kind, db); });
    return Measured([&] {
      kind == "charge" ? ScanCharge(db) : ScanThrow(db);
      return 0;
    });
  }
  // Drops DB and each per-server database DB1 to DBn; the server count must match the one given to
  // load, or some log databases stay behind.
  if (mode == "drop" && argc > 2) {
    auto pool = opsdesk::testing::TestMongoPool();
    const int servers = argc > 3 ? std::atoi(argv[3]) : 1;
    (void)pool->DropDatabase(argv[2]);
    for (int s = 1; s <= servers; ++s) (void)pool->DropDatabase(argv[2] + std::to_string(s));
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s load DB [orders] [item logs] [servers] [players] | job|scan charge|throw "
               "DB | drop DB [servers]\n",
               argv[0]);
  return 2;
}
