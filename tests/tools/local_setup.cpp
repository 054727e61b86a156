// local_setup: what scripts/run puts into the game's store of a local set-up.
//
//   local_setup register CORE SERVER_ID GM_HOST GM_PORT
//       registers the local game server as record 1 in CORE.server_info, unless the register
//       already holds servers (then it is left as it is)
//   local_setup demo CORE LOGIN PREFIX SERVER_ID REDIS
//       loads a week of generated registrations, logins, payments, players, item logs and hero
//       comments of the server into the set-up's databases, and its chat cache and online count
//       into Redis (REDIS: "host:port,db"), then runs the statistics jobs over the week on the
//       clocks they would have run at, so that every console page shows figures; only when those
//       databases hold nothing but the register
//   local_setup drop DB...
//       drops the databases (the run test's own, after it)
//
// The MongoDB server is the one OPSDESK_MONGO_URI names; the URI is never printed.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/context/context.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/gm.h"
#include "library/mongo/mgo.h"
#include "library/task/hour.h"
#include "library/task/liucun.h"
#include "library/task/ltv.h"
#include "library/task/recharge.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/mongo/client.h"
#include "platform/redis/redis.h"
#include "platform/time/time.h"
#include "tools/gm_test_server.h"

namespace {

using opsdesk::library::mongo::Array;
using opsdesk::library::mongo::Document;
using opsdesk::library::mongo::Mgo;
using opsdesk::library::mongo::Value;
namespace ptime = opsdesk::platform::time;
namespace pjson = opsdesk::platform::json;
using opsdesk::library::mongo::gameinfo::ServerInfo;
using opsdesk::library::mongo::gameinfo::TableServer;

constexpr const char* kUsage =
    "usage: local_setup register CORE SERVER_ID GM_HOST GM_PORT\n"
    "       local_setup demo CORE LOGIN PREFIX SERVER_ID REDIS\n"
    "       local_setup drop DB...\n"
    "The MongoDB server is the one OPSDESK_MONGO_URI names.\n";

int Register(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
             const std::vector<std::string>& args) {
  const Mgo servers(args[0], TableServer, pool);
  const auto held = servers.CountDocuments({});
  if (!held.ok()) {
    std::cerr << "local_setup: the register cannot be read: " << held.error() << "\n";
    return 1;
  }
  if (held.value_or(0) > 0) {
    std::cout << "local_setup: the register holds " << held.value_or(0)
              << " server(s); left as it is\n";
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

constexpr int64_t kMinute = 60000, kHour = 3600000;

// The game's records of a week of a small game, as the game writes them: 168 players register over
// the week, more at the weekend, few at night and most in the evening; most come back on the
// following days, some pay (a few again on a later day), everyone gains and spends items, and the
// players' documents end where their logs end.
struct Week {
  std::vector<Document> regs, logins, pays, players, items, comments;
  std::vector<std::string> chat_world, chat_guild;  // the chat cache's elements, oldest first
  int64_t online = 0;                               // players online now
};

// One player of the week: when it registered and came back, what it paid.
struct Player {
  int32_t uid;
  std::string account, nick;
  int64_t registered;                             // Unix milliseconds
  std::vector<int64_t> visits;                    // its logins, the first on the day it registered
  std::vector<std::pair<int64_t, int32_t>> paid;  // when, cents
  int32_t level, vip;
};

// One item's changes: the gains (kind 0) and a consumption (kind 1), each of a positive number of
// pieces, with the total held after each.
struct ItemFlow {
  int32_t item;
  int32_t total = 0;
  void Change(std::vector<Document>& out, const Player& p, int64_t at, int32_t kind, int32_t reason,
              int32_t pieces) {
    total += kind == 0 ? pieces : -pieces;
    out.push_back(Field({{"uid", p.uid},
                         {"type", kind},
                         {"level", p.level},
                         {"time", std::to_string(at)},  // Unix milliseconds as decimal text
                         {"reason", reason},
                         {"itemId", item},
                         {"itemnum", pieces},
                         {"itemTotalNum", total},
                         {"exitInfo", ""}}));
  }
  Document Held() const { return Field({{"itemId", item}, {"itemNum", total}}); }
};

// The players who register on a day, by its day of the week (Sunday first): a week of seven
// days holds each once, 168 players in all.
constexpr std::array<int64_t, 7> kPlayersOnWeekday = {31, 20, 19, 20, 21, 24, 33};

// The weight of each hour of a day in its registrations: quiet at night, a little at noon, most
// in the evening.
constexpr std::array<int64_t, 24> kHourShape = {4, 2, 1, 1, 1, 1, 2, 3,  4,  5,  5,  6,
                                                8, 6, 5, 5, 5, 6, 8, 11, 14, 15, 11, 6};

int64_t DaysSinceEpoch(const ptime::Date& day) {
  namespace ch = std::chrono;
  return ch::sys_days(ch::year(day.year) / day.month / day.day).time_since_epoch().count();
}

int64_t PlayersOn(const ptime::Date& day) {
  namespace ch = std::chrono;
  const ch::weekday w{ch::sys_days(ch::days(DaysSinceEpoch(day)))};
  return kPlayersOnWeekday[w.c_encoding()];
}

// How many of n players register in each hour of the day: the hours' shape, each hour's weight
// varied between 75% and 125% by the calendar day (so that no two days draw one line), n shared out
// by the largest remainders. The same day always gets the same hours.
std::array<int64_t, 24> HoursOf(const ptime::Date& day, int64_t n) {
  std::array<int64_t, 24> weight{};
  int64_t sum = 0;
  for (size_t h = 0; h < weight.size(); ++h) {
    uint64_t x = static_cast<uint64_t>(DaysSinceEpoch(day)) * 24 + h;
    x = (x ^ (x >> 16)) * 0x45d9f3bULL;
    x = (x ^ (x >> 16)) * 0x45d9f3bULL;
    x ^= x >> 16;
    weight[h] = kHourShape[h] * (75 + static_cast<int64_t>(x % 51));
    sum += weight[h];
  }
  std::array<int64_t, 24> count{};
  std::array<int64_t, 24> rest{};
  int64_t given = 0;
  for (size_t h = 0; h < weight.size(); ++h) {
    count[h] = n * weight[h] / sum;
    rest[h] = n * weight[h] % sum;
    given += count[h];
  }
  std::array<size_t, 24> order{};
  for (size_t h = 0; h < order.size(); ++h) order[h] = h;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return rest[a] > rest[b]; });
  for (size_t k = 0; given < n; ++k, ++given) ++count[order[k]];
  return count;
}

// The player numbered j of day d, the uid-th of the week, registering in the hour given, k-th of
// the n of that hour, all within the hour's first 25 minutes, so that every payment falls before
// the day's last run of the recharge jobs (23:30); it logs in on the day and then on the later
// days that its number picks; a quarter pay on their first day, every other one of them again at
// its next visit when that is before that last run.
Player MakePlayer(const ptime::Date& first, int64_t days, int64_t d, int64_t uid, int64_t hour,
                  int64_t k, int64_t n) {
  Player p;
  p.uid = static_cast<int32_t>(uid);
  p.account = "demo" + std::to_string(p.uid);
  p.nick = "玩家" + std::to_string(p.uid);
  const int64_t into_day = hour * kHour + (k * 25 / n) * kMinute;
  p.registered = ptime::LocalDayWindow(ptime::AddDays(first, d)).start_ms + into_day;
  for (int64_t later = d; later < days; ++later) {
    if (later > d && (p.uid + later) % 3 == 0) continue;
    p.visits.push_back(ptime::LocalDayWindow(ptime::AddDays(first, later)).start_ms + into_day +
                       10 * kMinute);
  }
  if (p.uid % 4 == 0) {
    p.paid.emplace_back(p.registered + 5 * kMinute, static_cast<int32_t>(600 * (1 + p.uid % 5)));
  }
  if (p.uid % 8 == 0 && p.visits.size() > 1 && hour < 23) {
    p.paid.emplace_back(p.visits[1] + 5 * kMinute, 3000);
  }
  p.level = static_cast<int32_t>(1 + p.uid % 40);
  p.vip = static_cast<int32_t>(p.uid % 6);
  return p;
}

void AddOrders(Week& w, const Player& p, const std::string& server) {
  for (size_t n = 0; n < p.paid.size(); ++n) {
    const std::string time = ptime::FormatDateTime(p.paid[n].first / 1000);
    const std::string bill = "demo-" + std::to_string(p.uid) + "-" + std::to_string(n + 1);
    w.pays.push_back(Field({{"_class", "pay"},
                            {"openid", p.account},
                            {"uid", p.uid},
                            {"region", static_cast<int32_t>(std::stol(server))},
                            {"channel", "local"},
                            {"status", 1},
                            {"handlestatus", 1},
                            {"pay_item", std::to_string(1 + p.uid % 3)},
                            {"billno", bill},
                            {"money", p.paid[n].second},
                            {"cporderId", "cp-" + bill},
                            {"level", p.level},
                            {"vipLevel", p.vip},
                            {"creattime", time},
                            {"callbaktime", time},
                            {"handletime", time},
                            {"payWay", "local"}}));
  }
}

// The player's recharge record: the amounts in cents, this month's and the month before's apart.
Document RechargeInfo(const Player& p, const ptime::Date& today) {
  int32_t saved = 0, month = 0, month_before = 0;
  for (const auto& [when, cents] : p.paid) {
    saved += cents;
    const ptime::Date on = ptime::LocalDate(when);
    (on.year == today.year && on.month == today.month ? month : month_before) += cents;
  }
  return Field({{"saveAmt", saved},
                {"soulCrystalAmt", saved / 10},
                {"monthSaveAmt", month},
                {"smonthSaveAmt", month_before},
                {"isFirst", p.paid.empty() ? 0 : 1},
                {"isDayFirst", 0},  // nobody has paid today yet
                {"createTime", p.registered}});
}

// Gold coins from a quest and a mail, some spent in the shop at the last visit; potions likewise.
// The player's document holds the totals its logs end with.
void AddPlayerAndItems(Week& w, const Player& p, const ptime::Date& today) {
  const int64_t at = p.registered, last = p.visits.back();
  ItemFlow coins{1001}, potions{2001};
  coins.Change(w.items, p, at + kMinute, 0, 3, 100 + p.uid % 50);
  coins.Change(w.items, p, at + 2 * kMinute, 0, 1, 20);
  coins.Change(w.items, p, last + kMinute, 1, 2, 30 + p.uid % 20);
  potions.Change(w.items, p, at + kMinute + 30000, 0, 3, 5);
  potions.Change(w.items, p, at + 3 * kMinute, 0, 1, 2 + p.uid % 3);
  potions.Change(w.items, p, last + 2 * kMinute, 1, 2, 3);
  w.players.push_back(
      Field({{"_id", p.uid},
             {"playerManager", Field({{"nickName", p.nick},
                                      {"openId", p.account},
                                      {"level", p.level},
                                      {"vipLevel", p.vip},
                                      {"createTime", at},
                                      {"loginTime", last},
                                      {"rechargeInfo", RechargeInfo(p, today)}})},
             {"itemManager",
              Field({{"itemMap", Field({{std::to_string(coins.item), coins.Held()},
                                        {std::to_string(potions.item), potions.Held()}})}})}}));
}

Week MakeWeek(const ptime::Date& first, int64_t days, const std::string& server) {
  const ptime::Date today = ptime::AddDays(first, days);
  const int64_t last_day = ptime::LocalDayWindow(ptime::AddDays(first, days - 1)).start_ms;
  Week w;
  std::vector<std::pair<int64_t, std::string>> world, guild;  // the chat: when, element
  int64_t uid = 100001;
  for (int64_t d = 0; d < days; ++d) {
    const ptime::Date day = ptime::AddDays(first, d);
    const std::array<int64_t, 24> hours = HoursOf(day, PlayersOn(day));
    std::vector<std::array<int64_t, 3>> slots;  // hour, k-th of the hour, the hour's players
    for (int64_t h = 0; h < 24; ++h) {
      for (int64_t k = 0; k < hours[h]; ++k) slots.push_back({h, k, hours[h]});
    }
    for (int64_t j = 0; j < static_cast<int64_t>(slots.size()); ++j, ++uid) {
      const auto& [hour, k, n] = slots[j];
      const Player p = MakePlayer(first, days, d, uid, hour, k, n);
      w.regs.push_back(Field({{"register", Field({{"uid", p.uid},
                                                  {"openId", p.account},
                                                  {"serverId", server},
                                                  {"registerTime", p.registered}})}}));
      for (const int64_t login : p.visits) {
        w.logins.push_back(Field({{"loginTime", Field({{"uid", p.uid},
                                                       {"openId", p.account},
                                                       {"serverId", server},
                                                       {"loginTime", login}})}}));
      }
      AddOrders(w, p, server);
      AddPlayerAndItems(w, p, today);
      // A few words on heroes, and the last day's chat; a third of that day's players are on.
      if (j % 8 == 3) {
        w.comments.push_back(
            Field({{"_id", "hc-" + std::to_string(p.uid)},
                   {"serverId", server},
                   {"heroId", static_cast<int32_t>(101 + p.uid % 3)},
                   {"uid", std::to_string(p.uid)},
                   {"uName", p.nick},
                   {"content", (p.uid % 2 ? "这个英雄前期很强" : "技能特效好看，就是太贵")},
                   {"likes", static_cast<int32_t>(p.uid % 17)},
                   {"time", (p.registered + kHour) / 1000}}));  // Unix seconds
      }
      if (p.visits.back() < last_day) continue;
      ++w.online;
      if (j % 8 != 0 && j % 8 != 5) continue;
      const bool in_guild = j % 8 == 5;
      const int64_t said = p.visits.back() + 3 * kMinute;
      const pjson::Value chat = {
          {"uid", p.uid},
          {"name", p.nick},
          {"type", in_guild ? 2 : 1},
          {"message", in_guild ? "今晚公会战，八点集合" : "有人组队打副本吗？"},
          {"time", said},
          {"status", 0}};
      (in_guild ? guild : world).emplace_back(said, pjson::Write(chat));
    }
  }
  w.online /= 3;
  std::sort(world.begin(), world.end());
  std::sort(guild.begin(), guild.end());
  for (auto& entry : world) w.chat_world.push_back(std::move(entry.second));
  for (auto& entry : guild) w.chat_guild.push_back(std::move(entry.second));
  return w;
}

// The live figures the game keeps in Redis: the chat cache of two chat types and the online count.
// Keys that already exist are left as they are (the game writes them; a second set-up shares them).
std::string LoadLive(const std::string& setting, const std::string& server, const Week& w) {
  auto options = opsdesk::platform::redis::ParseSetting(setting);
  if (!options.ok()) return "the Redis setting: " + options.error();
  opsdesk::platform::redis::Client redis(*options);
  const struct {
    std::string key;
    const std::vector<std::string>& lines;
  } chats[] = {{server + ":CHAT_INFO_CACHE:1", w.chat_world},
               {server + ":CHAT_INFO_CACHE:2", w.chat_guild}};
  for (const auto& chat : chats) {
    auto held = redis.Command({"EXISTS", chat.key});
    if (!held.ok()) return "Redis: " + held.error();
    if (held->integer != 0 || chat.lines.empty()) continue;
    std::vector<std::string> push = {"RPUSH", chat.key};
    push.insert(push.end(), chat.lines.begin(), chat.lines.end());
    if (auto r = redis.Command(push); !r.ok()) return "Redis: " + r.error();
  }
  auto set = redis.Command({"SET", "ONLINE_NUM:" + server, std::to_string(w.online), "NX"});
  if (!set.ok()) return "Redis: " + set.error();
  return "";
}

// A week of the game's records of the server, ending yesterday, then the statistics the jobs
// would have stored over it, each run on the clock it would have run at.
int Demo(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
         const std::vector<std::string>& args) {
  const std::string &core = args[0], &login = args[1], &server = args[3], &redis = args[4];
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
  constexpr int64_t kDays = 7;
  const ptime::Date first = ptime::AddDays(ptime::Today(), -kDays);
  const Week w = MakeWeek(first, kDays, server);
  namespace gi = opsdesk::library::mongo::gameinfo;
  namespace gm = opsdesk::library::mongo::gm;
  const struct {
    const std::string& db;
    const char* coll;
    const std::vector<Document>& docs;
  } loads[] = {{core, gi::TableLogRegister, w.regs}, {core, gi::TableLogLogin, w.logins},
               {core, gi::TablePay, w.pays},         {core, gm::TableHeroComment, w.comments},
               {game, gi::TableZelkUser, w.players}, {game, gi::TableItemlog, w.items}};
  for (const auto& load : loads) {
    Array docs(load.docs.begin(), load.docs.end());
    auto r = pool->RunCommand(load.db, Document{{"insert", load.coll}, {"documents", docs}});
    if (!r.ok()) {
      std::cerr << "local_setup: loading " << load.coll << " failed: " << r.error() << "\n";
      return 1;
    }
  }
  std::vector<std::string> failed;
  if (std::string live = LoadLive(redis, server, w); !live.empty()) failed.push_back(live);

  // The day walks start at the week's first day: older days hold nothing.
  auto config = opsdesk::platform::config::Parse("startday = \"" + ptime::FormatDate(first) +
                                                 "\"\n[db]\ncore = \"" + core + "\"\nlogin = \"" +
                                                 login + "\"\nprefix = \"" + args[2] + "\"\n");
  if (!config.ok()) {
    std::cerr << "local_setup: " << config.error() << "\n";
    return 1;
  }
  auto ctx = opsdesk::app::MakeContext(*config, pool);
  namespace task = opsdesk::library::task;
  auto run = [&](const char* job, opsdesk::Status st) {
    if (!st.ok()) failed.push_back(std::string(job) + ": " + st.error());
  };
  for (int64_t d = 0; d < kDays; ++d) {
    const int64_t midnight = ptime::LocalDayWindow(ptime::AddDays(first, d)).start_ms;
    for (int64_t h = 0; h < 24; ++h) {  // each run at hh:00:05 counts the hour before
      const ptime::ManualClock hour(midnight + (h + 1) * kHour + 5000);
      run("Hour", task::Hour(*ctx, hour));
      run("HourLogin", task::HourLogin(*ctx, hour));
    }
    // The day's last run of the recharge jobs; today has had none yet.
    const ptime::ManualClock evening(midnight + 23 * kHour + 30 * kMinute);
    run("StatisticalRecharge", task::StatisticalRecharge(*ctx, evening));
    run("StatisticalRecharge_Server", task::StatisticalRecharge_Server(*ctx, evening));
  }
  const int64_t today = ptime::LocalDayWindow(ptime::Today()).start_ms;
  const ptime::ManualClock one(today + kHour), half_past_one(today + kHour + 30 * kMinute);
  run("StatisticalLTV", task::StatisticalLTV(*ctx, one));
  run("StatisticalLTV_Server", task::StatisticalLTV_Server(*ctx, one));
  run("Liucun", task::Liucun(*ctx, half_past_one));
  run("LiucunByServer", task::LiucunByServer(*ctx, half_past_one));
  for (const auto& f : failed) std::cerr << "local_setup: " << f << "\n";
  std::cout << "local_setup: demo data of server " << server << " loaded: " << w.regs.size()
            << " registrations, " << w.logins.size() << " logins, " << w.pays.size()
            << " payments, " << w.players.size() << " players, " << w.items.size() << " item logs, "
            << w.comments.size() << " hero comments, " << w.chat_world.size() + w.chat_guild.size()
            << " chat lines since " << ptime::FormatDate(first) << "\n";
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
  const bool known = (command == "register" && args.size() == 4) ||
                     (command == "demo" && args.size() == 5) ||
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
