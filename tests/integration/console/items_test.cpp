// Item modification and mail to all players through the router, on a private MongoDB database and
// an in-process GM test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/service/gm/gm_common.h"
#include "integration/console/console_fixture.h"
#include "library/mongo/gm/gm.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "support/private_ferret.h"
#include "tools/gm_test_server.h"

namespace opsdesk {
namespace {

using namespace std::chrono_literals;
using library::mongo::Mgo;
using platform::mongo::Document;
using platform::mongo::ObjectId;
using testing::GmReply;
namespace gmlog = library::mongo::gm;

// Adds helpers for the item-modification and mail-to-all routes to the console fixture; every test
// here starts with server 8 recorded at the in-process GM test server's port, so a save or send
// naming server 8 reaches that server.
class Items : public testing::Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    // The saves and sends below look up the server record, and without this one they fail with the
    // server look-up message; ASSERT inside SetUp stops the test before its body runs.
    ASSERT_EQ(Call("/system/game/saveserver", Server(8, GmPort()))["code"], 0);
  }

  // The defaults give a valid form: serverid "010" resolves to server 8 while the log keeps "010"
  // as given (see SaveStoresTheLogAndAnswersItsId), and a cmd other than "modifyitem" changes
  // which checks apply.
  static Fields ItemForm(const std::string& userid, const std::string& mode,
                         const std::string& serverid = "010",
                         const std::string& cmd = "modifyitem") {
    return {{"cmdStr", cmd},
            {"serverid", serverid},
            {"userid", userid},
            {"modifyMode", mode},
            {"param", "16#5000"}};
  }

  // Saves one modification; the new log's id.
  std::string SaveItem(const std::string& userid, const std::string& mode = "2",
                       const std::string& serverid = "010", const std::string& cmd = "modifyitem") {
    // EXPECT rather than ASSERT, so the helper can still return; a refused save yields an empty
    // id, and the later look-ups on it fail in their own turn.
    Value r = Call("/system/gm/savemodifyitemlog", ItemForm(userid, mode, serverid, cmd));
    EXPECT_EQ(r["code"], 0) << Env(r);
    return r["data"].is_string() ? r["data"].get<std::string>() : std::string();
  }

  Value SendItem(const std::string& id) {
    return Call("/system/gm/sendmodifyitem", {{"dataId", id}});
  }

  // Reads the log back by its hex id through the item handle; when the read or decode fails, a
  // default log is returned so that the calling EXPECTs report the wrong fields instead of
  // crashing.
  gmlog::ModifyItemLog ItemLog(const std::string& id) {
    auto r = library::mongo::Decode<gmlog::ModifyItemLog>(
        ctx_->gm.ModelModifyItemLog.FindOne("_id", ObjectId::FromHex(id)));
    EXPECT_TRUE(r.ok()) << id;
    return r.ok() ? *r : gmlog::ModifyItemLog{};
  }

  // Server "8" plainly by default; MailAllSendsThenLogsWithStateZero passes "010" to show that
  // both texts name the same server.
  static Fields AllForm(const std::string& serverid = "8", const std::string& title = "全服补偿") {
    return {
        {"serverid", serverid}, {"param", "1001,10"}, {"title", title}, {"content", "感谢 等待"}};
  }

  // A failed count reads as 0. The item and mail handles share one collection (see
  // UpdateSetsAnyState), so Count(Document{}) counts logs of every kind.
  int64_t Count(const Document& filter) {
    return ctx_->gm.ModelSendMailLog.CountDocuments(filter).value_or(0);
  }

  // A server whose GM address is not the test server's.
  void AddDeadServers() {
    // Server 2 points at a port nothing listens on, so the connection is refused.
    ASSERT_EQ(Call("/system/game/saveserver", Server(2, testing::ClosedPort()))["code"], 0);
    // The sixth form field of server 3 becomes a name under the reserved .invalid domain, so
    // resolving the address fails before any connection is tried.
    Fields unresolved = Server(3, "7904");
    unresolved[5].second = "no-such-host.invalid";
    ASSERT_EQ(Call("/system/game/saveserver", unresolved)["code"], 0);
  }
};

// ---------------------------------------------------------------- item modification

TEST_F(Items, SaveChecks) {
  struct Case {
    Fields values;
    const char* answer;
  };
  // Returns a copy with the value of an existing key replaced; a key the form lacks is not added.
  auto with = [](Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
      if (k == key) v = value;
    return f;
  };
  const Fields ok = ItemForm("1001", "2");
  // Covers each empty field in turn, whitespace and control characters in the user id and the
  // mode, and two server ids with no record ("abc", and "9", which nothing saved); every refusal
  // answers -1 with empty data.
  const Case cases[] = {
      {with(ok, "serverid", ""), R"(-1 请选择服务器 "")"},
      {with(ok, "userid", ""), R"(-1 请输入用户uid "")"},
      {with(ok, "modifyMode", ""), R"(-1 请输入修改模式 "")"},
      {with(ok, "param", ""), R"(-1 请输入道具参数 "")"},
      {with(ok, "userid", "10 01"), R"(-1 用户uid不能包含空格或控制字符 "")"},
      {with(ok, "userid", "1001\t"), R"(-1 用户uid不能包含空格或控制字符 "")"},
      {with(ok, "modifyMode", "2 3"), R"(-1 修改模式不能包含空格或控制字符 "")"},
      {with(ok, "modifyMode", "2\n"), R"(-1 修改模式不能包含空格或控制字符 "")"},
      {with(ok, "serverid", "abc"), R"(-1 查询服务器信息出现异常，abc "")"},
      {with(ok, "serverid", "9"), R"(-1 查询服务器信息出现异常，9 "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Env(Call("/system/gm/savemodifyitemlog", c.values)), c.answer);
  }
  // Refusals neither store a log nor reach the game server.
  EXPECT_EQ(Count(Document{}), 0);
  EXPECT_TRUE(gm_.Lines().empty());

  // Another command word skips the player check and stores no player id; the mode is checked all
  // the same, since it is sent whatever the word.
  const std::string other = SaveItem("", "1", "8", "sendmail");
  EXPECT_EQ(ItemLog(other).Cmd, "sendmail");
  EXPECT_EQ(ItemLog(other).UserId, "");
  // The user id "a b" would be refused under "modifyitem"; with the word "x" only the mode's check
  // fires.
  EXPECT_EQ(Env(Call("/system/gm/savemodifyitemlog", with(ItemForm("a b", "1 2"), "cmdStr", "x"))),
            R"(-1 修改模式不能包含空格或控制字符 "")");
}

TEST_F(Items, SaveStoresTheLogAndAnswersItsId) {
  // The mode "010" is the same text as the default serverid, so the test pins both readings of it,
  // the server look-up and the octal mode.
  Value r = Call("/system/gm/savemodifyitemlog", ItemForm("1001#1002", "010"));
  ASSERT_EQ(r["code"], 0);
  EXPECT_EQ(r["msg"], "保存成功");
  ASSERT_TRUE(r["data"].is_string());  // the bare id, not a list
  const std::string id = r["data"].get<std::string>();
  // 24 characters, the hex form of an ObjectId.
  EXPECT_EQ(id.size(), 24u);

  gmlog::ModifyItemLog log = ItemLog(id);
  EXPECT_EQ(log.UserId, "1001#1002");  // stored whole: one log
  EXPECT_EQ(log.ServerId, "010");
  EXPECT_EQ(log.ServerName, "s8");
  EXPECT_EQ(log.GMIp, "127.0.0.1");
  EXPECT_EQ(log.GMPort, GmPort());
  EXPECT_EQ(log.ModifyMode, 8);  // octal
  EXPECT_EQ(log.Param, "16#5000");
  EXPECT_EQ(log.Cmd, "modifyitem");
  // 2 marks a saved, unsent log; later tests show a good send sets 1 and a failed one 3.
  EXPECT_EQ(log.State, 2);
  EXPECT_GT(log.UpdateTime, 1600000000);
  EXPECT_EQ(Count(Document{}), 1);

  // The mode as the lenient conversion reads it; the integers are 32-bit, the stamp 64-bit.
  EXPECT_EQ(ItemLog(SaveItem("1003", "abc")).ModifyMode, 0);
  EXPECT_EQ(ItemLog(SaveItem("1004", "0x10")).ModifyMode, 16);
  // Each filter pairs a value match with a BSON $type check. By now there are three logs, only the
  // first of them with mode 8, and all of them in state 2.
  const Document kinds[] = {
      Document{{"modifyMode", 8}, {"modifyMode", Document{{"$type", "int"}}}},
      Document{{"state", 2}, {"state", Document{{"$type", "int"}}}},
      Document{{"update_time", Document{{"$type", "long"}}}},
  };
  EXPECT_EQ(Count(kinds[0]), 1);
  EXPECT_EQ(Count(kinds[1]), 3);
  EXPECT_EQ(Count(kinds[2]), 3);
}

TEST_F(Items, SendSendsTheLineAndMarksTheLog) {
  const std::string id = SaveItem("1001", "010");
  EXPECT_EQ(Env(SendItem(id)), "0 发送成功 null");
  // The mode goes out as the decoded number 8, not as the text "010"; the user id appears twice in
  // the line.
  EXPECT_EQ(gm_.Lines(), std::vector<std::string>{"modifyitem 1001 1001 8 16#5000"});
  // The call also carries the command word apart from the line.
  EXPECT_EQ(gm_.Calls()[0].reserved, "modifyitem");
  EXPECT_EQ(ItemLog(id).State, 1);

  // A sent log goes again, to the server record's current address.
  Fields moved = Server(8, GmPort());
  // The server record is saved again with its second field changed, while keeping the same GM
  // port.
  moved[1].second = "renamed";
  ASSERT_EQ(Call("/system/game/saveserver", moved)["code"], 0);
  // Port "1" is now stored in the log; the sends below still reach the test server, so they use
  // the server record's address and not the log's copy.
  ASSERT_TRUE(
      ctx_->gm.ModelModifyItemLog.UpdateOne(ObjectId::FromHex(id), Document{{"gm_port", "1"}})
          .ok());
  // A reply code of 5 counts as failure and marks the log 3; after it, a sent or failed log can
  // still be sent again.
  gm_.Script("modifyitem", GmReply::Code(5));
  EXPECT_EQ(Env(SendItem(id)), "-1 发送失败 null");
  EXPECT_EQ(ItemLog(id).State, 3);
  gm_.Script("modifyitem", GmReply::Code(0));
  EXPECT_EQ(Env(SendItem(id)), "0 发送成功 null");
  EXPECT_EQ(ItemLog(id).State, 1);
  // All three sends reached the game server, the failed one included.
  EXPECT_EQ(gm_.Lines().size(), 3u);
}

// A command the game server took, whose "sent" state the store then refused (it went away at that
// moment): the answer stays the send's, an ERROR line names the log, and the log keeps the mark of
// its send, in the store, so that a second send, from this process or a restarted one, asks first
// and sends nothing. Setting the log's state (the operator checked) lets it go again.
TEST_F(Items, ASendWhoseStateWasNotStoredAsksBeforeGoingAgain) {
  // A private database server that the test can stop and restart, unlike the shared one behind
  // db().
  testing::PrivateFerret ferret;
  ferret.Start();
  // Short timeouts make the store calls fail fast while the server is down, instead of blocking
  // the send.
  platform::mongo::PoolOptions options;
  options.connect_timeout = 500ms;
  options.server_selection_timeout = 500ms;
  // The logs live on the private server; a new client stands for a restarted process.
  auto use_new_client = [&] {
    auto pool = platform::mongo::Pool::Create(ferret.Uri(), options);
    ASSERT_TRUE(pool.ok());
    ctx_->gm.ModelSendMailLog = Mgo(db().name(), gmlog::TableSendMailLog, pool.value());
    // Both handles name the mail-log collection, as the context's own handles do, so item and mail
    // logs live side by side.
    ctx_->gm.ModelModifyItemLog = Mgo(db().name(), gmlog::TableSendMailLog, pool.value());
  };
  use_new_client();
  // Polls for up to 80 × 250 ms = 20 s until a read succeeds; the capture keeps the connection
  // errors of each failed try out of the test output.
  auto back = [&] {
    for (int i = 0; i < 80; ++i) {
      platform::log::Capture quiet;
      if (ctx_->gm.ModelSendMailLog.FindOneBson(Document{}).ok()) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  };
  struct Kind {
    const char* name;
    std::function<std::string()> save;
    std::function<Value(const std::string&)> send;
    std::function<int64_t(const std::string&)> state;
    const char* update;
  };
  // The same scenario runs for a player mail and an item modification, each with its own save,
  // send, state read and state-update route.
  const Kind kinds[] = {
      {"mail", [&] { return SaveMail("8", "1001")[0]; },
       [&](const std::string& id) { return Send({id}); },
       [&](const std::string& id) { return Log(id).State; }, "/system/gm/updatemail"},
      {"item", [&] { return SaveItem("1001", "2", "8"); },
       [&](const std::string& id) { return SendItem(id); },
       [&](const std::string& id) { return ItemLog(id).State; }, "/system/gm/updatemodifyitem"},
  };
  // The answer of a send refused because its log still carries the mark of an unfinished send.
  const std::string asks = "-1 " + std::string(app::service::gm::kMaybeSent) + " null";
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    gm_.Clear();
    const std::string id = k.save();
    // Stops the store after the game server has the line but before it answers, so the send
    // succeeds while the write of state 1 that follows fails.
    gm_.BeforeAnswer([&](const testing::GmCall&) { ferret.Kill(); });
    {
      platform::log::Capture out;
      EXPECT_EQ(Env(k.send(id)), "0 发送成功 null");
      bool error_line = false;
      for (const auto& line : out.Lines()) {
        if (line.find("[ERROR] send_mail_log: the state 1 of log " + id + " was not stored") !=
            std::string::npos)
          error_line = true;
      }
      EXPECT_TRUE(error_line) << out.Text();
    }
    // Cleared before the restart, or the hook would kill the store again on the next call that
    // reaches the game server.
    gm_.BeforeAnswer(nullptr);
    ferret.Start();
    ASSERT_TRUE(back());
    // The failed write left the saved state 2, yet the send is not repeated: the mark stored with
    // the send is what refuses it.
    EXPECT_EQ(k.state(id), 2);
    EXPECT_EQ(Env(k.send(id)), asks);
    use_new_client();
    ASSERT_TRUE(back());
    // A fresh client sees the same mark, so the refusal does not rest on memory in this process.
    EXPECT_EQ(Env(k.send(id)), asks);
    EXPECT_EQ(gm_.Lines().size(), 1u);
    EXPECT_EQ(k.state(id), 2);

    // The update route takes a JSON object of id and state; setting any state clears the way for
    // one more send.
    EXPECT_EQ(Call(k.update, {{"data", R"({"id":")" + id + R"(","state":3})"}})["code"], 0);
    EXPECT_EQ(Env(k.send(id)), "0 发送成功 null");
    EXPECT_EQ(gm_.Lines().size(), 2u);
    EXPECT_EQ(k.state(id), 1);
    // A send that ended well leaves no mark behind.
    EXPECT_EQ(ctx_->gm.ModelSendMailLog
                  .CountDocuments(Document{{"send_started", Document{{"$exists", true}}}})
                  .value_or(0),
              0);
  }
}

TEST_F(Items, SendFailuresMarkTheLog) {
  AddDeadServers();
  struct Case {
    std::string server;
    GmReply reply;
    const char* answer;
  };
  // Each route to failure, from a refusal by the game server to one that never reaches it, must
  // leave state 3.
  const Case cases[] = {
      {"8", GmReply::Code(5), "-1 发送失败 null"},
      {"8", GmReply::Code(-100), "-1 thrift解析地址时出错 null"},  // the game server's own -100
      {"8", GmReply::Close(), "-1 发送失败 null"},
      {"8", GmReply::Stall(), "-1 发送失败 null"},  // the call's time-out
      {"2", GmReply::Code(0), "-1 thrift打开服务器socket出错 null"},
      {"3", GmReply::Code(0), "-1 thrift解析地址时出错 null"},
  };
  for (const auto& c : cases) {
    gm_.Script("modifyitem", c.reply);
    const std::string id = SaveItem("2001", "1", c.server);
    EXPECT_EQ(Env(SendItem(id)), c.answer) << c.server << " " << c.answer;
    EXPECT_EQ(ItemLog(id).State, 3) << c.server << " " << c.answer;
  }
  // The four server-8 cases reached the game server; servers 2 and 3 failed before a line went
  // out.
  EXPECT_EQ(gm_.Lines().size(), 4u);  // the dead servers received nothing
}

TEST_F(Items, SendRefusesWhatIsNoSavedModification) {
  gm_.Clear();
  // Not an id: the all-zero id names no log, and nothing changes.
  const std::string saved = SaveItem("1001");
  // Empty, short, and 24 characters that are not hex: none parses as an ObjectId, and the saved
  // log is left alone.
  for (const char* text : {"", "123", "x", "zzzzzzzzzzzzzzzzzzzzzzzz"}) {
    EXPECT_EQ(Env(SendItem(text)), "-1 当前数据有误 null") << text;
  }
  EXPECT_EQ(ItemLog(saved).State, 2);

  // A log saved with another word, and a mail log of the same collection: marked failed, not sent.
  const std::string other = SaveItem("", "1", "8", "sendmail");
  EXPECT_EQ(Env(SendItem(other)), "-1 当前数据有误 null");
  // Unlike the texts above, this id names a log, so the refusal also marks it failed.
  EXPECT_EQ(ItemLog(other).State, 3);
  const std::string mail = SaveMail("8", "1001")[0];
  EXPECT_EQ(Env(SendItem(mail)), "-1 当前数据有误 null");
  EXPECT_EQ(Log(mail).State, 3);

  // The server was removed after the save.
  ASSERT_TRUE(
      ctx_->gm.ModelModifyItemLog.UpdateOne(ObjectId::FromHex(saved), Document{{"server_id", "77"}})
          .ok());
  EXPECT_EQ(Env(SendItem(saved)), "-1 查询服务器信息出现异常 null");
  EXPECT_EQ(ItemLog(saved).State, 3);

  // An item log named to the mail send is not mail either.
  const std::string item = SaveItem("1002");
  // The mail route refuses item logs as well and marks them failed, so nothing of this test
  // reaches the game server.
  EXPECT_EQ(Env(Send({item})), "-1 当前数据有误 null");
  EXPECT_EQ(ItemLog(item).State, 3);
  EXPECT_TRUE(gm_.Lines().empty());
}

TEST_F(Items, UpdateSetsAnyState) {
  const std::string id = SaveItem("1001");
  const std::string mail = SaveMail("8", "1001")[0];
  struct Case {
    std::string data;
    const std::string* log;
    int64_t state;
  };
  // The state may come as a string ("7") or a number, and the item route also updates a mail log.
  // An unknown id, JSON that is not an object, or empty data changes nothing, so the log keeps the
  // 3 set by the second case.
  const Case cases[] = {
      {R"({"id":")" + id + R"(","state":"7"})", &id, 7},
      {R"({"id":")" + id + R"(","state":3})", &id, 3},
      {R"({"id":")" + mail + R"(","state":9})", &mail, 9},  // the shared collection
      {R"({"id":"000000000000000000000001","state":1})", &id, 3},
      {R"({"id":")" + id + R"(","state":1)", &id, 3},  // not an object
      {"", &id, 3},
  };
  for (const auto& c : cases) {
    // Every case answers success, whether or not anything matched.
    EXPECT_EQ(Env(Call("/system/gm/updatemodifyitem", {{"data", c.data}})), "0 操作成功 null");
    EXPECT_EQ(Log(*c.log).State, c.state) << c.data;
  }
}

TEST_F(Items, ListPagesOnlyModifications) {
  // Modes 1 to 25 and users 1001 to 1025, saved in that order.
  for (int i = 1; i <= 25; ++i) SaveItem(std::to_string(1000 + i), std::to_string(i));
  // Neither this player mail nor the item log saved under "sendmail" is listed, so the total stays
  // 25.
  SaveMail("8", "2001");
  SaveItem("", "1", "8", "sendmail");

  Value page1 = Call("/system/gm/getsendmodifyitemlist", {{"page", "1"}, {"rows", "10"}})["data"];
  ASSERT_EQ(page1["rows"].size(), 10u);
  // Page 1 of 10 holds the ten newest, 1016 to 1025, in ascending order.
  EXPECT_EQ(page1["rows"][0]["userid"], "1016");  // the ten newest, the oldest of them first
  EXPECT_EQ(page1["rows"][9]["userid"], "1025");
  EXPECT_EQ(page1["total"], 25);
  EXPECT_EQ(page1["current"], 1);
  // rows 0 returns every row and reports page 0.
  Value all = Call("/system/gm/getsendmodifyitemlist", {{"rows", "0"}})["data"];
  ASSERT_EQ(all["rows"].size(), 25u);
  EXPECT_EQ(all["current"], 0);

  // One row, key by key.
  Value row = all["rows"][0];
  const std::string id = row["id"].get<std::string>();
  const std::string time = row["updatetime"].get<std::string>();
  EXPECT_EQ(time.size(), 19u);
  EXPECT_EQ(platform::json::Write(row),
            R"({"id":")" + id + R"(","userid":"1001","servername":"s8","param":"16#5000",)" +
                R"("modifyMode":1,"cmd":"modifyitem","updateuser":"","updatetime":")" + time +
                R"(","state":2})");

  // A document that does not decode is left out but counted.
  ASSERT_TRUE(ctx_->gm.ModelModifyItemLog
                  .InsertOne(Document{{"cmd", "modifyitem"}, {"modifyMode", "not a number"}})
                  .ok());
  Value odd = Call("/system/gm/getsendmodifyitemlist", {{"rows", "0"}})["data"];
  EXPECT_EQ(odd["rows"].size(), 25u);
  EXPECT_EQ(odd["total"], 26);
}

TEST_F(Items, OneLogIsSentByOneRequestAtATime) {
  const std::string id = SaveItem("1001");
  // The stalled reply holds the first send open until the call times out.
  gm_.Script("modifyitem", GmReply::Stall());
  auto first = std::async(std::launch::async, [&] { return Env(SendItem(id)); });
  // Waits until the game server has the first call, so the claim on the log is surely taken before
  // the second request.
  ASSERT_TRUE(gm_.WaitForCalls(1, 5s));
  EXPECT_EQ(Env(SendItem(id)), "-1 该数据正在发送中，请稍后再试 null");
  // The claim is the log's, whichever send names it.
  EXPECT_EQ(Env(Send({id})), "-1 该数据正在发送中，请稍后再试 null");
  EXPECT_EQ(ItemLog(id).State, 2);  // the refused requests left the log alone
  // The stall ends in the call's time-out, which is a failed send.
  EXPECT_EQ(first.get(), "-1 发送失败 null");
  EXPECT_EQ(gm_.Lines().size(), 1u);
  // Once the first send has returned, its claim is released and the log can go again.
  gm_.Script("modifyitem", GmReply::Code(0));
  EXPECT_EQ(Env(SendItem(id)), "0 发送成功 null");
  EXPECT_EQ(ItemLog(id).State, 1);
}

// ---------------------------------------------------------------- mail to all players

TEST_F(Items, MailAllChecks) {
  // Same replacement helper as in SaveChecks.
  auto with = [](Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
      if (k == key) v = value;
    return f;
  };
  struct Case {
    Fields values;
    const char* answer;
  };
  const Case cases[] = {
      {with(AllForm(), "serverid", ""), R"(-1 请选择服务器 "")"},
      {with(AllForm(), "param", ""), R"(-1 请输入参数 "")"},
      {with(AllForm(), "title", ""), R"(-1 请输入标题 "")"},
      {with(AllForm(), "content", ""), R"(-1 请输入内容 "")"},
      {AllForm("abc"), R"(-1 查询服务器信息出现异常，abc "")"},
      {AllForm("9"), R"(-1 查询服务器信息出现异常，9 "")"},
  };
  // A refused mail-to-all neither sends nor logs.
  for (const auto& c : cases) EXPECT_EQ(Env(Call("/system/gm/sendmailall", c.values)), c.answer);
  EXPECT_TRUE(gm_.Lines().empty());
  EXPECT_EQ(Count(Document{}), 0);
}

TEST_F(Items, MailAllSendsThenLogsWithStateZero) {
  // Captures the log output for the inserted-id line checked below.
  platform::log::Capture out;
  EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm("010"))), "0 发送成功 null");
  // The parameter, title and content are joined by "@#" after a fixed number.
  EXPECT_EQ(gm_.Lines(), std::vector<std::string>{"sendmailall 9527 1001,10@#全服补偿@#感谢 等待"});
  EXPECT_EQ(gm_.Calls()[0].reserved, "sendmailall");

  auto docs = ctx_->gm.ModelSendMailLog.FindAllDocs(Document{});
  ASSERT_TRUE(docs.ok());
  ASSERT_EQ(docs->size(), 1u);
  const std::string id = docs->front().Find("_id")->GetObjectId()->Hex();
  gmlog::SendMailLog log = Log(id);
  EXPECT_EQ(log.Cmd, "sendmailall");
  EXPECT_EQ(log.UserId, "");
  EXPECT_EQ(log.ServerId, "010");
  EXPECT_EQ(log.ServerName, "s8");
  EXPECT_EQ(log.GMPort, GmPort());
  EXPECT_EQ(log.Param, "1001,10");
  EXPECT_EQ(log.Title, "全服补偿");
  EXPECT_EQ(log.Content, "感谢 等待");
  EXPECT_EQ(log.State, 0);
  // The state is stored as a 32-bit integer and the time as a 64-bit one, as for item logs.
  EXPECT_EQ(Count(Document{{"state", 0}, {"state", Document{{"$type", "int"}}}}), 1);
  EXPECT_EQ(Count(Document{{"update_time", Document{{"$type", "long"}}}}), 1);
  const auto lines = out.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "insertOne.InsertedID============== " + id),
            lines.end());

  // A refusal is logged all the same, state 0, and answers 1.
  gm_.Script("sendmailall", GmReply::Code(5));
  // Mail to all answers 1, not -1, on failure, and still writes a log in state 0 because the line
  // went out.
  EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm())), "1 发送失败 null");
  EXPECT_EQ(Count(Document{{"cmd", "sendmailall"}, {"state", 0}}), 2);
}

TEST_F(Items, MailAllThatReachesNoServer) {
  AddDeadServers();
  struct Case {
    std::string server;
    GmReply reply;
    const char* answer;
    int64_t logs;  // the logs written by then
  };
  // Servers 2 and 3 fail before sending, so they write no log; the counts run on across the cases,
  // one log each for the stall and the close.
  const Case cases[] = {
      {"2", GmReply::Code(0), "1 thrift打开服务器socket出错 null", 0},
      {"3", GmReply::Code(0), "1 thrift解析地址时出错 null", 0},
      {"8", GmReply::Stall(), "1 发送失败 null", 1},  // the line went out: logged
      {"8", GmReply::Close(), "1 发送失败 null", 2},
  };
  for (const auto& c : cases) {
    gm_.Script("sendmailall", c.reply);
    EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm(c.server))), c.answer) << c.server;
    EXPECT_EQ(Count(Document{}), c.logs) << c.answer;
  }
}

TEST_F(Items, TheSameMailToAllIsSentOnceAtATime) {
  // Holds the first mail open so that the duplicates below meet its claim.
  gm_.Script("sendmailall", GmReply::Stall());
  auto first = std::async(std::launch::async,
                          [&] { return Env(Call("/system/gm/sendmailall", AllForm())); });
  ASSERT_TRUE(gm_.WaitForCalls(1, 5s));
  // The same server (written another way), title and content: refused, nothing sent or logged.
  EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm("010"))),
            "-1 该数据正在发送中，请稍后再试 null");
  EXPECT_EQ(gm_.Lines().size(), 1u);
  // Another title is another mail.
  auto other = std::async(std::launch::async, [&] {
    return Env(Call("/system/gm/sendmailall", AllForm("8", "别的")));
  });
  EXPECT_TRUE(gm_.WaitForCalls(2, 5s));
  EXPECT_EQ(first.get(), "1 发送失败 null");
  EXPECT_EQ(other.get(), "1 发送失败 null");
  // Both stalled mails went out and so were logged despite failing.
  EXPECT_EQ(Count(Document{}), 2);

  // Once the first is done the mail can be sent again.
  gm_.Script("sendmailall", GmReply::Code(0));
  // With both claims released the first mail may go again; it is the third line sent.
  EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm())), "0 发送成功 null");
  EXPECT_EQ(gm_.Lines().size(), 3u);
}

TEST_F(Items, MailAllListShowsMailToAllOnly) {
  // A mail sent directly is logged in state 0.
  ASSERT_EQ(Call("/system/gm/sendmailall", AllForm())["code"], 0);
  // A mail-to-all log saved through the mail route and sent by the mail send ends in state 1; the
  // player mail and the item log saved next are not listed.
  const std::string saved = SaveMail("8", "", "sendmailall")[0];
  SaveMail("8", "1001");
  SaveItem("1001");
  EXPECT_EQ(Env(Send({saved})), "0 发送成功 null");

  Value data = Call("/system/gm/getsendmailalllist", {{"page", "1"}, {"rows", "10"}})["data"];
  EXPECT_EQ(data["total"], 2);
  ASSERT_EQ(data["rows"].size(), 2u);
  // The list runs from oldest to newest.
  Value direct = data["rows"][0];  // the older first
  EXPECT_EQ(direct["state"], 0);
  EXPECT_EQ(data["rows"][1]["state"], 1);
  EXPECT_EQ(data["rows"][1]["id"], saved);
  const std::string time = direct["updatetime"].get<std::string>();
  EXPECT_EQ(
      platform::json::Write(direct),
      R"({"id":")" + direct["id"].get<std::string>() +
          R"(","servername":"s8","param":"1001,10","title":"全服补偿","content":"感谢 等待",)" +
          R"("cmd":"sendmailall","updateuser":"","updatetime":")" + time + R"(","state":0})");
}

// ---------------------------------------------------------------- a store that fails

TEST_F(Items, RefusedInsertsAreFailures) {
  // A database name containing a slash is refused by the store, so every read and write on these
  // handles fails.
  ctx_->gm.ModelModifyItemLog = Mgo("bad/name", gmlog::TableSendMailLog, db().pool());
  ctx_->gm.ModelSendMailLog = Mgo("bad/name", gmlog::TableSendMailLog, db().pool());
  EXPECT_EQ(Env(Call("/system/gm/savemodifyitemlog", ItemForm("1001", "2"))), "-1 保存失败 null");

  // The mail did reach the players: the operator learns that, and that the list misses it.
  EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm())), "1 发送成功，但发送记录保存失败 null");
  EXPECT_EQ(gm_.Lines().size(), 1u);
  gm_.Script("sendmailall", GmReply::Code(5));
  // A refusal by the game server keeps the plain failure message even when the log cannot be
  // stored either.
  EXPECT_EQ(Env(Call("/system/gm/sendmailall", AllForm())), "1 发送失败 null");

  struct Case {
    std::string path;
    Fields values;
    std::string answer;
  };
  // The lists answer query failure; a send whose log cannot be read answers as if the data were
  // wrong; and the update, unlike its silent success on a bad id, answers failure.
  const Case cases[] = {
      {"/system/gm/getsendmodifyitemlist", {{"page", "1"}, {"rows", "10"}}, "1 查询失败 null"},
      {"/system/gm/getsendmailalllist", {{"page", "1"}, {"rows", "10"}}, "1 查询失败 null"},
      {"/system/gm/sendmodifyitem",
       {{"dataId", "65a1b2c3d4e5f60718293a4b"}},
       "-1 当前数据有误 null"},
      {"/system/gm/updatemodifyitem",
       {{"data", R"({"id":"65a1b2c3d4e5f60718293a4b","state":1})"}},
       "-1 操作失败 null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Env(Call(c.path, c.values)), c.answer) << c.path;
}

// The server look-up says which way it failed; every caller answers all of them alike.
TEST_F(Items, ServerLookupTellsMissingFromBrokenAndFailed) {
  AddServers(1, 1);
  // A server document whose name is a number, which does not decode into the server record.
  ASSERT_TRUE(ctx_->game.ModelServer.InsertOne(Document{{"_id", 9}, {"name", 5}}).ok());
  auto found = app::service::gm::FindServer(ctx_->game.ModelServer, "1");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->Name, "s1");

  auto missing = app::service::gm::FindServer(ctx_->game.ModelServer, "2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), ErrorKind::kNotFound);
  // A missing game id fails in the same way through the other look-up.
  EXPECT_FALSE(app::service::gm::FindServerByGameId(ctx_->game.ModelServer, "none").ok());

  // A record that exists but does not decode reports a kind other than missing or store-down.
  auto broken = app::service::gm::FindServer(ctx_->game.ModelServer, "9");  // reported
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.kind(), ErrorKind::kNotFound);
  EXPECT_NE(broken.kind(), ErrorKind::kStoreDown);

  // A store that refuses the database name reports something other than a missing server.
  auto failed = app::service::gm::FindServer(Mgo("bad/name", "server", db().pool()), "1");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.kind(), ErrorKind::kNotFound);
}

}  // namespace
}  // namespace opsdesk
