// The documents the statistics queries send (key order and value types matter to the store), and
// the in-process sets that stand in for long id lists.
#include <gtest/gtest.h>

#include <limits>

#include "library/mongo/gamedao/lists.h"
#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gamedao/recharge.h"
#include "library/mongo/mgo.h"

namespace opsdesk {
namespace {

using namespace library::mongo::gamedao;  // NOLINT
using library::mongo::DateTime;
using library::mongo::ObjectId;

// Wraps the pipeline in a one-key document so the whole stage list compares as one JSON text, with
// keys in insertion order.
std::string Text(const Array& pipeline) { return Document{{"p", pipeline}}.ToJsonText(); }

// The stages turn each record into a day string and a user, group on that pair so a user counts
// once per day, count the groups per day, and rename _id to date. Two records of one user on one
// day collapse into one group and add 1 to that day's count.
TEST(DailyCurve, PipelineAsSent) {
  Array p = DailyCurvePipeline("register.registerTime", "register.openId");
  EXPECT_EQ(Text(p),
            R"({"p":[{"$project":{"date":{"$dateToString":{"format":"%Y-%m-%d","date":{"$add":)"
            R"([28800000,"$register.registerTime"]}}},"user_id":"$register.openId"}},)"
            R"({"$group":{"_id":{"date":"$date","user":"$user_id"}}},)"
            R"({"$group":{"_id":"$_id.date","count":{"$sum":1}}},)"
            R"({"$project":{"date":"$_id","count":1,"_id":0}}]})");
  // The first operand of $add is a date (08:00 UTC on 1970-01-01), not a number.
  const Value* add = p[0].GetDocument()->FindPath("$project.date.$dateToString.date.$add");
  // 28800000 ms is eight hours, so the formatted day is taken from the stored time plus eight
  // hours.
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->GetArray()->at(0).kind(), Value::Kind::DateTime);
  EXPECT_EQ(add->GetArray()->at(0).GetDateTime()->millis, 28800000);
}

// 5 fits in int32 and 6000000000 does not, so one $in list carries both widths.
TEST(Filters, KeyOrderAndTypes) {
  IdList ids({5, 6000000000});
  const std::string server = "7";
  struct Case {
    const char* name;
    Document got;
    const char* want;
  };
  // Key order differs by filter: NewPlayersFilter puts the server before the time range,
  // LoginSetFilter after it, and OldLoginFilter uses $nin. A null server or a null id list drops
  // that key. PaySetFilter reads the server text as a region number: "010" gives 8, "abc" gives 0,
  // and empty text drops region.
  const Case cases[] = {
      {"new players", NewPlayersFilter(1, 2, nullptr),
       R"({"register.registerTime":{"$gte":1,"$lte":2}})"},
      {"new players of a server", NewPlayersFilter(1, 2, &server),
       R"({"register.serverId":"7","register.registerTime":{"$gte":1,"$lte":2}})"},
      {"logins of a set", LoginSetFilter(1, 2, nullptr, &ids),
       R"({"loginTime.loginTime":{"$gte":1,"$lte":2},"loginTime.uid":{"$in":[5,6000000000]}})"},
      {"logins of a set on a server", LoginSetFilter(1, 2, &server, &ids),
       R"({"loginTime.loginTime":{"$gte":1,"$lte":2},"loginTime.serverId":"7",)"
       R"("loginTime.uid":{"$in":[5,6000000000]}})"},
      {"payers", PaySetFilter("a", "b", "010", &ids),
       R"({"creattime":{"$gte":"a","$lte":"b"},"status":1,"handlestatus":1,"region":8,)"
       R"("uid":{"$in":[5,6000000000]}})"},
      {"payers, no server", PaySetFilter("a", "b", "", &ids),
       R"({"creattime":{"$gte":"a","$lte":"b"},"status":1,"handlestatus":1,)"
       R"("uid":{"$in":[5,6000000000]}})"},
      {"payers, list applied here", PaySetFilter("a", "b", "abc", nullptr),
       R"({"creattime":{"$gte":"a","$lte":"b"},"status":1,"handlestatus":1,"region":0})"},
      {"old players", OldLoginFilter(1, 2, &server, &ids),
       R"({"loginTime.serverId":"7","loginTime.loginTime":{"$gte":1,"$lte":2},)"
       R"("loginTime.uid":{"$nin":[5,6000000000]}})"},
      {"lifetime value", LtvFilter("a", "b", &ids, "3"),
       R"({"creattime":{"$gte":"a","$lte":"b"},"uid":{"$in":[5,6000000000]},"region":3,)"
       R"("status":1,"handlestatus":1})"},
      {"cumulative recharge", TodayNewRechargeFilter(&ids, "2024-01-02", "3"),
       R"({"uid":{"$in":[5,6000000000]},"status":1,"handlestatus":1,"region":3,)"
       R"("creattime":{"$lte":"2024-01-02 23:59:59"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.ToJsonText(), c.want) << c.name;

  // Widths: times are int64, codes and regions int32, ids int32 when they fit.
  Document f = LtvFilter("a", "b", &ids, "3");
  // Status and region are int32 even though they start as text or small numbers.
  EXPECT_EQ(f.Find("status")->kind(), Value::Kind::Int32);
  EXPECT_EQ(f.Find("region")->kind(), Value::Kind::Int32);
  const Array& in = *f.FindPath("uid.$in")->GetArray();
  EXPECT_EQ(in[0].kind(), Value::Kind::Int32);
  EXPECT_EQ(in[1].kind(), Value::Kind::Int64);
  // With no server and no id list only the time range is left, and its bounds are int64 even for 1
  // and 2.
  Document login = LoginSetFilter(1, 2, nullptr, nullptr);
  EXPECT_EQ(login.Find("loginTime.loginTime")->GetDocument()->Find("$gte")->kind(),
            Value::Kind::Int64);
}

// Each pipeline filters first except DistributionPipeline, which groups the whole collection and
// sorts by the grouped value. OneDayRegisterAccountPipeline drops the server key when it is empty.
// PayServerIdPipeline uses the document it is given as its $match.
TEST(Pipelines, AsSent) {
  EXPECT_EQ(Text(RegisterByServerPipeline(1, 2)),
            R"({"p":[{"$match":{"register.registerTime":{"$gte":1,"$lte":2}}},)"
            R"({"$group":{"_id":"$register.serverId","count":{"$sum":1}}}]})");
  EXPECT_EQ(Text(LoginByServerPipeline(1, 2)),
            R"({"p":[{"$match":{"loginTime.loginTime":{"$gte":1,"$lte":2}}},)"
            R"({"$group":{"_id":{"serverId":"$loginTime.serverId","uid":"$loginTime.uid"},)"
            R"("count":{"$sum":1}}},{"$project":{"serverId":"$_id.serverId","uid":"$_id.uid",)"
            R"("count":1}}]})");
  EXPECT_EQ(
      Text(OneDayRegisterAccountPipeline(1, 2, "9")),
      R"({"p":[{"$match":{"register.serverId":"9","register.registerTime":{"$gte":1,"$lte":2}}},)"
      R"({"$group":{"_id":{"openId":"$register.openId"},"count":{"$sum":1}}},)"
      R"({"$project":{"openId":"$_id.openId","count":1}}]})");
  EXPECT_EQ(Text(OneDayRegisterAccountPipeline(1, 2, "")),
            R"({"p":[{"$match":{"register.registerTime":{"$gte":1,"$lte":2}}},)"
            R"({"$group":{"_id":{"openId":"$register.openId"},"count":{"$sum":1}}},)"
            R"({"$project":{"openId":"$_id.openId","count":1}}]})");
  EXPECT_EQ(Text(OneDayRegisterPipeline("2024-01-02")),
            R"({"p":[{"$match":{"creatday":"2024-01-02"}},)"
            R"({"$group":{"_id":"$creatday","sum":{"$sum":"$newuser"}}}]})");
  EXPECT_EQ(Text(PayServerIdPipeline(Document{{"status", 1}})),
            R"({"p":[{"$match":{"status":1}},{"$group":{"_id":{"region":"$region"}}},)"
            R"({"$project":{"region":"$_id.region"}}]})");
  EXPECT_EQ(Text(DistributionPipeline("playerManager.vipLevel")),
            R"({"p":[{"$group":{"_id":"$playerManager.vipLevel","value":{"$sum":1}}},)"
            R"({"$sort":{"_id":1}}]})");
}

TEST(Sets, SentDocuments) {
  platform::json::Value server = {{"Id", 3},        {"Name", "n"},  {"ServerId", "9"},
                                  {"Channel", "c"}, {"Port", 7001}, {"GMPort", ""}};
  // The set has a fixed list of keys in a fixed order. Port 7001 is written as the text "7001",
  // keys missing from the input become empty text, and Id, ServerId and Channel are not written.
  EXPECT_EQ(UpdateServerSet(server).ToJsonText(),
            R"({"name":"n","ip":"","port":"7001","plat":"","state":"","open_time":"",)"
            R"("open_type":"","is_banreg":"","is_new":"","server_version":"","gm_ip":"",)"
            R"("gm_port":"","isWhite":"","currency":"","time_zone":"","exportdata":""})");
  platform::json::Value recharge = {{"creatday", "2024-01-02"},
                                    {"newrechargenum", 2},
                                    {"newrechargeamount", 1200.5},
                                    {"rechargecount", 9}};
  Document set = StatisticalRechargeSet(recharge);
  // Every output key is present whatever the input holds, so a key the input lacks still appears,
  // set to zero.
  EXPECT_EQ(set.Keys(),
            (std::vector<std::string>{"creatday", "new_recharge_num", "new_recharge_amount",
                                      "new_recharge_count", "recharge_num", "recharge_amount",
                                      "recharge_count"}));
  // Counts are int32 and amounts double, even where the input amount is missing.
  EXPECT_EQ(set.Find("new_recharge_num")->kind(), Value::Kind::Int32);
  EXPECT_EQ(set.Find("recharge_amount")->kind(), Value::Kind::Double);
  EXPECT_EQ(*set.Find("new_recharge_amount")->GetDouble(), 1200.5);
  EXPECT_EQ(*set.Find("recharge_num")->GetInt32(), 0);  // missing key
}

// Values count as equal only when both type and value match, so int32, int64 and double 5 and the
// text "5" are four entries. The repeated int32 5 counts once, -0.0 equals 0.0, and null differs
// from a missing value (nullptr), whose two adds count once.
TEST(DistinctValues, TypeAware) {
  DistinctValues d;
  const Value values[] = {Value(int32_t{5}), Value(int64_t{5}), Value(5.0),  Value("5"),
                          Value(int32_t{5}), Value(),           Value(-0.0), Value(0.0)};
  for (const auto& v : values) d.Add(&v);
  d.Add(nullptr);
  d.Add(nullptr);
  // int32 5, int64 5, double 5, "5", null, 0.0 (== -0.0), missing
  EXPECT_EQ(d.size(), 7);
}

// A value matches when it is the same number as an id, whether int32, int64 or a whole double.
// Text, null, fractions and doubles past the int64 range never match, and an array matches when
// any of its elements does.
TEST(IdList, ServerMatchingRule) {
  IdList ids({5, 7, 5});
  EXPECT_EQ(ids.ToArray().size(), 3u);  // sent as passed, duplicates kept
  struct Case {
    const char* name;
    Value v;
    bool want;
  };
  const Case cases[] = {
      {"int32", Value(int32_t{5}), true},
      {"int64", Value(int64_t{7}), true},
      {"whole double", Value(5.0), true},
      {"fraction", Value(5.5), false},
      {"text", Value("5"), false},
      {"null", Value(), false},
      {"other id", Value(int32_t{6}), false},
      {"array with one", Value(Array{Value(1), Value(7)}), true},
      {"array without", Value(Array{Value(1), Value(2)}), false},
      {"huge double", Value(1e300), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ids.Matches(&c.v), c.want) << c.name;
  EXPECT_FALSE(ids.Matches(nullptr));
}

// MatchesAt follows a dotted path. At an array of sub-documents it tries each element, but it
// never enters an array nested in an array. A path that ends at an array matches when any element
// does.
TEST(IdList, ServerPathRule) {
  IdList ids({5});
  auto at = [](Value login) { return Document{{"loginTime", std::move(login)}}; };
  struct Case {
    const char* name;
    Document doc;
    bool want;
  };
  const Case cases[] = {
      {"embedded document", at(Document{{"uid", 5}}), true},
      {"embedded document, other id", at(Document{{"uid", 6}}), false},
      {"array of sub-documents, one matches",
       at(Array{Value(Document{{"uid", 6}}), Value(Document{{"uid", int64_t{5}}})}), true},
      {"array of sub-documents, none matches", at(Array{Value(Document{{"uid", 6}})}), false},
      {"array leaf inside", at(Document{{"uid", Array{Value(1), Value(5)}}}), true},
      {"nested arrays are not searched", at(Array{Value(Array{Value(Document{{"uid", 5}})})}),
       false},
      {"not a document", at(Value(5)), false},
      {"missing", Document{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ids.MatchesAt(c.doc, "loginTime.uid"), c.want) << c.name;
  // At the top level, a whole double 5.0 matches id 5.
  EXPECT_TRUE(ids.MatchesAt(Document{{"uid", 5.0}}, "uid"));
}

TEST(IdList, InlineLimit) {
  // A new handle starts with kDefaultInlineIds.
  const std::size_t limit = library::mongo::Mgo().inline_ids();
  ASSERT_EQ(limit, library::mongo::kDefaultInlineIds);
  std::vector<int64_t> many(limit + 1, 1);
  // Inline(n) holds when the list has at most n ids: an empty list is inline even at 0, and one id
  // past the limit is not.
  EXPECT_TRUE(IdList(std::vector<int64_t>(limit, 1)).Inline(limit));
  EXPECT_FALSE(IdList(many).Inline(limit));
  EXPECT_FALSE(IdList({1}).Inline(0));
  EXPECT_TRUE(IdList(std::vector<int64_t>{}).Inline(0));
  EXPECT_TRUE(IdList({1}).Inline(limit));
}

// Every handle made from a handle keeps its inline id count; WithInlineIds changes only that.
TEST(IdList, HandlesKeepTheirInlineIds) {
  using library::mongo::Mgo;
  // WithInlineIds returns a copy that differs only in its inline id count. Each handle derived
  // from another carries that handle's count over, whichever database or collection it names.
  const Mgo base("core", "logLogin");
  const Mgo none = base.WithInlineIds(0);
  EXPECT_EQ(base.inline_ids(), library::mongo::kDefaultInlineIds);
  EXPECT_EQ(none.database(), "core");
  EXPECT_EQ(none.collection(), "logLogin");
  const Mgo derived[] = {none.ServerCollection("1"), none.TimeCollection("20240115"),
                         none.ServerDatabase("1"), none.Other("core", "logRegister"),
                         none.WithInlineIds(7).WithInlineIds(0)};
  for (const Mgo& m : derived)
    EXPECT_EQ(m.inline_ids(), 0u) << m.database() << "/" << m.collection();
  EXPECT_EQ(base.ServerCollection("1").inline_ids(), library::mongo::kDefaultInlineIds);
  EXPECT_EQ(base.WithInlineIds(7).Other("a", "b").inline_ids(), 7u);
}

// Doubles truncate toward zero (-3.9 gives -3) and clamp at the int64 maximum. Text is read with
// base prefixes ("0x10" gives 16, "010" gives 8), and text that is no number gives 0, as null
// does; true gives 1.
TEST(AsInt64, Conversions) {
  struct Case {
    Value v;
    int64_t want;
  };
  const Case cases[] = {{Value(int32_t{-3}), -3},
                        {Value(int64_t{1} << 40), int64_t{1} << 40},
                        {Value(-3.9), -3},
                        {Value(1e30), std::numeric_limits<int64_t>::max()},
                        {Value("0x10"), 16},
                        {Value("010"), 8},
                        {Value("abc"), 0},
                        {Value(true), 1},
                        {Value(), 0}};
  for (const auto& c : cases) EXPECT_EQ(AsInt64(&c.v), c.want) << c.v.ToJson().dump();
  // A missing value (nullptr) also gives 0.
  EXPECT_EQ(AsInt64(nullptr), 0);
}

// FormatValue prints a document's values in their order, separated by spaces inside &{...}, with
// an ObjectId as ObjectID("hex"). An insert result prints its id the same way, and a failed result
// prints <nil>.
TEST(PrintedForms, Lines) {
  ObjectId id = ObjectId::FromHex("0123456789abcdef01234567");
  EXPECT_EQ(FormatValue(Document{{"_id", id}, {"openId", "acc"}}),
            "&{ObjectID(\"0123456789abcdef01234567\") acc}");
  EXPECT_EQ(FormatValue(Document{{"_id", "n1"}, {"title", "t"}, {"publish_time", int64_t{12}}}),
            "&{n1 t 12}");
  EXPECT_EQ(FormatInsertResult(library::mongo::InsertResult{Value(id)}),
            "&{ObjectID(\"0123456789abcdef01234567\")}");
  EXPECT_EQ(FormatInsertResult(Result<library::mongo::InsertResult>::Fail("x")), "<nil>");
}

}  // namespace
}  // namespace opsdesk
