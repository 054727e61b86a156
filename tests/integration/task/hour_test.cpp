// The hourly registration and login jobs on a fixed clock over seeded logs: which records belong
// to the hour, the documents per server and in total, the printed lines, runs that find the hour
// done, and runs that end on a failed read or a lost store and the run that completes them.
#include "library/task/hour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/context/context.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/private_ferret.h"

namespace opsdesk::library::task {
namespace {

using mongo::Document;
using mongo::Mgo;
using mongo::Value;
namespace ptime = platform::time;

// Local "YYYY-MM-DD HH:MM:SS" as Unix milliseconds, plus extra milliseconds.
int64_t Ms(const char* local, int64_t extra = 0) {
  return *ptime::ParseDateTime(local) * 1000 + extra;
}

Document Reg(int64_t uid, Value server, int64_t ms) {
  Document reg{{"uid", Value::Int(uid)}, {"openId", "acc" + std::to_string(uid)}};
  if (!server.IsNull()) reg.Append("serverId", std::move(server));
  reg.Append("registerTime", ms);
  return Document{{"register", std::move(reg)}};
}

Document Login(int64_t uid, const char* server, int64_t ms) {
  return Document{{"loginTime", Document{{"uid", Value::Int(uid)},
                                         {"openId", "acc" + std::to_string(uid)},
                                         {"serverId", server},
                                         {"loginTime", ms}}}};
}

using Job = Status (*)(const task::JobContext&, const ptime::Clock&, std::stop_token);

class HourJobs : public testing::MongoTest {
 protected:
  void SetUp() override { ctx_ = ContextOn(db().pool(), db().name()); }

  static std::shared_ptr<app::Context> ContextOn(std::shared_ptr<platform::mongo::Pool> pool,
                                                 const std::string& name) {
    auto config =
        platform::config::Parse("[db]\ncore = \"" + name + "\"\nlogin = \"" + name + "\"\n");
    EXPECT_TRUE(config.ok());
    return app::MakeContext(*config, std::move(pool));
  }
  Mgo H(const std::string& collection) { return Mgo(db().name(), collection, db().pool()); }
  void Insert(const char* collection, const std::vector<Document>& docs) {
    for (const auto& d : docs) ASSERT_TRUE(H(collection).Insert(d, mongo::Report::Silent).ok());
  }
  // Runs a job at a local time; the lines it printed go to printed_.
  Status Run(Job job, const char* local, const app::Context* ctx = nullptr) {
    platform::log::Capture capture;
    const ptime::ManualClock clock(Ms(local));
    Status st = job(ctx ? *ctx : *ctx_, clock, {});
    printed_ = capture.Lines();
    return st;
  }
  // "creatday hour newuser" of every document, in store order.
  std::vector<std::string> Figures(const std::string& collection) {
    std::vector<std::string> out;
    auto docs = H(collection).FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok()) << docs.error();
    if (!docs.ok()) return out;
    for (const auto& d : *docs) {
      out.push_back(*d.Find("creatday")->GetString() + " " +
                    std::to_string(*d.Find("hour")->ToInt64()) + " " +
                    std::to_string(*d.Find("newuser")->ToInt64()));
    }
    return out;
  }
  using Lines = std::vector<std::string>;

  std::shared_ptr<app::Context> ctx_;
  Lines printed_;
};

// The run of 10:00:05 counts [09:00:00.000, 10:00:00.000): a record on the full hour belongs to
// the hour it opens, so the next run counts it and this one does not.
TEST_F(HourJobs, TheHourIncludesItsStartAndNotItsEnd) {
  Insert("logRegister",
         {Reg(1, "1", Ms("2024-03-05 09:00:00")), Reg(2, "1", Ms("2024-03-05 09:59:59", 999)),
          Reg(2, "1", Ms("2024-03-05 09:30:00")),  // a second record of one player counts again
          Reg(3, "2", Ms("2024-03-05 09:10:00")), Reg(4, "2", Ms("2024-03-05 10:00:00")),
          Reg(5, "1", Ms("2024-03-05 08:59:59", 999))});
  Insert("logLogin",
         {Login(1, "1", Ms("2024-03-05 09:00:00")), Login(1, "1", Ms("2024-03-05 09:20:00")),
          Login(1, "1", Ms("2024-03-05 09:59:59", 999)),  // three logins of one player: 1
          Login(1, "2", Ms("2024-03-05 09:40:00")),       // the same player on a second server
          Login(2, "2", Ms("2024-03-05 09:50:00")), Login(3, "2", Ms("2024-03-05 10:00:00")),
          Login(4, "1", Ms("2024-03-05 08:59:59", 999))});

  ASSERT_TRUE(Run(Hour, "2024-03-05 10:00:05").ok());
  Lines lines = printed_;
  std::sort(lines.begin() + 2, lines.end() - 2);  // the servers come in the store's order
  EXPECT_EQ(lines, (Lines{"当前时间整点：2024-03-05 10:00:00", "查询时间范围 9点 - 10点",
                          "服务器 1    新增注册人数 3", "服务器 2    新增注册人数 1",
                          "新增总注册人数 4", "Hour end"}));
  EXPECT_EQ(Figures("hour_1"), Lines{"2024-03-05 9 3"});
  EXPECT_EQ(Figures("hour_2"), Lines{"2024-03-05 9 1"});
  EXPECT_EQ(Figures("hour"), Lines{"2024-03-05 9 4"});

  ASSERT_TRUE(Run(HourLogin, "2024-03-05 10:00:05").ok());
  lines = printed_;
  std::sort(lines.begin(), lines.end() - 2);
  EXPECT_EQ(lines, (Lines{"服务器 1    新增登录人数 1", "服务器 2    新增登录人数 2",
                          "新增总登录人数 2", "HourLogin end"}));
  EXPECT_EQ(Figures("hour_login_1"), Lines{"2024-03-05 9 1"});
  EXPECT_EQ(Figures("hour_login_2"), Lines{"2024-03-05 9 2"});  // players 1 and 2
  EXPECT_EQ(Figures("hour_login"), Lines{"2024-03-05 9 2"});    // player 1 once

  // The records stamped 10:00:00.000 count in the next hour.
  ASSERT_TRUE(Run(Hour, "2024-03-05 11:00:05").ok());
  ASSERT_TRUE(Run(HourLogin, "2024-03-05 11:00:05").ok());
  EXPECT_EQ(Figures("hour_2"), (Lines{"2024-03-05 9 1", "2024-03-05 10 1"}));
  EXPECT_EQ(Figures("hour_login"), (Lines{"2024-03-05 9 2", "2024-03-05 10 1"}));

  // Every document holds the record's keys in order, the integers as 32-bit integers.
  for (const char* collection : {"hour", "hour_1", "hour_login", "hour_login_2"}) {
    auto docs = H(collection).FindAllDocs(Document{});
    ASSERT_TRUE(docs.ok());
    const Document& d = docs->front();
    EXPECT_EQ(d.Keys(), (std::vector<std::string>{"_id", "creatday", "newuser", "hour", "hourcount",
                                                  "logTime"}))
        << collection;
    EXPECT_EQ(d.Find("_id")->kind(), Value::Kind::ObjectId);
    for (const char* k : {"newuser", "hour", "hourcount"})
      EXPECT_EQ(d.Find(k)->kind(), Value::Kind::Int32) << collection << " " << k;
    EXPECT_EQ(*d.Find("hourcount")->ToInt64(), 0);
    EXPECT_EQ(*d.Find("logTime")->GetString(), "");
  }
}

// The run at 00:00:05 counts hour 23 of the day before; a second run of an hour finds its total
// and writes nothing (Hour prints its two opening lines, HourLogin nothing).
TEST_F(HourJobs, MidnightCountsTheDayBeforeAndASecondRunWritesNothing) {
  Insert("logRegister", {Reg(1, "1", Ms("2024-03-04 23:30:00"))});
  Insert("logLogin", {Login(1, "1", Ms("2024-03-04 23:30:00"))});
  ASSERT_TRUE(Run(Hour, "2024-03-05 00:00:05").ok());
  EXPECT_EQ(printed_[0], "当前时间整点：2024-03-05 00:00:00");
  EXPECT_EQ(printed_[1], "查询时间范围 23点 - 0点");
  ASSERT_TRUE(Run(HourLogin, "2024-03-05 00:00:05").ok());
  for (const char* c : {"hour", "hour_1", "hour_login", "hour_login_1"})
    EXPECT_EQ(Figures(c), Lines{"2024-03-04 23 1"}) << c;

  Insert("logRegister", {Reg(2, "1", Ms("2024-03-04 23:40:00"))});  // arrives late: not counted
  ASSERT_TRUE(Run(Hour, "2024-03-05 00:00:05").ok());
  EXPECT_EQ(printed_, (Lines{"当前时间整点：2024-03-05 00:00:00", "查询时间范围 23点 - 0点"}));
  ASSERT_TRUE(Run(HourLogin, "2024-03-05 00:59:59").ok());
  EXPECT_TRUE(printed_.empty());
  for (const char* c : {"hour", "hour_1", "hour_login", "hour_login_1"})
    EXPECT_EQ(Figures(c), Lines{"2024-03-04 23 1"}) << c;
}

// Both clock changes of the pinned zone (America/New_York, 2024), on instants given in UTC: the
// hour that occurs twice in autumn is counted once, over both occurrences, in its own slot (also
// when a run falls in its second occurrence); the hour skipped in spring gets no document.
TEST_F(HourJobs, ClockChangesCountEachLocalHourOnce) {
  const int64_t h = 3600000;
  const int64_t fall = 1730592000000;    // 2024-11-03 00:00Z; 01:00 EDT at 05Z, 01:00 EST at 06Z
  const int64_t spring = 1710028800000;  // 2024-03-10 00:00Z; 01:00 EST at 06Z, 03:00 EDT at 07Z
  struct Case {
    const char* name;
    std::vector<int64_t> records;  // one player each, server 1
    std::vector<int64_t> runs;     // five seconds after each full hour, in order
    Lines figures;                 // of the total collection
    Lines opening;                 // Hour's two opening lines of the last run
  } cases[] = {
      {"autumn",
       {fall + 4 * h + 1800000, fall + 5 * h + 1800000, fall + 6 * h + 1800000,
        fall + 7 * h + 1800000},
       {fall + 5 * h + 5000, fall + 6 * h + 5000, fall + 7 * h + 5000, fall + 8 * h + 5000},
       {"2024-11-03 0 1", "2024-11-03 1 2", "2024-11-03 2 1"},
       {"当前时间整点：2024-11-03 03:00:00", "查询时间范围 2点 - 3点"}},
      {"spring",
       {spring + 5 * h + 1800000, spring + 6 * h + 1800000, spring + 7 * h + 1800000},
       {spring + 6 * h + 5000, spring + 7 * h + 5000, spring + 8 * h + 5000},
       {"2024-03-10 0 1", "2024-03-10 1 1", "2024-03-10 3 1"},
       {"当前时间整点：2024-03-10 04:00:00", "查询时间范围 3点 - 4点"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* coll : {"logRegister", "logLogin", "hour", "hour_1", "hour_login"})
      (void)H(coll).DeleteAll(Document{}, mongo::Report::Silent);
    int64_t uid = 1;
    for (int64_t ms : c.records) {
      Insert("logRegister", {Reg(uid, "1", ms)});
      Insert("logLogin", {Login(uid, "1", ms), Login(uid, "1", ms + 60000)});
      ++uid;
    }
    for (int64_t now : c.runs) {
      platform::log::Capture capture;
      const ptime::ManualClock clock(now);
      ASSERT_TRUE(Hour(*ctx_, clock, {}).ok()) << now;
      printed_ = capture.Lines();
      ASSERT_TRUE(HourLogin(*ctx_, clock, {}).ok()) << now;
    }
    ASSERT_GE(printed_.size(), 2u);
    EXPECT_EQ(Lines(printed_.begin(), printed_.begin() + 2), c.opening);
    EXPECT_EQ(Figures("hour"), c.figures);
    EXPECT_EQ(Figures("hour_1"), c.figures);
    EXPECT_EQ(Figures("hour_login"), c.figures);  // two logins of a player count once
  }
}

// An hour without records still gets its total of 0. Records without a server id go to the
// collection "hour_"; a server id that cannot name a collection, or is not a text, gets no
// document of its own but still counts in the total.
TEST_F(HourJobs, EmptyHoursAndServerIdsAsTheyNameCollections) {
  ASSERT_TRUE(Run(Hour, "2024-03-05 10:00:05").ok());
  EXPECT_EQ(printed_.back(), "Hour end");
  EXPECT_EQ(printed_[printed_.size() - 2], "新增总注册人数 0");
  ASSERT_TRUE(Run(HourLogin, "2024-03-05 10:00:05").ok());
  EXPECT_EQ(printed_, (Lines{"新增总登录人数 0", "HourLogin end"}));
  EXPECT_EQ(Figures("hour"), Lines{"2024-03-05 9 0"});
  EXPECT_EQ(Figures("hour_login"), Lines{"2024-03-05 9 0"});

  Insert("logRegister",
         {Reg(1, nullptr, Ms("2024-03-05 10:10:00")), Reg(2, "a.b", Ms("2024-03-05 10:10:00")),
          Reg(3, Value::Int(7), Ms("2024-03-05 10:10:00"))});
  ASSERT_TRUE(Run(Hour, "2024-03-05 11:00:05").ok());
  std::string all;
  for (const auto& l : printed_) all += l + "\n";
  EXPECT_NE(all.find("服务器     新增注册人数 1\n"), std::string::npos) << all;
  EXPECT_NE(all.find("[WARN] Hour: server id \"a.b\" left out"), std::string::npos) << all;
  EXPECT_NE(all.find("[WARN] Hour: server id \"7\" left out"), std::string::npos) << all;
  EXPECT_NE(all.find("新增总注册人数 3\nHour end\n"), std::string::npos) << all;
  EXPECT_EQ(Figures("hour_"), Lines{"2024-03-05 10 1"});
  EXPECT_EQ(Figures("hour"), (Lines{"2024-03-05 9 0", "2024-03-05 10 3"}));
}

// A failed existence test or a failed read of the hour's logs ends the run before it writes: no
// total of 0 that would mark the hour done.
TEST_F(HourJobs, AFailedTestOrReadEndsTheRunBeforeItWrites) {
  Insert("logRegister", {Reg(1, "1", Ms("2024-03-05 09:30:00"))});
  Insert("logLogin", {Login(1, "1", Ms("2024-03-05 09:30:00"))});
  auto dead = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(dead.ok());
  const auto Dead = [&](const Mgo& m) { return Mgo(m.database(), m.collection(), dead.value()); };
  struct Case {
    const char* name;
    Job job;
    bool dead_log;  // else the statistics collections are unreachable
  } cases[] = {{"Hour, log", Hour, true},
               {"Hour, existence test", Hour, false},
               {"HourLogin, log", HourLogin, true},
               {"HourLogin, existence test", HourLogin, false}};
  for (const auto& c : cases) {
    auto ctx = ContextOn(db().pool(), db().name());
    auto& game = ctx->game;
    if (c.dead_log) {
      game.ModelRegister = Dead(game.ModelRegister);
      game.ModeLogin = Dead(game.ModeLogin);
    } else {
      game.ModelHour = Dead(game.ModelHour);
      game.ModelHourLogin = Dead(game.ModelHourLogin);
    }
    EXPECT_FALSE(Run(c.job, "2024-03-05 10:00:05", ctx.get()).ok()) << c.name;
    for (const auto& l : printed_) EXPECT_EQ(l.find(" end"), std::string::npos) << c.name << l;
    for (const char* coll : {"hour", "hour_1", "hour_login", "hour_login_1"})
      EXPECT_TRUE(Figures(coll).empty()) << c.name << " " << coll;
  }
  ASSERT_TRUE(Run(Hour, "2024-03-05 10:00:05").ok());
  ASSERT_TRUE(Run(HourLogin, "2024-03-05 10:00:05").ok());
  EXPECT_EQ(Figures("hour"), Lines{"2024-03-05 9 1"});
  EXPECT_EQ(Figures("hour_login"), Lines{"2024-03-05 9 1"});
}

// The store goes away while a run writes the servers' documents and comes back: the run ends
// without a total, and a later run of the same hour writes every missing document and the total
// once, keeping the server documents already written.
TEST_F(HourJobs, StoreOutageMidRun) {
  constexpr int kServers = 300;
  testing::PrivateFerret ferret;
  ferret.Start();
  auto pool = platform::mongo::Pool::Create(ferret.Uri());
  ASSERT_TRUE(pool.ok());
  auto ctx = ContextOn(pool.value(), "outage");
  for (int s = 0; s < kServers; ++s) {
    for (int p = 0; p <= s % 3; ++p) {
      ASSERT_TRUE(ctx->game.ModelRegister
                      .Insert(Reg(s * 10 + p, std::to_string(s).c_str(),
                                  Ms("2024-03-05 09:00:00", s * 1000 + p)),
                              mongo::Report::Silent)
                      .ok());
    }
  }
  // The servers' collections exist before the run, so that the outage comes between two
  // inserts: the test server killed while it creates a collection can leave that collection
  // unusable after its restart, which no later run could mend.
  for (int s = 0; s < kServers; ++s) {
    const Mgo m = ctx->game.ModelHour.ServerCollection(std::to_string(s));
    ASSERT_TRUE(m.RunCommand(Document{{"create", m.collection()}}, mongo::Report::Silent).ok());
  }
  // Documents of the database: the registrations, then each server's figure as it is written.
  const auto documents = [&] {
    auto r = ctx->game.ModelHour.RunCommand(Document{{"dbStats", 1}}, mongo::Report::Silent);
    const Value* objects = r.ok() ? r->Find("objects") : nullptr;
    auto n = objects ? objects->ToInt64() : std::nullopt;
    return n ? *n : int64_t{-1};
  };
  const int64_t registrations = documents();
  ASSERT_GT(registrations, 0);
  const auto servers_written = [&] { return documents() - registrations; };

  Status first = Ok();
  {
    platform::log::Capture capture;  // the failed inserts are printed
    std::atomic<bool> done{false};
    std::thread run([&] {
      const ptime::ManualClock clock(Ms("2024-03-05 10:00:05"));
      first = Hour(*ctx, clock, {});
      done = true;
    });
    while (!done && servers_written() < 30)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ferret.Kill();
    run.join();
  }
  ASSERT_FALSE(first.ok()) << "the run ended before the server went away";
  ferret.Start();
  // The driver finds the restarted server again in the background; on a loaded machine that can
  // take long. Wait for the store to answer through the pool, then run again until a run gets
  // through; the deadline only keeps a store that never comes back from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (documents() < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Status second = Run(Hour, "2024-03-05 10:00:05", ctx.get());
  while (!second.ok() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    second = Run(Hour, "2024-03-05 10:00:05", ctx.get());
  }
  std::string failures;  // the run's lines other than the servers' figures
  for (const auto& line : printed_) {
    if (line.rfind("服务器 ", 0) != 0) failures += "\n  " + line;
  }
  ASSERT_TRUE(second.ok()) << second.error() << "; the run's other lines:" << failures;
  EXPECT_EQ(printed_.back(), "Hour end");

  const auto count = [&](const Mgo& m) {
    auto docs = m.FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok()) << docs.error();
    return docs.ok() ? docs->size() : 0u;
  };
  int64_t total = 0;
  for (int s = 0; s < kServers; ++s) {
    const Mgo m = ctx->game.ModelHour.ServerCollection(std::to_string(s));
    ASSERT_EQ(count(m), 1u) << "server " << s;
    total += *m.FindAllDocs(Document{})->front().Find("newuser")->ToInt64();
  }
  EXPECT_EQ(total, kServers / 3 * 6);
  auto totals = ctx->game.ModelHour.FindAllDocs(Document{});
  ASSERT_TRUE(totals.ok());
  ASSERT_EQ(totals->size(), 1u);
  EXPECT_EQ(*totals->front().Find("newuser")->ToInt64(), total);
}

}  // namespace
}  // namespace opsdesk::library::task
