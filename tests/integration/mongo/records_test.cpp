// Record codecs through the server: the stored BSON kinds and key order, reading back, JSON keys,
// and a document with a value of another kind rejected.
#include <gtest/gtest.h>

#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gm/gm.h"
#include "library/mongo/mgo.h"
#include "support/mongo_fixture.h"

namespace opsdesk {
namespace {

namespace gi = library::mongo::gameinfo;
namespace gm = library::mongo::gm;
namespace util = library::mongo::util;
using library::mongo::Document;
using library::mongo::Mgo;
using library::mongo::ObjectId;
using library::mongo::Value;
using Kind = Value::Kind;

// Reduces a document to ordered (key, BSON kind) pairs. Comparing shapes therefore checks field
// order and stored type but ignores values.
std::vector<std::pair<std::string, Kind>> Shape(const Document& d) {
  std::vector<std::pair<std::string, Kind>> out;
  for (const auto& [k, v] : d) out.emplace_back(k, v.kind());
  return out;
}

class RecordsTest : public testing::MongoTest {
 protected:
  template <class R>
  Document StoreAndReadRaw(const R& r, const char* coll) {
    Mgo m(db().name(), coll, db().pool());
    EXPECT_TRUE(m.InsertOne(util::ToDocument(r)).ok());
    auto all = m.FindAllDocs(Document{});
    EXPECT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 1u);
    // Returns an empty Document when the read failed or found nothing, so a failed expectation
    // above does not lead to calling front() on an empty vector.
    return all->empty() ? Document{} : all->front();
  }
};

TEST_F(RecordsTest, ServerInfoIsWrittenWholeInOrder) {
  gi::ServerInfo s;
  s.Id = 3;
  s.Name = "S3";
  s.GMIp = "10.0.0.3";
  // The expected shape is _id as int32, then every other field as a string in this order. This
  // includes fields never set here, such as port.
  Document stored = StoreAndReadRaw(s, gi::TableServer);
  std::vector<std::pair<std::string, Kind>> want = {{"_id", Kind::Int32}};
  for (const char* k :
       {"name", "ip", "port", "server_id", "channel", "sub_channel", "state", "plat", "open_time",
        "open_type", "is_new", "is_banreg", "isWhite", "server_version", "gm_ip", "gm_port",
        "time_zone", "currency", "exportdata"})
    want.emplace_back(k, Kind::String);
  EXPECT_EQ(Shape(stored), want);
  auto back = util::FromDocument<gi::ServerInfo>(stored);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->Name, "S3");
  EXPECT_EQ(back->GMIp, "10.0.0.3");
  // Port was never assigned, yet it is stored (the shape shows it) and reads back as "".
  EXPECT_EQ(back->Port, "");
}

TEST_F(RecordsTest, IntegerWidths) {
  gi::LogLTV ltv;
  ltv.Id = ObjectId::Generate();
  ltv.NewUser = 5;             // integer that fits: int32
  ltv.Day = int64_t{1} << 33;  // integer that does not: int64
  ltv.DayAmount = 7;           // 64-bit: always int64
  ltv.LogTime = 1700000000000;
  Document stored = StoreAndReadRaw(ltv, gi::TableLtv);
  // creatday is unset but still written, as a string, between _id and newuser.
  EXPECT_EQ(Shape(stored), (std::vector<std::pair<std::string, Kind>>{{"_id", Kind::ObjectId},
                                                                      {"creatday", Kind::String},
                                                                      {"newuser", Kind::Int32},
                                                                      {"day", Kind::Int64},
                                                                      {"dayamount", Kind::Int64},
                                                                      {"logTime", Kind::Int64}}));
  auto back = util::FromDocument<gi::LogLTV>(stored);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Day, int64_t{1} << 33);
  // The generated ObjectId survives the round trip unchanged.
  EXPECT_EQ(back->Id, ltv.Id);
}

// Two record types share one collection. Only the cmd value tells a SendMailLog from a
// ModifyItemLog.
TEST_F(RecordsTest, MailLogsShareOneCollectionToldApartByCmd) {
  Mgo logs(db().name(), gm::TableSendMailLog, db().pool());
  // Writers give every log a fresh id: a record always writes its _id, zero included.
  gm::SendMailLog one;
  one.Id = ObjectId::Generate();
  one.Cmd = "sendmail";
  one.UserId = "9";
  one.State = gm::StateSaved;
  gm::SendMailLog all = one;
  all.Id = ObjectId::Generate();
  all.Cmd = "sendmailall";
  all.UserId = "";
  gm::ModifyItemLog item;
  item.Id = ObjectId::Generate();
  item.Cmd = "modifyitem";
  item.ModifyMode = 2;
  for (const Document& d : {util::ToDocument(one), util::ToDocument(all), util::ToDocument(item)})
    ASSERT_TRUE(logs.InsertOne(d).ok());
  // Filtering on cmd picks out just the one ModifyItemLog among the three logs.
  auto items = logs.FindAll("cmd", "modifyitem").All();
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  auto back = util::FromDocument<gm::ModifyItemLog>(items->front());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->ModifyMode, 2);
  // The stored document carries ModifyItemLog's own keys in this order, modifyMode among them.
  EXPECT_EQ(
      items->front().Keys(),
      (std::vector<std::string>{"_id", "user_id", "server_id", "server_name", "param", "modifyMode",
                                "cmd", "gm_ip", "gm_port", "update_user", "update_time", "state"}));
}

TEST_F(RecordsTest, StoredDocumentOfAnotherKindIsRejected) {
  Mgo pay(db().name(), gi::TablePay, db().pool());
  // These are written raw, bypassing the codec, to store kinds the Pay codec may not accept.
  ASSERT_TRUE(pay.InsertOne(Document{{"uid", 1}, {"money", "600"}}).ok());         // text money
  ASSERT_TRUE(pay.InsertOne(Document{{"uid", 2}, {"money", 600}}).ok());           // no payWay
  ASSERT_TRUE(pay.InsertOne(Document{{"uid", 3}, {"money", int64_t{700}}}).ok());  // wider int
  // Sorted by uid ascending, so index 0 is uid 1 (text money), 1 is uid 2 and 2 is uid 3.
  auto docs = pay.GetSortList(Document{}, Document{{"uid", 1}}).All();
  ASSERT_TRUE(docs.ok());
  ASSERT_EQ(docs->size(), 3u);
  auto bad = util::FromDocument<gi::Pay>((*docs)[0]);
  EXPECT_FALSE(bad.ok());
  // The decode error names the offending field.
  EXPECT_NE(bad.error().find("money"), std::string::npos) << bad.error();
  auto ok = util::FromDocument<gi::Pay>((*docs)[1]);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Money, 600);
  // A missing payWay decodes to an empty string, not to an error.
  EXPECT_EQ(ok->PayWay, "");
  // An int64 money of 700 is accepted for Money as well as an int32.
  EXPECT_EQ(util::FromDocument<gi::Pay>((*docs)[2])->Money, 700);

  // A single-document reader treats it as not found.
  auto single = library::mongo::Decode<gi::Pay>(pay.FindOne("uid", 1));
  // Decoding the uid-1 document from FindOne fails like the bulk decode above.
  EXPECT_FALSE(single.ok());
}

TEST_F(RecordsTest, HandlesFromConfiguration) {
  // core names the shared database, prefix is prepended to a server id ("gs" + "7" gives "gs7"),
  // and login names the stats database.
  auto config =
      platform::config::Parse("[db]\ncore = \"core_db\"\nprefix = \"gs\"\nlogin = \"stats\"\n");
  ASSERT_TRUE(config.ok()) << config.error();
  const gi::Handles game = gi::MakeHandles(**config, db().pool());
  const gm::Handles gmh = gm::MakeHandles(**config, db().pool());
  EXPECT_EQ(game.ModelServer.database(), "core_db");
  EXPECT_EQ(game.ModelServer.collection(), "server_info");
  EXPECT_EQ(game.ModelServer.client(), db().pool());
  EXPECT_EQ(game.ModelZelkUser.ServerDatabase("7").database(), "gs7");
  EXPECT_EQ(game.ModelItemlog.ServerDatabase("7").collection(), "itemLog");
  // Per-server collections append the server id with an underscore, here giving "hour_login_12".
  // They stay in the login database.
  EXPECT_EQ(game.ModelHourLogin.ServerCollection("12").collection(), "hour_login_12");
  EXPECT_EQ(game.ModelHourLogin.database(), "stats");
  EXPECT_EQ(game.ModeLogin.collection(), "logLogin");
  // Both GM log handles point at one collection, the one the mail-log test above shares.
  EXPECT_EQ(gmh.ModelModifyItemLog.collection(), gmh.ModelSendMailLog.collection());
  EXPECT_EQ(gmh.ModelRechargeInfo.ServerDatabase("7").database(), "gs7");
  EXPECT_EQ(gmh.ModelSendMailLog.database(), "core_db");

  // With an empty configuration there is no prefix, so ServerDatabase yields the bare id. Handles
  // on a configured database get an empty name.
  auto empty = platform::config::Parse("");
  ASSERT_TRUE(empty.ok());
  const gi::Handles none = gi::MakeHandles(**empty, db().pool());
  EXPECT_EQ(none.ModelZelkUser.ServerDatabase("7").database(), "7");
  EXPECT_EQ(none.ModelPay.database(), "");
}

}  // namespace
}  // namespace opsdesk
