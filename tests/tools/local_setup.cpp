// local_setup: what scripts/run puts into the game's store of a local set-up.
//
//   local_setup register CORE SERVER_ID GM_HOST GM_PORT
//       registers the local game server as record 1 in CORE.server_info, unless the register
//       already holds servers (then it is left as it is)
//   local_setup demo CORE LOGIN PREFIX SERVER_ID
//       loads a week of generated registrations, logins, payments, players and item logs of the
//       server into the set-up's databases, then runs the statistics jobs over them on a fixed
//       clock, so that every console page shows figures; only when those databases hold nothing
//       but the register
//   local_setup drop DB...
//       drops the databases (the run test's own, after it)
//
// The MongoDB server is the one OPSDESK_MONGO_URI names; the URI is never printed.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/context/context.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "library/task/hour.h"
#include "library/task/liucun.h"
#include "library/task/ltv.h"
#include "library/task/recharge.h"
#include "platform/config/config.h"
#include "platform/mongo/client.h"
#include "platform/time/time.h"
#include "tools/gm_test_server.h"

namespace {

using opsdesk::library::mongo::Array;
using opsdesk::library::mongo::Document;
using opsdesk::library::mongo::Mgo;
using opsdesk::library::mongo::Value;
namespace ptime = opsdesk::platform::time;
using opsdesk::library::mongo::gameinfo::ServerInfo;
using opsdesk::library::mongo::gameinfo::TableServer;

constexpr const char* kUsage =
    "usage: local_setup register CORE SERVER_ID GM_HOST GM_PORT\n"
    "       local_setup demo CORE LOGIN PREFIX SERVER_ID\n"
    "       local_setup drop DB...\n"
    "The MongoDB server is the one OPSDESK_MONGO_URI names.\n";

int Register(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
             const std::vector<std::string>& args) {
  const Mgo servers(args[0], TableServer, pool);
  const auto held = servers.CountDocuments({});
  if (!held.ok()) {
    std::cerr << "local_setup: the register cannot be read: " << held.error << "\n";
    return 1;
  }
  if (held.count > 0) {
    std::cout << "local_setup: the register holds " << held.count << " server(s); left as it is\n";
    return 0;
  }
  // Record 1: the gift codes go to it; its game server id is the views' default server.
  ServerInfo local;
  local.Id = 1;
  local.Name = "本地服";
  local.Ip = args[2];
  local.Port = args[3];
  local.ServerId = args[1];
  local.Channel = "local";
  local.State = "1";
  local.Plat = "local";
  local.OpenTime = "2024-01-01 00:00:00";
  local.OpenType = "1";
  local.IsNew = "0";
  local.IsBanreg = "0";
  local.IsWhite = "0";
  local.GMIp = args[2];
  local.GMPort = args[3];
  local.Timezone = "8";
  local.Currency = "CNY";
  local.Exportdata = "0";
  const auto inserted = servers.InsertRecord(local);
  if (!inserted.ok()) {
    std::cerr << "local_setup: the local server could not be registered: " << inserted.error()
              << "\n";
    return 1;
  }
  std::cout << "local_setup: registered server 1 (" << local.Name << ", game server id "
            << local.ServerId << ", GM at " << local.GMIp << ":" << local.GMPort << ")\n";
  return 0;
}

// The collections a database holds; nullopt when they cannot be listed.
std::optional<std::vector<std::string>> Collections(opsdesk::platform::mongo::Pool& pool,
                                                    const std::string& db) {
  auto listed = pool.RunCommand(db, Document{{"listCollections", 1}, {"nameOnly", true}});
  if (!listed.ok()) return std::nullopt;
  std::vector<std::string> names;
  const Value* batch = listed->FindPath("cursor.firstBatch");
  if (batch == nullptr || batch->GetArray() == nullptr) return names;
  for (const Value& entry : *batch->GetArray()) {
    const Document* info = entry.GetDocument();
    const Value* name = info ? info->Find("name") : nullptr;
    if (name && name->GetString()) names.push_back(*name->GetString());
  }
  return names;
}

Document Field(std::initializer_list<Document::Field> fields) { return Document(fields); }

Document Held(int32_t item, int32_t count) { return Field({{"itemId", item}, {"itemNum", count}}); }

std::string TwoDigits(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A week of a small game: 24 players register each day, most come back on the following days,
// some pay, everyone gains and spends items.
int Demo(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
         const std::vector<std::string>& args) {
  const std::string &core = args[0], &login = args[1], &server = args[3];
  const std::string game = args[2] + server;
  for (const std::string& db : {core, login, game}) {
    auto names = Collections(*pool, db);
    if (!names) {
      std::cerr << "local_setup: the collections of " << db << " cannot be listed\n";
      return 1;
    }
    for (const auto& name : *names) {
      if (db == core && name == TableServer) continue;
      std::cout << "local_setup: " << db << "." << name
                << " already holds data; no demo data loaded\n";
      return 0;
    }
  }
  constexpr int64_t kDays = 7, kPerDay = 24;
  const ptime::Date first = ptime::AddDays(ptime::Today(), -kDays);
  std::vector<Document> regs, logins, pays, players, items;
  for (int64_t d = 0; d < kDays; ++d) {
    const ptime::Date day = ptime::AddDays(first, d);
    const int64_t start = ptime::LocalDayWindow(day).start_ms;
    const std::string text = ptime::FormatDate(day);
    for (int64_t j = 0; j < kPerDay; ++j) {
      const int32_t uid = static_cast<int32_t>(100001 + d * kPerDay + j);
      const std::string account = "demo" + std::to_string(uid);
      const int64_t at = start + j * 3600000 + (uid % 50) * 60000;  // one an hour
      regs.push_back(Field({{"register", Field({{"uid", uid},
                                                {"openId", account},
                                                {"serverId", server},
                                                {"registerTime", at}})}}));
      // Each player logs in on the day and then on the later days that its number picks.
      int64_t last = at;
      for (int64_t later = d; later < kDays; ++later) {
        if (later > d && (uid + later) % 3 == 0) continue;
        last = ptime::LocalDayWindow(ptime::AddDays(first, later)).start_ms + (at - start) + 600000;
        logins.push_back(Field({{"loginTime", Field({{"uid", uid},
                                                     {"openId", account},
                                                     {"serverId", server},
                                                     {"loginTime", last}})}}));
      }
      const int32_t level = static_cast<int32_t>(1 + uid % 40), vip = static_cast<int32_t>(uid % 6);
      if (uid % 4 == 0) {
        const std::string time = text + " " + TwoDigits(j) + ":30:00";
        pays.push_back(Field({{"_class", "pay"},
                              {"openid", account},
                              {"uid", uid},
                              {"region", static_cast<int32_t>(std::stol(server))},
                              {"channel", "local"},
                              {"status", 1},
                              {"handlestatus", 1},
                              {"pay_item", "gem" + std::to_string(1 + uid % 3)},
                              {"billno", "demo-" + std::to_string(uid)},
                              {"money", static_cast<int32_t>(600 * (1 + uid % 5))},
                              {"cporderId", "cp-" + std::to_string(uid)},
                              {"level", level},
                              {"vipLevel", vip},
                              {"creattime", time},
                              {"callbaktime", time},
                              {"handletime", time},
                              {"payWay", "local"}}));
      }
      players.push_back(Field(
          {{"_id", uid},
           {"playerManager", Field({{"nickName", "玩家" + std::to_string(uid)},
                                    {"openId", account},
                                    {"level", level},
                                    {"vipLevel", vip},
                                    {"createTime", at / 1000},
                                    {"loginTime", last / 1000}})},
           {"itemManager", Field({{"itemMap", Field({{"2001", Held(2001, 5 + uid % 7)}})}})}}));
      int32_t total = 0;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t change = k == 2 ? -2 : 4;
        total += change;
        items.push_back(
            Field({{"uid", uid},
                   {"type", change > 0 ? 1 : 2},
                   {"level", level},
                   {"time", text + " " + TwoDigits(j) + ":4" + std::to_string(k) + ":00"},
                   {"reason", 1 + k},
                   {"itemId", 2001},
                   {"itemnum", change},
                   {"itemTotalNum", total},
                   {"exitInfo", ""}}));
      }
    }
  }
  namespace gi = opsdesk::library::mongo::gameinfo;
  const struct {
    const std::string& db;
    const char* coll;
    std::vector<Document>& docs;
  } loads[] = {{core, gi::TableLogRegister, regs},
               {core, gi::TableLogLogin, logins},
               {core, gi::TablePay, pays},
               {game, gi::TableZelkUser, players},
               {game, gi::TableItemlog, items}};
  for (const auto& load : loads) {
    Array docs(load.docs.begin(), load.docs.end());
    auto r = pool->RunCommand(load.db, Document{{"insert", load.coll}, {"documents", docs}});
    if (!r.ok()) {
      std::cerr << "local_setup: loading " << load.coll << " failed: " << r.error() << "\n";
      return 1;
    }
  }

  // The statistics the jobs would have stored over the week, computed on its days' clocks. The
  // day walks start at the week's first day: older days hold nothing.
  auto config = opsdesk::platform::config::Parse("startday = \"" + ptime::FormatDate(first) +
                                                 "\"\n[db]\ncore = \"" + core + "\"\nlogin = \"" +
                                                 login + "\"\nprefix = \"" + args[2] + "\"\n");
  if (!config.ok()) {
    std::cerr << "local_setup: " << config.error() << "\n";
    return 1;
  }
  opsdesk::platform::config::Set(*config);
  auto ctx = opsdesk::app::MakeContext(*config, pool);
  namespace task = opsdesk::library::task;
  std::vector<std::string> failed;
  auto run = [&](const char* job, opsdesk::Status st) {
    if (!st.ok()) failed.push_back(std::string(job) + ": " + st.error());
  };
  for (int64_t d = 1; d <= kDays; ++d) {
    const int64_t midnight = ptime::LocalDayWindow(ptime::AddDays(first, d)).start_ms;
    for (int64_t h = 0; h < 24; ++h) {
      const ptime::ManualClock hour(midnight - 86400000 + (h + 1) * 3600000 + 5000);
      run("Hour", task::Hour(*ctx, hour));
      run("HourLogin", task::HourLogin(*ctx, hour));
    }
    const ptime::ManualClock night(midnight + 3600000);
    run("StatisticalRecharge", task::StatisticalRecharge(*ctx, night));
    run("StatisticalRecharge_Server", task::StatisticalRecharge_Server(*ctx, night));
  }
  const ptime::ManualClock today(ptime::LocalDayWindow(ptime::Today()).start_ms + 5400000);
  run("StatisticalLTV", task::StatisticalLTV(*ctx, today));
  run("StatisticalLTV_Server", task::StatisticalLTV_Server(*ctx, today));
  run("Liucun", task::Liucun(*ctx, today));
  run("LiucunByServer", task::LiucunByServer(*ctx, today));
  for (const auto& f : failed) std::cerr << "local_setup: " << f << "\n";
  std::cout << "local_setup: demo data of server " << server << " loaded: " << regs.size()
            << " registrations, " << logins.size() << " logins, " << pays.size() << " payments, "
            << players.size() << " players, " << items.size() << " item logs since "
            << ptime::FormatDate(first) << "\n";
  return failed.empty() ? 0 : 1;
}

int Drop(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
         const std::vector<std::string>& dbs) {
  int rc = 0;
  for (const auto& db : dbs) {
    const auto dropped = pool->DropDatabase(db);
    if (!dropped.ok()) {
      std::cerr << "local_setup: drop " << db << ": " << dropped.error() << "\n";
      rc = 1;
    }
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const bool known = ((command == "register" || command == "demo") && args.size() == 4) ||
                     (command == "drop" && !args.empty());
  if (!known) {
    std::cerr << kUsage;
    return 2;
  }
  auto pool = opsdesk::testing::StoreFromEnvironment();
  if (!pool.ok()) {
    std::cerr << "local_setup: " << pool.error() << "\n";
    return 1;
  }
  if (command == "register") return Register(*pool, args);
  if (command == "demo") return Demo(*pool, args);
  return Drop(*pool, args);
}
