// The pure parts of the store: ids, values, names, paging, id parsing and the record codecs.
#include <gtest/gtest.h>

#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/records.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/mongo/client.h"

namespace opsdesk {
namespace {

namespace gi = library::mongo::gameinfo;
namespace gm = library::mongo::gm;
namespace util = library::mongo::util;
namespace pm = platform::mongo;
using library::mongo::Mgo;
using pm::Array;
using pm::Document;
using pm::ObjectId;
using pm::Value;

// Parse and FromHex take the same texts. A valid text is exactly 24 hex digits in either case, and
// it always prints back in lower case, so both valid cases expect one Hex(). An invalid text gives
// Parse an empty optional.
TEST(ObjectIdText, ParsesOnlyTwentyFourHexDigits) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {{"5f1d7a3b2c4e6f8091a2b3c4", true},  {"5F1D7A3B2C4E6F8091A2B3C4", true},
               {"5f1d7a3b2c4e6f8091a2b3c", false},  {"5f1d7a3b2c4e6f8091a2b3c4a", false},
               {"zz1d7a3b2c4e6f8091a2b3c4", false}, {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ObjectId::Parse(c.text).has_value(), c.valid) << c.text;
    // FromHex has no error result: an invalid text gives the zero id, which is why IsZero must
    // equal !valid.
    ObjectId id = ObjectId::FromHex(c.text);
    EXPECT_EQ(id.IsZero(), !c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(id.Hex(), "5f1d7a3b2c4e6f8091a2b3c4");
    }
  }
  // Two ids made in the same second must still differ. Their seconds part comes from the clock,
  // and the 5-second margin allows for a slow run.
  ObjectId a = ObjectId::Generate(), b = ObjectId::Generate();
  EXPECT_NE(a, b);
  EXPECT_NEAR(static_cast<double>(a.Seconds()), static_cast<double>(std::time(nullptr)), 5);
  // FromSeconds builds an id whose seconds part reads back unchanged.
  EXPECT_EQ(ObjectId::FromSeconds(1700000000).Seconds(), 1700000000);
}

// Value::Int picks the narrowest width: -2147483648 is INT32_MIN and stays Int32, while 2147483648
// is one past INT32_MAX and becomes Int64. ToInt64 converts only exactly: 2.0 gives 2, but a
// fraction, a double past the int64 range (9.3e18 exceeds about 9.22e18) or a numeric text gives
// nullopt.
TEST(Values, IntegerWidthAndExactConversions) {
  EXPECT_EQ(Value::Int(5).kind(), Value::Kind::Int32);
  EXPECT_EQ(Value::Int(-2147483648LL).kind(), Value::Kind::Int32);
  EXPECT_EQ(Value::Int(2147483648LL).kind(), Value::Kind::Int64);
  EXPECT_EQ(Value(2.0).ToInt64(), 2);
  EXPECT_EQ(Value(2.5).ToInt64(), std::nullopt);
  EXPECT_EQ(Value(9.3e18).ToInt64(), std::nullopt);
  EXPECT_EQ(Value("7").ToInt64(), std::nullopt);
  // Equality compares the kind as well as the number.
  EXPECT_NE(Value(1), Value(int64_t{1}));  // kinds differ
  // FindPath walks dotted keys through nested documents only. "a.b.c" gives nullptr because a.b is
  // an array, and so does a missing key.
  Document nested{{"a", Document{{"b", Array{1, "x"}}}}};
  Document copy = nested;
  EXPECT_EQ(copy, nested);
  EXPECT_EQ(nested.FindPath("a.b")->GetArray()->size(), 2u);
  EXPECT_EQ(nested.FindPath("a.c"), nullptr);
  EXPECT_EQ(nested.FindPath("a.b.c"), nullptr);
  EXPECT_EQ(nested.ToJsonText(), R"({"a":{"b":[1,"x"]}})");
}

// EscapeRegex puts a backslash before each regex metacharacter, backslash included, so the text
// matches literally. RegexContains wraps the escaped text in a $regex document with the given
// $options.
TEST(Values, RegexLiteralIsEscaped) {
  EXPECT_EQ(pm::EscapeRegex("a.b*(c)|[d]^$\\"), R"(a\.b\*\(c\)\|\[d\]\^\$\\)");
  EXPECT_EQ(pm::RegexContains("x+", "i"), (Document{{"$regex", "x\\+"}, {"$options", "i"}}));
}

// In these cases, database and collection names are refused when empty or when holding '.', space,
// tab, '/', '\\', '$', '"' or a NUL byte. A database name may be 63 bytes but not 64.
TEST(Names, DatabaseAndCollectionChecks) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{"gs7", true},
               {"stats_db-1", true},
               {"", false},
               {"a.b", false},
               {"a b", false},
               {"a\tb", false},
               {"a/b", false},
               {"a\\b", false},
               {"a$b", false},
               {"a\"b", false},
               {std::string("a\0b", 3), false},
               {std::string(63, 'x'), true},
               {std::string(64, 'x'), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(pm::CheckDatabaseName(c.name).ok(), c.ok) << c.name;
    // Names of 63 bytes or more are left out of the collection check, whose length rule is tested
    // separately below.
    if (c.name.size() < 63) {
      EXPECT_EQ(pm::CheckCollectionName("db", c.name).ok(), c.ok) << c.name;
    }
  }
  // A 60-byte database with a 200-byte collection name is refused.
  EXPECT_FALSE(pm::CheckCollectionName(std::string(60, 'd'), std::string(200, 'c')).ok());
}

// RedactUri replaces the user:password part with *** and drops the query options, keeping the
// scheme, the hosts and the database path. A URI with neither comes back unchanged.
TEST(Names, RedactedUriHidesCredentialsAndOptions) {
  EXPECT_EQ(pm::RedactUri("mongodb://u:p@h1:1,h2:2/db?authSource=admin"),
            "mongodb://***@h1:1,h2:2/db");
  EXPECT_EQ(pm::RedactUri("mongodb://h:1/"), "mongodb://h:1/");
}

// PageOptions gives skip = (page-1)*size and limit = size, so page 3 of 10 gives skip 20. Size 0
// gives skip 0 and limit 0 for any page. Page 0 gives skip -10 without an error. A skip that
// cannot be computed in int64, as (3-1)*INT64_MAX or INT64_MIN minus one, is an error.
TEST(Paging, SkipAndLimit) {
  struct Case {
    int64_t size, page, skip, limit;
    bool ok;
  } cases[] = {{10, 1, 0, 10, true},   {10, 3, 20, 10, true},       {0, 7, 0, 0, true},
               {10, 0, -10, 10, true}, {INT64_MAX, 3, 0, 0, false}, {2, INT64_MIN, 0, 0, false}};
  for (const auto& c : cases) {
    auto o = library::mongo::PageOptions(util::Page{c.size, c.page, 0}, Document{{"_id", -1}});
    ASSERT_EQ(o.ok(), c.ok) << c.size << " " << c.page;
    if (!c.ok) continue;
    EXPECT_EQ(o->skip, c.skip);
    EXPECT_EQ(o->limit, c.limit);
  }
}

// A page below 1 with a page size holds nothing and never reaches the store: on a handle without
// a client, where every query fails, it is an ok cursor without documents.
TEST(Paging, PageBelowOneIsEmptyAndNotSent) {
  const Mgo nowhere("db", "coll");
  struct Case {
    int64_t size, page;
    bool sent;
  } cases[] = {{10, 0, false}, {10, -1, false}, {1, INT64_MIN, false}, {10, 1, true}, {0, 0, true}};
  // Size 0 with page 0 is sent, so the short cut applies only when there is a page size.
  for (const auto& c : cases) {
    pm::Cursor cursor = nowhere.PagedFind(Document{}, util::Page{c.size, c.page, 0},
                                          Document{{"_id", -1}}, library::mongo::Report::Silent);
    // The sent cases fail because there is no client; in every case Next yields no document.
    EXPECT_EQ(cursor.ok(), !c.sent) << c.size << " " << c.page;
    Document doc;
    EXPECT_FALSE(cursor.Next(doc));
  }
}
// ParsingId reads the first 8 hex digits as seconds and the last 6 as the counter, here 0x65a1b2c3
// and 0x0102ff. An 8-digit text still gives its seconds with a zero counter. A non-hex text gives
// 0 seconds, and a non-hex counter part gives a 0 counter.
TEST(ParsingId, TimeAndCounter) {
  ObjectId id = ObjectId::FromHex("65a1b2c3aaaaaaaaaa0102ff");
  auto p = Mgo::ParsingId(id.Hex());
  EXPECT_EQ(p.unix_seconds, 0x65a1b2c3);
  EXPECT_EQ(p.counter, 0x0102ffu);
  EXPECT_EQ(Mgo::ParsingId("65a1b2c3").counter, 0u);
  EXPECT_EQ(Mgo::ParsingId("65a1b2c3").unix_seconds, 0x65a1b2c3);
  EXPECT_EQ(Mgo::ParsingId("xyz").unix_seconds, 0);
  EXPECT_EQ(Mgo::ParsingId("zzzzzzzzaaaaaaaaaa0102zz").counter, 0u);
}

// FormatUpdateResult prints the result's four fields in order inside &{ }, separated by spaces,
// with <nil> for an absent upserted id. A failed Result prints only <nil>.
TEST(UpdateResultLine, PrintsLikeTheLog) {
  pm::UpdateResult r{1, 1, 0, std::nullopt};
  EXPECT_EQ(Mgo::FormatUpdateResult(r), "&{1 1 0 <nil>}");
  // Upserted ids: a text id (a notice's) prints bare, not as a JSON string.
  struct Case {
    Value id;
    std::string line;
  } cases[] = {{Value("n1"), "&{0 0 1 n1}"},
               {Value(7), "&{0 0 1 7}"},
               {Value(ObjectId::FromHex("0123456789abcdef01234567")),
                "&{0 0 1 ObjectID(\"0123456789abcdef01234567\")}"}};
  // An integer id prints as its digits, and an ObjectId prints as ObjectID("hex").
  for (const auto& c : cases)
    EXPECT_EQ(Mgo::FormatUpdateResult(pm::UpdateResult{0, 0, 1, c.id}), c.line);
  EXPECT_EQ(Mgo::FormatUpdateResult(Result<pm::UpdateResult>::Fail("x")), "<nil>");
}

// The weak_ptr expiring once the one shared_ptr is reset shows that nothing else keeps the pool
// alive.
TEST(ProcessClient, ClosedWithItsLastHolder) {
  // Creating the client opens no connection, so no server is needed here.
  auto config = platform::config::Parse("[mongo]\ndefault = \"mongodb://127.0.0.1:9/\"\n");
  ASSERT_TRUE(config.ok()) << config.error();
  auto held = library::mongo::Connect(**config);
  std::weak_ptr<pm::Pool> client = held;
  ASSERT_FALSE(client.expired());
  held.reset();  // as the context goes at the end of the program
  EXPECT_TRUE(client.expired());
}

// ToJson writes keys in declaration order, using the record's given JSON names rather than its
// member names. StoredKeys lists the stored names by position.
TEST(RecordCodec, JsonKeysInDeclarationOrder) {
  auto keys = [](const platform::json::Value& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
  };
  EXPECT_EQ(keys(util::ToJson(gm::SendMailLog{})),
            (std::vector<std::string>{"Id", "UserId", "ServerId", "ServerName", "Param", "Title",
                                      "Content", "Cmd", "GMIp", "GMPort", "updateuser",
                                      "updatetime", "state"}));
  EXPECT_EQ(keys(util::ToJson(gi::StatisticalRecharge{})),
            (std::vector<std::string>{"Id", "creatday", "newrechargenum", "newrechargeamount",
                                      "newrechargecount", "rechargenum", "rechargeamount",
                                      "rechargecount"}));
  EXPECT_EQ(
      keys(util::ToJson(gi::LogHourLogin{})),
      (std::vector<std::string>{"Id", "creatday", "newuser", "Hour", "hourcount", "logTime"}));
  auto server = util::ToJson(gi::ServerInfo{});
  EXPECT_EQ(keys(server).front(), "Id");
  EXPECT_EQ(keys(server)[4], "ServerId");
  EXPECT_EQ(util::ToJson(gi::WhiteList{}).at("Id"), "000000000000000000000000");
  EXPECT_EQ(util::StoredKeys<gm::CreatcdkLog>()[7], "contetnt");
}

// FromDocument allows missing, unknown and null keys. A double or int64 goes into an int32 field
// only when whole and in range: 600.0 and int64 600 pass, while 1.5 and 2^40 fail. Text, bool or a
// number put where another kind is stored is an error.
TEST(RecordCodec, KindsOnRead) {
  struct Case {
    const char* name;
    Document doc;
    bool ok;
  } cases[] = {
      {"all right", Document{{"_id", ObjectId::Generate()}, {"uid", 1}, {"money", 600}}, true},
      {"missing keys stay empty", Document{}, true},
      {"unknown keys ignored", Document{{"extra", "x"}}, true},
      {"null reads as empty", Document{{"payWay", nullptr}, {"money", nullptr}}, true},
      {"whole double into int32", Document{{"money", 600.0}}, true},
      {"int64 that fits into int32", Document{{"money", int64_t{600}}}, true},
      {"text where int32 is stored", Document{{"money", "600"}}, false},
      {"number where text is stored", Document{{"billno", 12}}, false},
      {"fraction into int32", Document{{"money", 1.5}}, false},
      {"too wide for int32", Document{{"money", int64_t{1} << 40}}, false},
      {"text where ObjectId is stored", Document{{"_id", "abc"}}, false},
      {"bool where int32 is stored", Document{{"uid", true}}, false},
  };
  for (const auto& c : cases) {
    auto r = util::FromDocument<gi::Pay>(c.doc);
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? "" : r.error());
  }
  // An int32 stored under recharge_amount reads into the double field RechargeAmount.
  auto stat = util::FromDocument<gi::StatisticalRecharge>(Document{{"recharge_amount", 12}});
  ASSERT_TRUE(stat.ok());
  EXPECT_EQ(stat->RechargeAmount, 12.0);
}

TEST(RecordCodec, WritesEveryFieldWithItsWidth) {
  gm::CdkAddInfo info;
  info.Id = 3;
  info.StartTime = 5;
  Document d = util::ToDocument(info);
  ASSERT_EQ(d.size(), 14u);
  EXPECT_EQ(d.Find("_id")->kind(), Value::Kind::Int32);
  EXPECT_EQ(d.Find("start_time")->kind(), Value::Kind::Int64);
  EXPECT_EQ(d.Find("goods_channel")->kind(), Value::Kind::String);
  auto back = util::FromDocument<gm::CdkAddInfo>(d);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->StartTime, 5);
}

}  // namespace
}  // namespace opsdesk
