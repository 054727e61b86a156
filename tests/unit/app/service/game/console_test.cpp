// The pure pieces of the game-server register and of mail to players: rows, filters, form values,
// command arguments, sender results and the in-process send claim.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/api/game/server.h"
#include "app/api/gm/views.h"
#include "app/api/shared/gm_common.h"
#include "app/service/game/server.h"
#include "app/service/gm/gm_common.h"
#include "app/service/gm/mail.h"
#include "app/service/shared/record_list.h"
#include "platform/json/writer.h"
#include "platform/web/request.h"
#include "support/pinned_zone.h"

namespace opsdesk::app::api {
namespace {

using platform::json::Value;
using platform::json::Write;

// SplitUserIds splits on '#' and keeps empty pieces. "1001#" gives two pieces, and the empty
// string gives one empty piece, not an empty vector.
TEST(SplitUserIds, KeepsEveryPieceEmptyOnesIncluded) {
  struct Case {
    const char* in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"1001#1002#1003", {"1001", "1002", "1003"}},
      {"1001#", {"1001", ""}},
      {"", {""}},
      {"#", {"", ""}},
      {"a##b", {"a", "", "b"}},
      {"solo", {"solo"}},
  };
  for (const auto& c : cases) EXPECT_EQ(service::gm::SplitUserIds(c.in), c.out) << c.in;
}

// MailArgs joins param, title and content with "@#" and changes nothing inside them. The third
// case has a separator inside the title, so the joined text holds four pieces.
TEST(MailArgs, JoinsWithTheSeparatorOnly) {
  EXPECT_EQ(service::gm::MailArgs("p", "t", "c"), "p@#t@#c");
  EXPECT_EQ(service::gm::MailArgs("", "", ""), "@#@#");
  EXPECT_EQ(service::gm::MailArgs("1 2", "a@#b", "x y"), "1 2@#a@#b@#x y");  // passed on unchanged
}

TEST(MailRow, KeysInOrderTimeAsLocalText) {
  // The zone is pinned for this scope so that the local text of UpdateTime is fixed. The expected
  // "17:13:20" is five hours behind the UTC time noted below.
  opsdesk::testing::ScopedZone zone(opsdesk::testing::kTestZone);
  library::mongo::gm::SendMailLog log;
  // The id is given in upper-case hex; the row writes it in lower case.
  log.Id = platform::mongo::ObjectId::FromHex("65A1B2C3D4E5F60718293A4B");
  log.UserId = "1001";
  log.ServerName = "s1";
  log.Param = "p";
  log.Title = "t";
  log.Content = "c<&>";
  log.Cmd = "sendmail";
  log.UpdateUser = "admin";
  log.UpdateTime = 1700000000;  // 2023-11-14 22:13:20 UTC
  log.State = 2;
  // Row keys are lower case and follow field order; state stays a number while updatetime becomes
  // text.
  EXPECT_EQ(Write(gm::kMailList.row(log)),
            R"({"id":"65a1b2c3d4e5f60718293a4b","userid":"1001","servername":"s1","param":"p",)"
            R"("title":"t","content":"c\u003c\u0026\u003e","cmd":"sendmail","updateuser":"admin",)"
            R"("updatetime":"2023-11-14 17:13:20","state":2})");
}

// Every field has its own value, so a key taken from the wrong field shows in either row shape.
library::mongo::gameinfo::ServerInfo SampleServer() {
  library::mongo::gameinfo::ServerInfo s;
  s.Id = 7;
  s.Name = "n";
  s.Ip = "1.2.3.4";
  s.Port = "80";
  s.ServerId = "1007";
  s.Channel = "ch";
  s.SubChannel = "sub";
  s.State = "1";
  s.Plat = "ios";
  s.OpenTime = "2024-01-01";
  s.OpenType = "1";
  s.IsNew = "1";
  s.IsBanreg = "0";
  s.IsWhite = "0";
  s.ServerVersion = "v1";
  s.GMIp = "127.0.0.1";
  s.GMPort = "7904";
  s.Currency = "CNY";
  s.Timezone = "8";
  s.Exportdata = "1";
  return s;
}

// ServerRow writes every field with camelCase keys, except "gmip" and "gmport". PickerRow writes
// five of them, and there the server id key is "serverid".
TEST(ServerRows, DetailAndPickerShapes) {
  EXPECT_EQ(Write(service::game::ServerRow(SampleServer())),
            R"({"id":7,"name":"n","ip":"1.2.3.4","port":"80","serverId":"1007","channel":"ch",)"
            R"("subChannel":"sub","state":"1","plat":"ios","openTime":"2024-01-01","openType":"1",)"
            R"("isNew":"1","isBanreg":"0","isWhite":"0","serverVersion":"v1","gmip":"127.0.0.1",)"
            R"("gmport":"7904","currency":"CNY","timezone":"8","exportdata":"1"})");
  EXPECT_EQ(Write(service::game::PickerRow(SampleServer())),
            R"({"id":7,"name":"n","gmip":"127.0.0.1","gmport":"7904","serverid":"1007"})");
}

// Empty values add no condition. Name and channel become $regex conditions with regex characters
// escaped ("1.2" gives "1\\.2"). A state of exactly "0" means "not -1", while "00" is matched as
// written. Conditions always come as name, channel, state, is_new, is_banreg, whatever the map
// order.
TEST(ServerListFilter, ConditionsInOrderAndStateZero) {
  struct Case {
    std::map<std::string, std::string> params;
    const char* filter;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{{"name", ""}, {"state", ""}}, "{}"},
      {{{"name", "1.2"}}, R"({"name":{"$regex":"1\\.2"}})"},
      {{{"state", "0"}}, R"({"state":{"$ne":"-1"}})"},
      {{{"state", "00"}}, R"({"state":"00"})"},
      {{{"isBanreg", "1"}, {"isNew", "0"}, {"state", "-1"}, {"channel", "c"}, {"name", "x"}},
       R"({"name":{"$regex":"x"},"channel":{"$regex":"c"},"state":"-1","is_new":"0","is_banreg":"1"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::game::ServerListFilter(c.params).ToJsonText(), c.filter);
  }
}

// Content-Type is added only when given. A failed parse is recorded as a failed expectation along
// with its error text.
std::unique_ptr<platform::web::Request> Parse(std::string method, std::string target,
                                              std::string content_type, std::string body) {
  platform::web::RawRequest raw;
  raw.method = std::move(method);
  raw.target = std::move(target);
  if (!content_type.empty()) raw.headers.emplace_back("Content-Type", content_type);
  raw.body = std::move(body);
  auto r = platform::web::Request::Parse(std::move(raw));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return std::move(r.value());
}

// ServerFromForm reads form-encoded fields: a leading zero makes the id octal ("010" is 8), a
// repeated name keeps its first value, and the query string counts too. With a JSON body it reads
// nothing, not even the query's name.
TEST(ServerFromForm, ReadsFormFieldsOnly) {
  auto form = Parse("POST", "/s?exportdata=1", "application/x-www-form-urlencoded",
                    "id=010&name=a%20b&gmip=::1&gmport=7904&timezone=8&name=second");
  auto s = game::ServerFromForm(*form);
  EXPECT_EQ(s.Id, 8);        // octal
  EXPECT_EQ(s.Name, "a b");  // the first value
  EXPECT_EQ(s.GMIp, "::1");
  EXPECT_EQ(s.Timezone, "8");
  EXPECT_EQ(s.Exportdata, "1");  // the query string counts with a form body

  auto json = Parse("POST", "/s?name=q", "application/json", R"({"id":5,"name":"j"})");
  auto empty = game::ServerFromForm(*json);
  EXPECT_EQ(empty.Id, 0);
  EXPECT_EQ(empty.Name, "");
}

// StateIds takes the values of a JSON object in order. Text values become integers, with a leading
// zero read as octal and non-numeric text read as 0. Arrays, bare values, broken text and the
// empty string yield no ids.
TEST(StateIds, OnlyObjectTextsYieldServers) {
  EXPECT_EQ(game::StateIds(R"({"0":"3","1":"5"})"), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(game::StateIds(R"({"a":"010","b":7,"c":"x"})"), (std::vector<int32_t>{8, 7, 0}));
  EXPECT_TRUE(game::StateIds(R"(["3","5"])").empty());
  EXPECT_TRUE(game::StateIds("3").empty());
  EXPECT_TRUE(game::StateIds("{broken}").empty());
  EXPECT_TRUE(game::StateIds("").empty());
}

// ListPage turns a null rows value into an empty array. OpResult pairs a code with either a number
// or a message.
TEST(ListShapes, ListPageAndOpResult) {
  EXPECT_EQ(Write(service::shared::ListPage(Value(), 0, 3)),
            R"({"rows":[],"total":0,"current":3})");
  EXPECT_EQ(Write(service::shared::ListPage(Value::array({1, 2}), 25, 1)),
            R"({"rows":[1,2],"total":25,"current":1})");
  EXPECT_EQ(Write(service::shared::OpResult(0, 1)), R"({"code":0,"result":1})");
  EXPECT_EQ(Write(service::shared::OpResult(1, "操作失败")), R"({"code":1,"result":"操作失败"})");
}

// Only -100 and -101 get messages of their own. Zero gives no failure, and any other result,
// positive or negative, gives the message passed in.
TEST(SenderFailure, MessagesOfTheResults) {
  EXPECT_FALSE(service::gm::SenderFailure(0, "发送失败").has_value());
  EXPECT_EQ(*service::gm::SenderFailure(-100, "发送失败"), "thrift解析地址时出错");
  EXPECT_EQ(*service::gm::SenderFailure(-101, "发送失败"), "thrift打开服务器socket出错");
  for (int32_t other : {-102, -103, 5, -1, 1}) {
    EXPECT_EQ(*service::gm::SenderFailure(other, "发送失败"), "发送失败") << other;
  }
  EXPECT_EQ(service::gm::ServerLookupFailed("abc"), "查询服务器信息出现异常，abc");
}

// ObjectOfText gives {} unless the whole text parses as one object, so a trailing space, "null"
// and arrays fail. ObjectOfValue takes an object or a string holding object text. MemberText
// writes a number as text and a missing member as "".
TEST(ObjectValues, OnlyBracedObjectTexts) {
  EXPECT_EQ(Write(shared::ObjectOfText(R"({"id":"x","state":"7"})")), R"({"id":"x","state":"7"})");
  for (const char* bad : {"", "[]", "x", "{", R"({"a":1} )", "{bad}", "null"}) {
    EXPECT_EQ(Write(shared::ObjectOfText(bad)), "{}") << bad;
  }
  EXPECT_EQ(Write(shared::ObjectOfValue(Value::parse(R"({"id":1})"))), R"({"id":1})");
  EXPECT_EQ(Write(shared::ObjectOfValue(Value(R"({"id":"a"})"))), R"({"id":"a"})");
  EXPECT_EQ(Write(shared::ObjectOfValue(Value(3))), "{}");
  EXPECT_EQ(shared::MemberText(Value::parse(R"({"id":123})"), "id"), "123");
  EXPECT_EQ(shared::MemberText(Value::parse(R"({})"), "id"), "");
}

TEST(SendClaim, OneHolderAtATime) {
  app::HeldKeys claims;  // the context's send claims
  auto first = service::gm::SendClaim::Take(claims, "65a1b2c3d4e5f60718293a4b");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(service::gm::SendClaim::Take(claims, "65a1b2c3d4e5f60718293a4b").has_value());
  // The claim returned here is a temporary, so "other" is released at the end of the statement.
  EXPECT_TRUE(service::gm::SendClaim::Take(claims, "other").has_value());  // released at once
  {
    // Moving leaves first holding nothing. The key comes free once, when moved is destroyed at the
    // end of this block, as the next Take shows.
    auto moved = std::move(first);  // moving keeps one claim, released once
  }
  EXPECT_TRUE(service::gm::SendClaim::Take(claims, "65a1b2c3d4e5f60718293a4b").has_value());

  // Many threads racing for one key: exactly one wins each round.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> won{0};
    // Winners keep their claims in held until the round ends. held is destroyed with each round,
    // which releases "race" for the next one.
    std::vector<std::optional<service::gm::SendClaim>> held(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        if (auto c = service::gm::SendClaim::Take(claims, "race")) {
          // Each thread writes only its own slot, so held needs no lock.
          held[i].emplace(std::move(*c));
          won++;
        }
      });
    }
    // Joining first makes sure every Take has finished before the winners are counted.
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
  }
}

}  // namespace
}  // namespace opsdesk::app::api
