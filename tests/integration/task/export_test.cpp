// The export jobs called directly on a fixed clock, in a working directory of their own with the
// game tables under config/server: the exact bytes of every file, the servers they cover, the
// names they refuse, and the previous file kept when a store read fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/context/context.h"
#include "library/mongo/mgo.h"
#include "library/task/daily_export.h"
#include "library/task/export_file.h"
#include "library/task/monthly_export.h"
#include "library/task/table.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"

namespace opsdesk::library::task {
namespace {

namespace fs = std::filesystem;
namespace ptime = platform::time;
using mongo::Document;
using mongo::Mgo;
using mongo::Value;

// The run at 00:10 exports the day before (in the pinned zone).
ptime::ManualClock RunClock() {
  return ptime::ManualClock(*ptime::ParseDateTime("2024-03-05 00:10:00") * 1000);
}

std::string Ms(const char* local) { return std::to_string(*ptime::ParseDateTime(local) * 1000); }

class ExportJobs : public testing::MongoTest {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    work_ = fs::temp_directory_path() / testing::UniqueName("export");
    fs::create_directories(work_ / "config" / "server");
    fs::current_path(work_);
    Configure("demo");
    WriteTable("Item.csv", "\xEF\xBB\xBFId,Note\n101,Gold\n102,\"Gem, big\"\n103,Sword\n");
    WriteTable("RechargeCommodityConfig.csv",
               "Id,Price,BaseReward,PriceWeight\n"
               "3,6,101#1|102#2,1#3\n"
               "7,30,103#5,1\n"
               "8,10,101#1|102#1,1#1#1\n"
               "9,12,104,1\n"
               "10,5,105#2|106#1,0#0\n"
               "11,9.9,107#1#extra,1\n");
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    fs::remove_all(work_);
    for (const auto& extra : extra_dbs_) (void)db().pool()->DropDatabase(extra);
  }

  void Configure(const std::string& game_name) {
    auto config =
        platform::config::Parse("[db]\ncore = \"" + db().name() + "\"\nprefix = \"" + db().name() +
                                "\"\n[game]\nname = \"" + game_name + "\"\n");
    ASSERT_TRUE(config.ok()) << config.error();
    ctx_ = app::MakeContext(*config, db().pool());
  }
  void WriteTable(const char* file, const std::string& text) {
    std::ofstream(work_ / "config" / "server" / file, std::ios::binary) << text;
  }

  Mgo Core(const char* collection) { return Mgo(db().name(), collection, db().pool()); }
  // The item log of a server (db.prefix + server id), dropped after the test.
  Mgo ItemLog(const std::string& server_id) {
    extra_dbs_.push_back(db().name() + server_id);
    return Mgo(db().name() + server_id, "itemLog", db().pool());
  }
  static void Insert(const Mgo& m, const std::vector<Document>& docs) {
    for (const auto& d : docs) {
      auto r = m.Insert(d, mongo::Report::Silent);
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
  static Document Server(int64_t id, const char* server_id, const char* exportdata = "1") {
    return Document{{"_id", Value::Int(id)},
                    {"server_id", server_id},
                    {"exportdata", exportdata},
                    {"time_zone", "UTC+8"},
                    {"currency", "CNY"}};
  }
  static Document Order(const char* billno, const char* openid, const char* pay_item,
                        const char* creattime, int32_t region = 7, int32_t status = 1,
                        int32_t handled = 1) {
    return Document{{"openid", openid},        {"uid", 1},
                    {"region", region},        {"status", status},
                    {"handlestatus", handled}, {"pay_item", pay_item},
                    {"billno", billno},        {"money", 600},
                    {"creattime", creattime},  {"payWay", "alipay"}};
  }
  static Document Log(int32_t uid, int32_t type, int32_t item, int32_t num, std::string time) {
    return Document{{"uid", uid},
                    {"type", type},
                    {"itemId", item},
                    {"itemnum", num},
                    {"time", std::move(time)}};
  }
  static Document Account(int32_t id, const char* open_id, const char* server, int32_t uid) {
    return Document{{"_id", id}, {"openId", open_id}, {"serverId", server}, {"uid", uid}};
  }

  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The files the jobs left in the working directory (hidden ones included), sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(work_))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  Status Run(JobFn job) { return job(*ctx_, RunClock(), {}); }

  // A handle like the real one whose store is out of reach.
  static Mgo Unreachable(const Mgo& real) {
    auto dead =
        platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                      "/?serverSelectionTimeoutMS=300&connectTimeoutMS=300");
    EXPECT_TRUE(dead.ok());
    return Mgo(real.database(), real.collection(), *dead);
  }

  // Orders and item logs of server 7 around yesterday (2024-03-04), with the commodity rows that
  // split, price and name their rewards; server 8 is exported without any, server 9 not exported.
  void SeedDailyData() {
    const Mgo servers = Core("server_info"), pay = Core("pay"), logs = ItemLog("7"),
              accounts = Core("user_info");
    Insert(servers, {Server(1, "7"), Server(2, "8"), Server(3, "9", "0")});
    Insert(pay, {
                    Order("B1", "acc1", "3", "2024-03-04 10:00:00"),   // two rewards
                    Order("", "acc2", "7", "2024-03-04 23:59:59"),     // no billno
                    Order("B3", "acc3", "8", "2024-03-04 00:00:00"),   // weights 3 for 2
                    Order("B4", "acc4", "9", "2024-03-04 11:00:00"),   // no "#"
                    Order("B5", "acc5", "99", "2024-03-04 11:00:00"),  // no row
                    Order("B6", "acc6", "10", "2024-03-04 12:00:00"),  // weights total 0
                    Order("B7", "acc7", "11", "2024-03-04 13:00:00"),  // "#" twice
                    // not yesterday's, not paid, not handled, another region
                    Order("X1", "x", "3", "2024-03-03 23:59:59"),
                    Order("X2", "x", "3", "2024-03-05 00:00:00"),
                    Order("X3", "x", "3", "2024-03-04 10:00:00", 7, 0, 1),
                    Order("X4", "x", "3", "2024-03-04 10:00:00", 7, 1, 0),
                    Order("X5", "x", "3", "2024-03-04 10:00:00", 6),
                });
    Insert(logs, {
                     Log(1001, 1, 101, 3, Ms("2024-03-04 08:00:00")),
                     Log(1002, 1, 102, 1, Ms("2024-03-04 09:30:00")),
                     Log(1001, 0, 103, 2, Ms("2024-03-04 10:00:00")),
                     Log(1003, 1, 101, 4, Ms("2024-03-04 23:59:59")),
                     Log(1001, 1, 104, 1, Ms("2024-03-04 00:00:00") + "x"),
                     Log(1003, 0, 101, 9, Ms("2024-03-04 06:00:00")),
                     Log(1001, 1, 101, 5, Ms("2024-03-03 23:59:59")),
                     Log(1001, 2, 101, 5, Ms("2024-03-04 12:00:00")),
                 });
    // Player 1003 has two accounts on server 7 (the last counts) and one on server 8.
    Insert(accounts, {Account(1, "acc1001", "7", 1001), Account(2, "old", "7", 1003),
                      Account(3, "new", "7", 1003), Account(4, "other", "8", 1003)});
  }

  std::shared_ptr<app::Context> ctx_;
  fs::path work_;

 private:
  fs::path saved_cwd_;
  std::vector<std::string> extra_dbs_;
};

TEST_F(ExportJobs, DailyFilesHoldYesterdaysLinesForEveryExportedServer) {
  SeedDailyData();
  platform::log::Capture capture;
  const mode_t old = ::umask(022);
  ASSERT_TRUE(Run(&logCharge).ok());
  ASSERT_TRUE(Run(&logThrow).ok());
  ASSERT_TRUE(Run(&logGoods).ok());
  ::umask(old);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"logCharge end", "logCharge end",
                                                       "logThrow end", "logGoods end"}));
  EXPECT_TRUE(capture.Lines(platform::log::Stream::Err).empty());

  EXPECT_EQ(Files(), (std::vector<std::string>{
                         "log_charge_2024-03-04_7_demo.txt", "log_charge_2024-03-04_8_demo.txt",
                         "log_goods_2024-03-04_7_demo.txt", "log_goods_2024-03-04_8_demo.txt",
                         "log_throw_2024-03-04_7_demo.txt", "log_throw_2024-03-04_8_demo.txt"}));
  const std::string tail = "\tUTC+8\tCNY\talipay\t600";
  EXPECT_EQ(Read("log_charge_2024-03-04_7_demo.txt"),
            "B1\tacc1\t101\tGold\t1\t2024-03-04 10:00:00" + tail + "\n" +
                "\"B1\tacc1\t102\tGem, big\t1\t2024-03-04 10:00:00" + tail + "\"\n" +
                "\"\tacc2\t103\tSword\t2\t2024-03-04 23:59:59" + tail + "\"\n" +
                "B3\tacc3\t101\tGold\t2\t2024-03-04 00:00:00" + tail + "\n" +
                "\"B3\tacc3\t102\tGem, big\t2\t2024-03-04 00:00:00" + tail + "\"\n" +
                "B6\tacc6\t105\t\t2\t2024-03-04 12:00:00" + tail + "\n" +
                "B6\tacc6\t106\t\t2\t2024-03-04 12:00:00" + tail + "\n" +
                "B7\tacc7\t107\t\t2\t2024-03-04 13:00:00" + tail + "\n");
  EXPECT_EQ(Read("log_throw_2024-03-04_7_demo.txt"),
            "acc1001\t101\t2024-03-04 08:00:00\tUTC+8\t3\n"
            "\"\t102\t2024-03-04 09:30:00\tUTC+8\t1\"\n"
            "new\t101\t2024-03-04 23:59:59\tUTC+8\t4\n"
            "acc1001\t104\t0001-01-01 00:00:00\tUTC+8\t1\n");
  EXPECT_EQ(
      Read("log_goods_2024-03-04_7_demo.txt"),
      "acc1\t101\t2024-03-04 10:00:00\tUTC+8\t1\t0\t1.5\t\t0\n"
      "acc1\t102\t2024-03-04 10:00:00\tUTC+8\t2\t0\t4.5\t\t0\n"
      "acc2\t103\t2024-03-04 23:59:59\tUTC+8\t5\t0\t30\t\t0\n"
      "acc6\t105\t2024-03-04 12:00:00\tUTC+8\t2\t0\tNaN\t\t0\n"
      "acc6\t106\t2024-03-04 12:00:00\tUTC+8\t1\t0\tNaN\t\t0\n"
      "acc7\t107\t2024-03-04 13:00:00\tUTC+8\t1\t0\t9.9\t\t0\n"
      "acc1001\t103\t2024-03-04 10:00:00\tUTC+8\t2\tgainSource\tgainPrice\tcoinName\tcoinCost\n"
      "new\t101\t2024-03-04 06:00:00\tUTC+8\t9\tgainSource\tgainPrice\tcoinName\tcoinCost\n");
  for (const char* empty : {"log_charge_2024-03-04_8_demo.txt", "log_throw_2024-03-04_8_demo.txt",
                            "log_goods_2024-03-04_8_demo.txt"})
    EXPECT_EQ(Read(empty), "") << empty;
  struct stat st {};
  ASSERT_EQ(::stat("log_goods_2024-03-04_7_demo.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // rw-rw-rw- less the mask

  // Without an exported server no file is written; only the per-server end line goes.
  ASSERT_TRUE(Core("server_info").DeleteAll(Document{}).ok());
  fs::remove_all(work_ / "log_charge_2024-03-04_7_demo.txt");
  capture.Clear();
  ASSERT_TRUE(Run(&logCharge).ok());
  ASSERT_TRUE(Run(&logThrow).ok());
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"logThrow end"});
  EXPECT_EQ(Files().size(), 5u);
}

TEST_F(ExportJobs, MonthlyFileHoldsEveryAccountWithItsFirstAndLastPaidOrder) {
  Insert(Core("user_info"),
         {Account(1, "payer", "7", 1), Account(2, "unpaid", "7", 2), Account(3, "once", "7", 3),
          Account(4, "once", "8", 3), Account(5, "", "8", 4), Account(6, "broken", "7", 5)});
  Document broken = Order("B", "broken", "3", "2024-01-01 00:00:00");
  broken.Set("money", "600");  // not a number: the order cannot be read
  Insert(
      Core("pay"),
      {Order("P2", "payer", "3", "2024-02-10 08:00:00", 7),
       Order("P1", "payer", "3", "2023-12-31 23:00:00", 8),
       Order("P3", "payer", "3", "2024-02-29 20:00:00", 7),
       Order("U1", "unpaid", "3", "2024-01-01 00:00:00", 7, 1, 0),
       Order("U2", "unpaid", "3", "2024-01-01 00:00:00", 7, 0, 1),
       Order("O1", "once", "3", "2024-02-01 12:00:00"),
       Document{{"status", 1}, {"handlestatus", 1}, {"creattime", "2024-01-01 00:00:00"}}, broken});
  platform::log::Capture capture;
  ASSERT_TRUE(Run(&logRole).ok());
  ASSERT_TRUE(Run(&goodsInfo).ok());
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"logRole end", "goods_info_demo.txt", "goodsInfo end"}));
  EXPECT_EQ(capture.Lines(platform::log::Stream::Err).size(), 1u);  // the order that cannot be read
  EXPECT_EQ(Files(), std::vector<std::string>{"log_role_demo.txt"});
  EXPECT_EQ(Read("log_role_demo.txt"),
            "payer\tpayer\t2023-12-31 23:00:00\t2024-02-29 20:00:00\t1\n"
            "unpaid\tunpaid\t\t\t0\n"
            "once\tonce\t2024-02-01 12:00:00\t2024-02-01 12:00:00\t1\n"
            "once\tonce\t2024-02-01 12:00:00\t2024-02-01 12:00:00\t1\n"
            "\"\t\t\t\t0\"\n"
            "broken\tbroken\t\t\t0\n");
}

// A server_id or game name that would name another directory (or hide a control character in a
// name) writes nothing of its own; the other servers go on.
TEST_F(ExportJobs, NamesThatWouldLeaveTheDirectoryAreRefused) {
  Insert(Core("server_info"), {Server(1, "../escape"), Server(2, "7"), Server(3, "a/b"),
                               Server(4, "..\\x"), Server(5, "x\ny"), Server(6, "..")});
  for (JobFn job : {&logCharge, &logThrow, &logGoods}) {
    platform::log::Capture capture;
    ASSERT_TRUE(Run(job).ok());
    int warnings = 0;
    for (const auto& line : capture.Lines())
      if (line.find("[WARN]") != std::string::npos &&
          line.find("cannot be part of a file name") != std::string::npos)
        ++warnings;
    EXPECT_EQ(warnings, 5);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"log_charge_2024-03-04_7_demo.txt",
                                               "log_goods_2024-03-04_7_demo.txt",
                                               "log_throw_2024-03-04_7_demo.txt"}));
  // Nothing else was made: no directory besides the tables', no file elsewhere.
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(work_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 7u);  // config, config/server, the two tables, the three files
  EXPECT_FALSE(fs::exists(work_.parent_path() / "escape_demo.txt"));

  // A name the file system refuses (too long) is a file that cannot be opened: its lines are lost
  // and the run goes on with the next server.
  const std::string long_id(250, 'x');
  Insert(Core("server_info"), {Server(7, long_id.c_str()), Server(8, "8")});
  {
    platform::log::Capture capture;
    ASSERT_TRUE(Run(&logCharge).ok());
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 9u);  // five refused, and an end line for each of the other servers
    EXPECT_EQ(lines[6].rfind("open file is failed, err:  open ./.log_charge_2024-03-04_xxx", 0), 0u)
        << lines[6];
    EXPECT_NE(lines[6].find("File name too long"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7], "logCharge end");
  }
  EXPECT_TRUE(fs::exists("log_charge_2024-03-04_8_demo.txt"));
  fs::remove("log_charge_2024-03-04_8_demo.txt");

  for (const char* name : {"../demo", "a/b", "x\ty"}) {
    Configure(name);
    fs::remove_all(work_ / "log_charge_2024-03-04_7_demo.txt");
    for (JobFn job : {&logCharge, &logThrow, &logGoods, &logRole}) {
      platform::log::Capture capture;
      Status st = Run(job);
      ASSERT_FALSE(st.ok()) << name;
      EXPECT_NE(st.error().find("game.name"), std::string::npos) << st.error();
    }
    EXPECT_EQ(Files().size(), 2u) << name;
  }
}

// A server id that can stand in a file name but cannot name the server's database is skipped by
// the jobs that read that database, with one WARN line naming it and the reason; the run goes on
// with the other servers. The payment file does not read it and is written for every server.
TEST_F(ExportJobs, ServerWhoseDatabaseCannotBeNamedIsSkipped) {
  const std::string long_id(64, 'x');
  Insert(Core("server_info"),
         {Server(1, "a.b"), Server(2, "x$y"), Server(3, long_id.c_str()), Server(4, "7")});
  for (JobFn job : {&logThrow, &logGoods}) {
    platform::log::Capture capture;
    ASSERT_TRUE(Run(job).ok());
    std::vector<std::string> warned;
    for (const auto& line : capture.Lines()) {
      if (line.find("[WARN]") == std::string::npos) continue;
      EXPECT_NE(line.find("cannot name its database"), std::string::npos) << line;
      for (const std::string& id : {std::string("a.b"), std::string("x$y"), long_id})
        if (line.find("\"" + id + "\"") != std::string::npos) warned.push_back(id);
    }
    EXPECT_EQ(warned, (std::vector<std::string>{"a.b", "x$y", long_id}));
  }
  ASSERT_TRUE(Run(&logCharge).ok());
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         "log_charge_2024-03-04_7_demo.txt", "log_charge_2024-03-04_a.b_demo.txt",
                         "log_charge_2024-03-04_x$y_demo.txt",
                         "log_charge_2024-03-04_" + long_id + "_demo.txt",
                         "log_goods_2024-03-04_7_demo.txt", "log_throw_2024-03-04_7_demo.txt"}));
}

// A store that fails in the middle of a run: the run ends with its reason, the file it was writing
// is not put in place, the previous file stays byte for byte and no temporary file is left.
TEST_F(ExportJobs, AFailedReadKeepsThePreviousFile) {
  SeedDailyData();
  {
    platform::log::Capture quiet;
    for (JobFn job : {&logCharge, &logThrow, &logGoods, &logRole}) ASSERT_TRUE(Run(job).ok());
  }
  // What a run that succeeds now would add.
  Insert(Core("pay"), {Order("B9", "acc9", "3", "2024-03-04 10:00:00")});
  Insert(ItemLog("7"), {Log(1001, 1, 101, 1, Ms("2024-03-04 20:00:00")),
                        Log(1001, 0, 101, 1, Ms("2024-03-04 20:00:00"))});
  Insert(Core("user_info"), {Account(9, "acc9", "7", 1009)});
  struct Case {
    const char* name;
    JobFn job;
    const char* file;
    mongo::Mgo mongo::gameinfo::Handles::*handle;
  } cases[] = {
      {"charge: orders", &logCharge, "log_charge_2024-03-04_7_demo.txt",
       &mongo::gameinfo::Handles::ModelPay},
      {"throw: item logs", &logThrow, "log_throw_2024-03-04_7_demo.txt",
       &mongo::gameinfo::Handles::ModelItemlog},
      {"throw: accounts", &logThrow, "log_throw_2024-03-04_7_demo.txt",
       &mongo::gameinfo::Handles::ModelUserInfo},
      // the purchase lines are written before the item logs fail
      {"goods: item logs", &logGoods, "log_goods_2024-03-04_7_demo.txt",
       &mongo::gameinfo::Handles::ModelItemlog},
      {"role: orders", &logRole, "log_role_demo.txt", &mongo::gameinfo::Handles::ModelPay},
      {"role: accounts", &logRole, "log_role_demo.txt", &mongo::gameinfo::Handles::ModelUserInfo},
      {"servers", &logCharge, "log_charge_2024-03-04_7_demo.txt",
       &mongo::gameinfo::Handles::ModelServer},
  };
  for (const auto& c : cases) {
    const std::string before = Read(c.file);
    ASSERT_FALSE(before.empty()) << c.name;
    const auto files = Files();
    Configure("demo");
    ctx_->game.*c.handle = Unreachable(ctx_->game.*c.handle);
    platform::log::Capture capture;
    Status st = Run(c.job);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(Read(c.file), before) << c.name;
    EXPECT_EQ(Files(), files) << c.name;
  }
}

TEST(ExportValues, PricesAndItemLogTimes) {
  struct Price {
    double value;
    const char* text;
  } prices[] = {
      {3.3, "3.3"},
      {10, "10"},
      {0.99, "0.99"},
      {1.5, "1.5"},
      {1e21, "1000000000000000000000"},
      {-2.25, "-2.25"},
      {0.0 / 0.0, "NaN"},
      {1.0 / 0.0, "+Inf"},
      {-1.0 / 0.0, "-Inf"},
  };
  for (const auto& p : prices) EXPECT_EQ(FormatPrice(p.value), p.text) << p.text;
  // Shares and prices are rounded to cents through their printed form.
  EXPECT_EQ(FormatPrice(RoundCents(RoundCents(1.0 / 3) * 10)), "3.3");
  EXPECT_EQ(FormatPrice(RoundCents(0.125)), "0.12");
  EXPECT_EQ(FormatPrice(RoundCents(2.675)), "2.67");

  struct Time {
    const char* stored;
    std::string text;
  } times[] = {
      {"", "0001-01-01 00:00:00"},
      {"0", "0001-01-01 00:00:00"},
      {"soon", "0001-01-01 00:00:00"},
      {"1709528400000x", "0001-01-01 00:00:00"},
      {"0x10", "0001-01-01 00:00:00"},
      {"1709528400000", "2024-03-04 00:00:00"},
      {"1709614799999", "2024-03-04 23:59:59"},
  };
  for (const auto& t : times) EXPECT_EQ(ItemLogTime(t.stored), t.text) << t.stored;
}

}  // namespace
}  // namespace opsdesk::library::task
