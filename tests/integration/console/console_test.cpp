// The game-server register and mail to players through the router, on a private MongoDB database
// and an in-process GM test server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "integration/console/console_fixture.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gm/gm.h"
#include "platform/json/writer.h"
#include "support/http_text.h"
#include "tools/gm_test_server.h"

namespace opsdesk {
namespace {

using namespace std::chrono_literals;
using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;
using testing::GmReply;
using testing::GmTestServer;
namespace gameinfo = library::mongo::gameinfo;
namespace gmlog = library::mongo::gm;
using Fields = std::vector<std::pair<std::string, std::string>>;
using testing::ClosedPort;
using testing::Console;

// ---------------------------------------------------------------- game-server register

TEST_F(Console, EmptyRegister) {
  // An empty register still answers a page request with code 0, an empty row list, a total of 0
  // and the requested page echoed as current: page 2 here, not clamped to the last page.
  EXPECT_EQ(Env(Call("/system/game/serverinfo", {{"page", "2"}, {"rows", "10"}})),
            R"(0 success {"rows":[],"total":0,"current":2})");
  // The picker list of an empty register comes back as null data, unlike the empty rows array of
  // the paged list above.
  EXPECT_EQ(Env(Call("/system/game/getserverlist")), "0 success null");
  EXPECT_EQ(Env(Call("/system/game/getserverdetail", {{"id", "3"}})), "0 success {}");
  // The inner result counts removed servers: 0 here, and 1 for the delete of an existing server
  // further down. The inner code becomes 1 only when the store fails; the outer code stays 0 even
  // then.
  EXPECT_EQ(Env(Call("/system/game/delserver", {{"id", "3"}})),
            R"(0 success {"code":0,"result":0})");
}

// One form saved repeatedly: the first save adds server 8, and a later save succeeds only when a
// changeable field differs.
TEST_F(Console, SaveAddsThenModifies) {
  Fields form = Server(0, "7904");
  form[0].second = "010";  // octal: server 8
  // The first save of an unknown id inserts and answers code 0.
  EXPECT_EQ(Env(Call("/system/game/saveserver", form)), "0 添加成功 null");
  EXPECT_EQ(Env(Call("/system/game/saveserver", form)), "1 修改失败 null");  // nothing differs
  Fields fixed = form;
  fixed[2].second = "other";  // serverId is fixed after the first save
  // A changed serverId with every other field unchanged is still refused with code 1, so serverId
  // alone never counts as a modification.
  EXPECT_EQ(Env(Call("/system/game/saveserver", fixed)), "1 修改失败 null");
  form[1].second = "renamed";
  // Only the name differs now, so this save modifies the record. The refused serverId "other" is
  // not stored, as the detail below shows.
  EXPECT_EQ(Env(Call("/system/game/saveserver", form)), "0 修改成功 null");

  // The id can also be given as a path segment with GET instead of as a form field.
  Value detail = Call("/system/game/getserverdetail/8", {}, "GET");
  EXPECT_EQ(detail["data"]["name"], "renamed");
  // Server(0, ...) builds serverId "10" + "0" = "100", which the refused change left as it was.
  EXPECT_EQ(detail["data"]["serverId"], "100");
  EXPECT_EQ(detail["data"]["gmport"], "7904");
  EXPECT_EQ(detail["data"]["exportdata"], "");  // a value left out is stored empty

  // A JSON body carries no form fields: server 0 with empty fields.
  EXPECT_EQ(Env(Call("/system/game/saveserver", {}, "POST", "application/json",
                     R"({"id":5,"name":"json"})")),
            "0 添加成功 null");
  // The JSON body's id 5 and name were ignored: the record stored is server 0 with an empty name.
  EXPECT_EQ(Call("/system/game/getserverdetail", {{"id", "0"}})["data"]["name"], "");

  EXPECT_EQ(Env(Call("/system/game/delserver/8")), R"(0 success {"code":0,"result":1})");
  EXPECT_EQ(Env(Call("/system/game/getserverdetail/8", {}, "GET")), "0 success {}");
}

TEST_F(Console, RefusedInsertIsAFailedAdd) {
  // A stored record that does not decode is not seen by the scan, so the save tries to insert
  // the same number and the store refuses it.
  ASSERT_TRUE(ctx_->game.ModelServer.InsertOne(Document{{"_id", 9}, {"name", 42}}).ok());
  // Server(9, "1") asks for number 9, the same _id as the undecodable record, so the add answers
  // code 1.
  EXPECT_EQ(Env(Call("/system/game/saveserver", Server(9, "1"))), "1 添加失败 null");
  // Detail still answers an empty object, because the undecodable record is skipped there too.
  EXPECT_EQ(Env(Call("/system/game/getserverdetail", {{"id", "9"}})), "0 success {}");
}

TEST_F(Console, PagesNewestFirstRowsAscending) {
  // Servers 1 to 25, in that insertion order.
  AddServers(1, 25);
  struct Case {
    Fields values;
    std::vector<int64_t> ids;
  };
  std::vector<int64_t> all;
  for (int i = 1; i <= 25; ++i) all.push_back(i);
  // Pages are cut from the newest end but rows come ascending within a page. Page 1 of 10 holds
  // ids 16..25, page 2 holds 6..15, and page 3 holds the remaining 1..5. With no paging fields,
  // all 25 servers come back in ascending order.
  const Case cases[] = {
      {{{"page", "1"}, {"rows", "10"}}, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
      {{{"page", "2"}, {"rows", "10"}}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {{{"page", "3"}, {"rows", "10"}}, {1, 2, 3, 4, 5}},
      {{}, all},
  };
  for (const auto& c : cases) {
    Value r = Call("/system/game/serverinfo", c.values);
    EXPECT_EQ(Ids(r["data"]["rows"]), c.ids);
    EXPECT_EQ(r["data"]["total"], 25);
  }
  // Without a page field, current is echoed as 0.
  EXPECT_EQ(Call("/system/game/serverinfo", {})["data"]["current"], 0);
  // A page below 1 holds no rows; the servers are still counted.
  EXPECT_EQ(Env(Call("/system/game/serverinfo", {{"page", "0"}, {"rows", "10"}})),
            R"(0 success {"rows":[],"total":25,"current":0})");

  Value picker = Call("/system/game/getserverlist");
  ASSERT_EQ(picker["data"].size(), 25u);
  EXPECT_EQ(picker["data"][0]["id"], 25);  // the store's order reversed
  // Fields never set come back as empty strings in the picker. Its key is "serverid", where the
  // detail answer uses "serverId".
  EXPECT_EQ(platform::json::Write(picker["data"][24]),
            R"({"id":1,"name":"s1","gmip":"","gmport":"","serverid":""})");
}

TEST_F(Console, FiltersAndStateChange) {
  AddServers(1, 6);
  ASSERT_TRUE(Call("/system/game/saveserver", Server(7, "1", "a1.2b"))["code"] == 0);
  ASSERT_TRUE(Call("/system/game/saveserver", Server(8, "1", "a1x2b"))["code"] == 0);
  // Neither s1..s6 nor "a1x2b" matches "1.2", so the dot in the name filter is taken literally.
  EXPECT_EQ(Ids(Call("/system/game/serverinfo", {{"name", "1.2"}})["data"]["rows"]),
            (std::vector<int64_t>{7}));

  // Indexed fields ids[0] and ids[1] list the servers whose state changes.
  EXPECT_EQ(Env(Call("/system/game/saveupdatestatue",
                     {{"ids[0]", "3"}, {"ids[1]", "5"}, {"state", "-1"}})),
            "0 修改成功 null");
  // State filter "0" here lists every server not set to -1, all of which hold state "1"; filter
  // "-1" lists exactly 3 and 5.
  EXPECT_EQ(Ids(Call("/system/game/serverinfo", {{"state", "0"}})["data"]["rows"]),
            (std::vector<int64_t>{1, 2, 4, 6, 7, 8}));
  EXPECT_EQ(Ids(Call("/system/game/serverinfo", {{"state", "-1"}})["data"]["rows"]),
            (std::vector<int64_t>{3, 5}));
  // "00" matches nothing, so the state filter is not read as the number 0.
  EXPECT_TRUE(Call("/system/game/serverinfo", {{"state", "00"}})["data"]["rows"].empty());

  // A list of ids names no server; a missing state changes nothing.
  EXPECT_EQ(Env(Call("/system/game/saveupdatestatue", {{"ids[]", "1"}, {"state", "-1"}})),
            "0 修改成功 null");
  // Without a state field the request answers code 1, and server 1 keeps its state "1".
  EXPECT_EQ(Env(Call("/system/game/saveupdatestatue", {{"ids[0]", "1"}})), "1 操作异常 null");
  EXPECT_EQ(Call("/system/game/getserverdetail", {{"id", "1"}})["data"]["state"], "1");
}

// ---------------------------------------------------------------- mail to players

TEST_F(Console, SaveMailChecks) {
  // Server 8 points at the in-process GM server so that only the form checks decide each answer.
  ASSERT_EQ(Call("/system/game/saveserver", Server(8, GmPort()))["code"], 0);
  // serverid "010" finds server 8, just as the octal id did in the register tests.
  const Fields ok = {{"cmdStr", "sendmail"}, {"serverid", "010"}, {"userid", "1001"},
                     {"param", "p"},         {"title", "t"},      {"content", "c"}};
  // Copies the valid form with one field's value replaced, by default with an empty string.
  auto without = [&](const std::string& key, const std::string& value = "") {
    Fields f = ok;
    for (auto& [k, v] : f)
      if (k == key) v = value;
    return f;
  };
  struct Case {
    Fields values;
    const char* answer;
  };
  // Each required field left empty is refused with its own message. A userid with a space or a
  // newline is refused once split on "#". "abc" and "9" name no server, and the message echoes the
  // given id. These refusals carry "" as data, not null.
  const Case cases[] = {
      {without("serverid"), R"(-1 请选择服务器 "")"},
      {without("userid"), R"(-1 请输入用户uid "")"},
      {without("param"), R"(-1 请输入参数 "")"},
      {without("title"), R"(-1 请输入标题 "")"},
      {without("content"), R"(-1 请输入内容 "")"},
      {without("userid", "1001#10 02"), R"(-1 用户uid不能包含空格或控制字符 "")"},
      {without("userid", "1001\n"), R"(-1 用户uid不能包含空格或控制字符 "")"},
      {without("serverid", "abc"), R"(-1 查询服务器信息出现异常，abc "")"},
      {without("serverid", "9"), R"(-1 查询服务器信息出现异常，9 "")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Env(Call("/system/gm/savemaillog", c.values)), c.answer);
  // None of the refused requests stored a log.
  EXPECT_EQ(ctx_->gm.ModelSendMailLog.GetListCount(Document{}).value_or(0), 0);

  // Another command word skips the player check and stores no player id.
  Fields all = without("userid", "a#b");
  // "SendMail" differs in case from "sendmail", so "a#b" passes the player check and still yields
  // two logs.
  all[0].second = "SendMail";
  EXPECT_EQ(Call("/system/gm/savemaillog", all)["data"].size(), 2u);
}

TEST_F(Console, SaveSendListMail) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(8, GmPort()))["code"], 0);
  // The first save; the ids come back in player order, 1001 then 1002.
  auto ids = SaveMail("010", "1001#1002");
  ASSERT_EQ(ids.size(), 2u);
  gmlog::SendMailLog first = Log(ids[0]);
  EXPECT_EQ(first.UserId, "1001");
  // ServerId keeps the text as sent ("010"), while ServerName comes from the looked-up server 8.
  EXPECT_EQ(first.ServerId, "010");
  EXPECT_EQ(first.ServerName, "s8");
  EXPECT_EQ(first.GMPort, GmPort());
  EXPECT_EQ(first.Cmd, "sendmail");
  // A saved but unsent log has state 2.
  EXPECT_EQ(first.State, 2);
  EXPECT_GT(first.UpdateTime, 1600000000);

  Value list = Call("/system/gm/getsendmaillist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(list["data"]["rows"].size(), 2u);
  EXPECT_EQ(list["data"]["rows"][0]["userid"], "1001");  // oldest first
  EXPECT_EQ(list["data"]["rows"][1]["state"], 2);
  EXPECT_EQ(list["data"]["total"], 2);

  // Send wraps the ids as members m0 and m1 of one dataId object.
  EXPECT_EQ(Env(Send(ids)), "0 发送成功 null");
  // Each player's line is the command, the user id twice, then param, title and content joined by
  // "@#".
  EXPECT_EQ(gm_.Lines(), (std::vector<std::string>{"sendmail 1001 1001 p1@#标题@#正文 two words",
                                                   "sendmail 1002 1002 p1@#标题@#正文 two words"}));
  // A successful send moves each log to state 1.
  EXPECT_EQ(Log(ids[0]).State, 1);
  EXPECT_EQ(Log(ids[1]).State, 1);

  // Sending again sends again; mail to all goes with the configured userId.
  auto all = SaveMail("8", "", "sendmailall");
  // Forgets the earlier lines so that only this send's lines are compared.
  gm_.Clear();
  // ids[0] is already in state 1, and it is sent again.
  EXPECT_EQ(Env(Send({ids[0], all[0]})), "0 发送成功 null");
  EXPECT_EQ(gm_.Lines(), (std::vector<std::string>{"sendmail 1001 1001 p1@#标题@#正文 two words",
                                                   "sendmailall 9527 p1@#标题@#正文 two words"}));
  EXPECT_EQ(Log(all[0]).State, 1);
  // The list shows only mail to players.
  EXPECT_EQ(Call("/system/gm/getsendmaillist", {})["data"]["total"], 2);
}

TEST_F(Console, SendFailuresMarkTheLogAndStop) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  // ClosedPort gives a port on which nothing accepts connections.
  ASSERT_EQ(Call("/system/game/saveserver", Server(2, ClosedPort()))["code"], 0);
  Fields unresolved = Server(3, "7904");
  // Index 5 is the gmip field; the ".invalid" host cannot resolve.
  unresolved[5].second = "no-such-host.invalid";
  ASSERT_EQ(Call("/system/game/saveserver", unresolved)["code"], 0);

  auto refused = SaveMail("1", "1001#1002#1003");
  // The GM server answers code 5 to sendmail, which counts as a failed send.
  gm_.Script("sendmail", GmReply::Code(5));
  EXPECT_EQ(Env(Send(refused)), "-1 发送失败 null");
  EXPECT_EQ(gm_.Lines().size(), 1u);  // the walk stopped at the first member
  // Only the failing log is marked 3; the second log is untouched in state 2, and the third was
  // never tried.
  EXPECT_EQ(Log(refused[0]).State, 3);
  EXPECT_EQ(Log(refused[1]).State, 2);

  struct Case {
    std::string server;
    const char* answer;
  };
  // A refused connection and an unresolvable host each give their own message, and the log is
  // marked 3 in both cases.
  const Case cases[] = {
      {"2", "-1 thrift打开服务器socket出错 null"},
      {"3", "-1 thrift解析地址时出错 null"},
  };
  for (const auto& c : cases) {
    auto ids = SaveMail(c.server, "2001");
    EXPECT_EQ(Env(Send(ids)), c.answer) << c.server;
    EXPECT_EQ(Log(ids[0]).State, 3) << c.server;
  }

  // A server that never answers: the call's time-out fails the log.
  gm_.Script("sendmail", GmReply::Stall());
  auto stalled = SaveMail("1", "3001");
  EXPECT_EQ(Env(Send(stalled)), "-1 发送失败 null");
  EXPECT_EQ(Log(stalled[0]).State, 3);

  // The server was removed after the save: the log's own server id finds nothing.
  auto orphan = SaveMail("1", "4001");
  // Points the saved log at server id "77", which no server has.
  ASSERT_TRUE(ctx_->gm.ModelSendMailLog
                  .UpdateOne(ObjectId::FromHex(orphan[0]), Document{{"server_id", "77"}})
                  .ok());
  EXPECT_EQ(Env(Send(orphan)), "-1 查询服务器信息出现异常 null");
  EXPECT_EQ(Log(orphan[0]).State, 3);
}

TEST_F(Console, SendOddMembers) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  // An empty, array or non-JSON dataId holds no members, so nothing is sent and the answer is
  // still success.
  for (const char* text : {"", "[]", "x"}) {
    EXPECT_EQ(Env(Call("/system/gm/sendmail", {{"dataId", text}})), "0 发送成功 null") << text;
  }
  // "123" is not an object id, so the member is refused as bad data.
  EXPECT_EQ(Env(Call("/system/gm/sendmail", {{"dataId", R"({"a":{"id":"123"}})"}})),
            "-1 当前数据有误 null");

  // An item-modification log in the same collection is not mail.
  const ObjectId item = ObjectId::Generate();
  ASSERT_TRUE(ctx_->gm.ModelSendMailLog
                  .InsertOne(Document{
                      {"_id", item}, {"server_id", "1"}, {"cmd", "modifyitem"}, {"state", 2}})
                  .ok());
  // The modifyitem log is refused and marked 3 without any call reaching the GM server.
  EXPECT_EQ(Env(Send({item.Hex()})), "-1 当前数据有误 null");
  EXPECT_EQ(Log(item.Hex()).State, 3);
  EXPECT_TRUE(gm_.Lines().empty());

  // A member given as the text of an object works as the object.
  auto ids = SaveMail("1", "1001");
  // The C++ escapes produce the field text {"a":"{\"id\":\"<hex>\"}"}: a string member holding the
  // object's JSON, which is parsed again.
  EXPECT_EQ(
      Env(Call("/system/gm/sendmail",
               {{"dataId", R"({"a":")" + std::string("{\\\"id\\\":\\\"") + ids[0] + R"(\"}"})"}})),
      "0 发送成功 null");
  EXPECT_EQ(Log(ids[0]).State, 1);
}

TEST_F(Console, UpdateMailSetsAnyState) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  auto ids = SaveMail("1", "1001");
  // State given as the text "7" is stored as the number 7.
  EXPECT_EQ(
      Env(Call("/system/gm/updatemail", {{"data", R"({"id":")" + ids[0] + R"(","state":"7"})"}})),
      "0 操作成功 null");
  EXPECT_EQ(Log(ids[0]).State, 7);
  // A numeric state is accepted as well.
  EXPECT_EQ(
      Env(Call("/system/gm/updatemail", {{"data", R"({"id":")" + ids[0] + R"(","state":3})"}})),
      "0 操作成功 null");
  EXPECT_EQ(Log(ids[0]).State, 3);
  // An unknown id, non-JSON text or an empty field all answer success and change no log, as the
  // final check shows.
  for (const char* data : {R"({"id":"000000000000000000000001","state":1})", "bad", ""}) {
    EXPECT_EQ(Env(Call("/system/gm/updatemail", {{"data", data}})), "0 操作成功 null");
  }
  EXPECT_EQ(Log(ids[0]).State, 3);
}

TEST_F(Console, MailListPages) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  std::string players;
  // Builds "1001#1002#...#1025" for 25 players in one save.
  for (int i = 1; i <= 25; ++i) players += (i > 1 ? "#" : "") + std::to_string(1000 + i);
  SaveMail("1", players);
  SaveMail("1", "", "sendmailall");
  Value page1 = Call("/system/gm/getsendmaillist", {{"page", "1"}, {"rows", "10"}})["data"];
  ASSERT_EQ(page1["rows"].size(), 10u);
  // Page 1 of 10 holds the newest ten, 1016..1025, in ascending order. The total of 25 leaves out
  // the mail to all.
  EXPECT_EQ(page1["rows"][0]["userid"], "1016");
  EXPECT_EQ(page1["rows"][9]["userid"], "1025");
  EXPECT_EQ(page1["total"], 25);
  EXPECT_EQ(page1["current"], 1);
  // rows 0 gives the whole list, oldest first.
  Value all = Call("/system/gm/getsendmaillist", {{"rows", "0"}})["data"];
  ASSERT_EQ(all["rows"].size(), 25u);
  EXPECT_EQ(all["rows"][0]["userid"], "1001");
}

TEST_F(Console, StoredKindsOfTheLogAndTheServer) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(8, GmPort()))["code"], 0);
  auto ids = SaveMail("8", "1001");
  // The server number and the log's state are 32-bit when they fit; the stamp is always 64-bit.
  struct Case {
    const Mgo* m;
    Document filter;
  };
  const Case cases[] = {
      {&ctx_->game.ModelServer, Document{{"_id", Document{{"$type", "int"}}}}},
      {&ctx_->game.ModelServer, Document{{"gm_port", Document{{"$type", "string"}}}}},
      {&ctx_->gm.ModelSendMailLog, Document{{"state", Document{{"$type", "int"}}}}},
      {&ctx_->gm.ModelSendMailLog, Document{{"update_time", Document{{"$type", "long"}}}}},
      {&ctx_->gm.ModelSendMailLog, Document{{"server_id", "8"}, {"user_id", "1001"}}},
  };
  // Each filter must match exactly one document, so the stored BSON types are pinned as well as
  // the values.
  for (const auto& c : cases)
    EXPECT_EQ(c.m->CountDocuments(c.filter).value_or(0), 1) << c.filter.ToJsonText();
  EXPECT_EQ(Env(Send(ids)), "0 发送成功 null");
  // The sent log's state must still be 1 stored as an int.
  EXPECT_EQ(ctx_->gm.ModelSendMailLog
                .CountDocuments(Document{{"state", 1}, {"state", Document{{"$type", "int"}}}})
                .value_or(0),
            1);
}

TEST_F(Console, StoreFailuresStillAnswerOnce) {
  // A database name the store refuses: every operation on it fails.
  ctx_->game.ModelServer = Mgo("bad/name", gameinfo::TableServer, db().pool());
  ctx_->gm.ModelSendMailLog = Mgo("bad/name", gmlog::TableSendMailLog, db().pool());
  ctx_->gm.ModelModifyItemLog = Mgo("bad/name", gmlog::TableSendMailLog, db().pool());
  const Fields mail = {{"cmdStr", "sendmail"}, {"serverid", "1"}, {"userid", "1001"},
                       {"param", "p"},         {"title", "t"},    {"content", "c"}};
  struct Case {
    std::string path;
    Fields values;
    std::string answer;
  };
  // Every route answers once with its own failure. delserver keeps outer code 0 and reports inner
  // code 1. saveupdatestatue names the unchanged servers with "07" read as 7. savemaillog fails at
  // the server lookup, and sendmail cannot read the member's log.
  const Case cases[] = {
      {"/system/game/serverinfo", {{"page", "1"}, {"rows", "10"}}, "1 查询失败 null"},
      {"/system/game/saveserver", Server(1, "1"), "1 操作失败 null"},
      {"/system/game/getserverdetail", {{"id", "1"}}, "1 查询失败 null"},
      {"/system/game/delserver", {{"id", "1"}}, R"(0 success {"code":1,"result":0})"},
      {"/system/game/getserverlist", {}, "1 查询失败 null"},
      {"/system/game/saveupdatestatue",
       {{"ids[0]", "1"}, {"ids[1]", "07"}, {"state", "2"}},
       "1 修改失败，未修改的服务器：1,7 null"},
      {"/system/gm/savemaillog", mail, R"(-1 查询服务器信息出现异常，1 "")"},
      {"/system/gm/updatemail",
       {{"data", R"({"id":"65a1b2c3d4e5f60718293a4b","state":1})"}},
       "-1 操作失败 null"},
      {"/system/gm/updatemodifyitem",
       {{"data", R"({"id":"65a1b2c3d4e5f60718293a4b","state":1})"}},
       "-1 操作失败 null"},
      {"/system/gm/sendmail",
       {{"dataId", R"({"a":{"id":"65a1b2c3d4e5f60718293a4b"}})"}},
       "-1 当前数据有误 null"},
      {"/system/gm/getsendmaillist", {{"page", "1"}, {"rows", "10"}}, "1 查询失败 null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Env(Call(c.path, c.values)), c.answer) << c.path;

  // The server is found but the log store refuses the insert: no success is claimed.
  ctx_->game.ModelServer = Mgo(db().name(), gameinfo::TableServer, db().pool());
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  EXPECT_EQ(Env(Call("/system/gm/savemaillog", mail)), "-1 保存失败 null");
}

// A page below 1 with a page size holds no rows in every record list: code 0, the list's shape,
// the page echoed, the matches still counted.
TEST_F(Console, PageBelowOneGivesNoRows) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  SaveMail("1", "1001");
  struct Case {
    const char* path;
    int total;
  };
  // The totals reflect the one server and the one mail log seeded above; every other list is
  // empty.
  const Case cases[] = {
      {"/system/game/serverinfo", 1},        {"/system/game/whitelist", 0},
      {"/system/game/blacklist", 0},         {"/system/game/noticeinfo", 0},
      {"/system/gm/getsendmaillist", 1},     {"/system/gm/getsendmodifyitemlist", 0},
      {"/system/gm/getsendmailalllist", 0},  {"/system/gm/getcreatcdklist", 0},
      {"/system/gm/getcreatcdkcodelist", 0}, {"/system/gm/getpayloglist", 0},
      {"/system/gm/getsilencelist", 0},      {"/system/gm/herocommentloglist", 0},
      {"/system/gm/herocommentlist", 0},
  };
  for (const auto& c : cases) {
    for (const char* page : {"0", "-1"}) {
      // Page "-1" expects {"rows":[],"total":1,"current":-1} for the first case: the page text is
      // echoed unchanged.
      EXPECT_EQ(Env(Call(c.path, {{"page", page}, {"rows", "10"}})),
                std::string(R"(0 success {"rows":[],"total":)") + std::to_string(c.total) +
                    R"(,"current":)" + page + "}")
          << c.path << " page " << page;
    }
  }
}

TEST_F(Console, OneLogIsSentByOneRequestAtATime) {
  ASSERT_EQ(Call("/system/game/saveserver", Server(1, GmPort()))["code"], 0);
  auto ids = SaveMail("1", "1001");
  gm_.Script("sendmail", GmReply::Stall());
  // The first send runs on its own thread and blocks on the stalled GM server.
  auto first = std::async(std::launch::async, [&] { return Env(Send(ids)); });
  // Waits until the GM server has received the call, so the first request is known to hold the
  // log.
  ASSERT_TRUE(gm_.WaitForCalls(1, 5s));
  // A second send of the same log is refused as busy while the first is running.
  EXPECT_EQ(Env(Send(ids)), "-1 该数据正在发送中，请稍后再试 null");
  EXPECT_EQ(Log(ids[0]).State, 2);  // the refused request left the log alone
  // The first request ends through the GM time-out and marks the log failed.
  EXPECT_EQ(first.get(), "-1 发送失败 null");
  EXPECT_EQ(gm_.Lines().size(), 1u);
  // Once the first request is done, the log can be sent again.
  gm_.Script("sendmail", GmReply::Code(0));
  // After the lock is released, the same log can be sent again, and this time it succeeds.
  EXPECT_EQ(Env(Send(ids)), "0 发送成功 null");
  EXPECT_EQ(Log(ids[0]).State, 1);
}

}  // namespace
}  // namespace opsdesk
