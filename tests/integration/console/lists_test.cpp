// The white and black lists of accounts and the notices through the router, on a private MongoDB
// database: each handler's answers, the stored documents, the {id} routes, the date-time forms of
// a notice's publishing time, and a store that refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "integration/console/console_fixture.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "support/pinned_zone.h"
#include "support/sink_capture.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;
namespace gameinfo = library::mongo::gameinfo;
using Kind = platform::mongo::Value::Kind;

// The stored documents of a collection as "key:kind" lists, in store order; with sort_set, the
// keys after "_id" sorted by name (where an upsert's $set made them, the store orders them).
std::vector<std::string> Shapes(const Mgo& m, bool sort_set = false) {
  auto docs = m.FindAllDocs(Document{});
  EXPECT_TRUE(docs.ok()) << docs.error();
  std::vector<std::string> out;
  if (!docs.ok()) return out;
  for (const auto& d : *docs) {
    std::vector<std::string> keys;
    for (const auto& [key, v] : d) {
      static const char* const kNames[] = {"null",   "bool",     "int",      "long",  "double",
                                           "string", "datetime", "objectId", "array", "object"};
      keys.push_back(key + ":" + kNames[static_cast<int>(v.kind())]);
    }
    if (sort_set && !keys.empty()) std::sort(keys.begin() + 1, keys.end());
    std::string shape;
    for (const auto& k : keys) shape += (shape.empty() ? "" : " ") + k;
    out.push_back(shape);
  }
  return out;
}

using Lists = testing::Console;

// What tells the two lists apart on the wire and in the store.
struct Family {
  const char* list;
  const char* save;
  const char* detail;
  const char* del;
  Mgo gameinfo::Handles::*handle;
  Mgo gameinfo::Handles::*other;
};
const Family kFamilies[] = {
    {"whitelist", "savewhitelist", "getwhitelistdetail", "delwhitelist",
     &gameinfo::Handles::ModelWhiteList, &gameinfo::Handles::ModelBlackList},
    {"blacklist", "saveblacklist", "getblacklistdetail", "delblacklist",
     &gameinfo::Handles::ModelBlackList, &gameinfo::Handles::ModelWhiteList},
};

std::string Path(const char* segment) { return std::string("/system/game/") + segment; }

constexpr const char* kDone = R"(0 success {"code":0,"result":"操作成功"})";
constexpr const char* kFailed = R"(0 success {"code":1,"result":"操作失败"})";

TEST_F(Lists, EmptyLists) {
  for (const auto& f : kFamilies) {
    EXPECT_EQ(Env(Call(Path(f.list), {{"page", "2"}, {"rows", "10"}})),
              R"(0 success {"rows":[],"total":0,"current":2})")
        << f.list;
    EXPECT_EQ(Env(Call(Path(f.detail), {{"id", ObjectId::Generate().Hex()}})), "0 success {}");
    EXPECT_EQ(Env(Call(Path(f.del), {{"id", "abc"}})), R"(0 success {"code":0,"result":0})");
    EXPECT_EQ(Env(Call(Path(f.list), {{"page", "0"}, {"rows", "10"}})),
              R"(0 success {"rows":[],"total":0,"current":0})");
  }
}

TEST_F(Lists, EntrySaveEditDetailDelete) {
  for (const auto& f : kFamilies) {
    SCOPED_TRACE(f.list);
    const Mgo& list = ctx_->game.*f.handle;
    const auto other = Shapes(ctx_->game.*f.other);
    EXPECT_EQ(Env(Call(Path(f.save), {{"openId", "acc.1"}})), kDone);
    ASSERT_EQ(Shapes(list), std::vector<std::string>{"_id:objectId openId:string"});
    EXPECT_EQ(Shapes(ctx_->game.*f.other), other);  // the other list is untouched
    Value rows = Call(Path(f.list), {{"page", "1"}, {"rows", "10"}})["data"]["rows"];
    ASSERT_EQ(rows.size(), 1u);
    const std::string id = rows[0]["id"].get<std::string>();
    EXPECT_EQ(platform::json::Write(rows[0]), R"({"id":")" + id + R"(","openId":"acc.1"})");

    // An edit sets the account of the same entry; the id may come in capitals.
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Env(Call(Path(f.save), {{"id", upper}, {"openId", "acc.2"}})), kDone);
    EXPECT_EQ(Shapes(list), std::vector<std::string>{"_id:objectId openId:string"});

    // An id that names no entry, or is no object id, writes nothing and says so.
    EXPECT_EQ(Env(Call(Path(f.save), {{"id", ObjectId::Generate().Hex()}, {"openId", "x"}})),
              kFailed);
    EXPECT_EQ(Env(Call(Path(f.save), {{"id", "abc"}, {"openId", "x"}})), kFailed);
    EXPECT_EQ(list.CountDocuments(Document{}).value_or(0), 1);

    // The detail by value and by the GET-only {id} route; it prints the row.
    const std::string row = R"({"id":")" + id + R"(","openId":"acc.2"})";
    testing::CaptureSink();
    EXPECT_EQ(Env(Call(Path(f.detail), {{"id", id}})), "0 success " + row);
    EXPECT_EQ(testing::CapturedSink(), "dayMap=" + row + "\n");
    EXPECT_EQ(Env(Call(Path(f.detail) + "/" + id, {}, "GET")), "0 success " + row);
    EXPECT_EQ(StatusOf(Path(f.detail) + "/" + id, "POST"), 404);  // GET only

    // A save sent as JSON reads no values: a new entry with an empty account.
    EXPECT_EQ(Env(Call(Path(f.save), {}, "POST", "application/json",
                       R"({"id":")" + id + R"(","openId":"json"})")),
              kDone);
    EXPECT_EQ(list.CountDocuments(Document{{"openId", ""}}).value_or(0), 1);

    // The delete by the {id} route (any method), then again: nothing left to delete.
    EXPECT_EQ(Env(Call(Path(f.del) + "/" + id)), R"(0 success {"code":0,"result":1})");
    EXPECT_EQ(Env(Call(Path(f.del), {{"id", id}}, "GET")), R"(0 success {"code":0,"result":0})");
    EXPECT_EQ(Env(Call(Path(f.detail), {{"id", id}})), "0 success {}");
  }
}

TEST_F(Lists, EntryPagesAndLiteralFilter) {
  const Mgo& white = ctx_->game.ModelWhiteList;
  // Ids in creation order; the accounts name their place.
  std::vector<ObjectId> ids;
  const char* accounts[] = {"a.b", "axb", "xa.by", "a(b", "n5",  "n6",
                            "n7",  "n8",  "n9",    "n10", "n11", "n12"};
  for (const char* a : accounts) {
    ids.push_back(ObjectId::Generate());
    ASSERT_TRUE(white.InsertRecord(gameinfo::WhiteList{ids.back(), a}).ok());
  }
  auto accountsOf = [&](const Fields& values) {
    Value data = Call("/system/game/whitelist", values)["data"];
    std::vector<std::string> out;
    for (const auto& r : data["rows"]) out.push_back(r["openId"].get<std::string>());
    out.push_back("total=" + std::to_string(data["total"].get<int64_t>()));
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    Fields values;
    V want;
  };
  const Case cases[] = {
      // page 1 holds the newest, each page runs oldest to newest
      {{{"page", "1"}, {"rows", "5"}}, {"n8", "n9", "n10", "n11", "n12", "total=12"}},
      {{{"page", "3"}, {"rows", "5"}}, {"a.b", "axb", "total=12"}},
      {{},
       {"a.b", "axb", "xa.by", "a(b", "n5", "n6", "n7", "n8", "n9", "n10", "n11", "n12",
        "total=12"}},
      // the filter's text is matched literally, case-sensitive
      {{{"openId", "a.b"}}, {"a.b", "xa.by", "total=2"}},
      {{{"openId", "a(b"}}, {"a(b", "total=1"}},
      {{{"openId", "N1"}}, {"total=0"}},
      {{{"openId", "n1"}, {"page", "1"}, {"rows", "2"}}, {"n11", "n12", "total=3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accountsOf(c.values), c.want) << testing::FormBody(c.values);
  }
  EXPECT_EQ(Call("/system/game/whitelist", {{"page", "3"}, {"rows", "5"}})["data"]["current"], 3);
}

TEST_F(Lists, UndecodableEntryCountsButHasNoRow) {
  const Mgo& black = ctx_->game.ModelBlackList;
  const ObjectId odd = ObjectId::Generate();
  ASSERT_TRUE(black.InsertOne(Document{{"_id", odd}, {"openId", 42}}).ok());
  ASSERT_TRUE(black.InsertRecord(gameinfo::BlackList{ObjectId::Generate(), "ok"}).ok());
  testing::CaptureSink();
  Value data = Call("/system/game/blacklist", {{"page", "1"}, {"rows", "10"}})["data"];
  EXPECT_FALSE(testing::CapturedSink(platform::log::Stream::Err).empty());  // the decode error
  EXPECT_EQ(data["total"], 2);
  ASSERT_EQ(data["rows"].size(), 1u);
  EXPECT_EQ(data["rows"][0]["openId"], "ok");
  EXPECT_EQ(Env(Call("/system/game/getblacklistdetail", {{"id", odd.Hex()}})), "0 success {}");
}

// ---------------------------------------------------------------- notices

// Pins the process's zone for one test: a zone that is neither UTC nor UTC+8.
class Notices : public Lists {
 protected:
  testing::ScopedZone zone_{testing::kTestZone};

  Value Save(const std::string& id, const std::string& title, const std::string& publishtime) {
    return Call("/system/game/savenoticeinfo", {{"id", id},
                                                {"title", title},
                                                {"content", "<b>c</b>"},
                                                {"grade", "1"},
                                                {"publishtime", publishtime}});
  }
  int64_t StoredTime(const std::string& id) {
    auto docs = ctx_->game.ModelNoticeInfo.FindAllDocs(Document{{"_id", id}});
    if (!docs.ok() || docs->size() != 1) return -1;
    return *(*docs)[0].Find("publish_time")->GetInt64();
  }
};

constexpr int64_t kTenAm = 1588341600000;  // 2020-05-01 10:00:00 in the test zone (UTC-4)

TEST_F(Notices, EmptyCollection) {
  EXPECT_EQ(Env(Call("/system/game/noticeinfo", {{"page", "4"}, {"rows", "5"}})),
            R"(0 success {"rows":[],"total":0,"current":4})");
  EXPECT_EQ(Env(Call("/system/game/getnoticeinfodetail", {{"id", "1"}})), "0 success {}");
  EXPECT_EQ(Env(Call("/system/game/delnoticeinfo/1")), R"(0 success {"code":0,"result":0})");
  // A page below 1 with rows holds no rows.
  EXPECT_EQ(Env(Call("/system/game/noticeinfo", {{"page", "0"}, {"rows", "10"}})),
            R"(0 success {"rows":[],"total":0,"current":0})");
}

TEST_F(Notices, SaveListDetailDelete) {
  testing::CaptureSink();
  EXPECT_EQ(Env(Save("1", "维护", "2020-05-01 10:00:00")), kDone);
  EXPECT_EQ(testing::CapturedSink(),
            "time================2020-05-01 10:00:00\n"
            "&{1 维护 <b>c</b> 1 1588341600000}\n"
            "&{0 0 1 1}\n"
            "res=0\n");
  EXPECT_EQ(Shapes(ctx_->game.ModelNoticeInfo, true),
            std::vector<std::string>{
                "_id:string content:string grade:string publish_time:long title:string"});
  EXPECT_EQ(StoredTime("1"), kTenAm);

  // The same values again change nothing, which the answer says; a new title changes it.
  EXPECT_EQ(Env(Save("1", "维护", "2020-05-01 10:00:00")), kFailed);
  EXPECT_EQ(Env(Save("1", "停服维护", "2020-05-01 10:00:00")), kDone);
  EXPECT_EQ(Shapes(ctx_->game.ModelNoticeInfo).size(), 1u);

  // The list shows local date-time text, the detail the stored milliseconds.
  EXPECT_EQ(
      Env(Call("/system/game/noticeinfo", {{"page", "1"}, {"rows", "10"}})),
      R"(0 success {"rows":[{"id":"1","title":"停服维护","content":"\u003cb\u003ec\u003c/b\u003e",)"
      R"("grade":"1","publishtime":"2020-05-01 10:00:00"}],"total":1,"current":1})");
  const std::string detail =
      R"({"id":"1","title":"停服维护","content":"\u003cb\u003ec\u003c/b\u003e","grade":"1",)"
      R"("publishtime":1588341600000})";
  EXPECT_EQ(Env(Call("/system/game/getnoticeinfodetail/1", {}, "GET")), "0 success " + detail);
  EXPECT_EQ(Env(Call("/system/game/getnoticeinfodetail", {{"id", "01"}})), "0 success " + detail);

  EXPECT_EQ(Env(Call("/system/game/delnoticeinfo/1", {}, "GET")),
            R"(0 success {"code":0,"result":1})");
  EXPECT_EQ(Env(Call("/system/game/delnoticeinfo", {{"id", "1"}})),
            R"(0 success {"code":0,"result":0})");
}

TEST_F(Notices, PublishTimeForms) {
  struct Case {
    const char* text;
    int64_t stored_ms;  // -1: refused, nothing stored
  };
  const Case cases[] = {
      {"2020-05-01 10:00:00", kTenAm},
      {"2020-05-01", kTenAm - 10 * 3600 * 1000},  // local midnight
      {"2020/05/01 10:00:00", kTenAm},
      {"2020.05.01 10:00", kTenAm},
      {"1 May 2020 10:00:00", kTenAm},
      {"2020-05-01 10:00:00.250", kTenAm + 250},
      {"2020-05-01T10:00:00+08:00", 1588298400000},  // an explicit zone
      {"2020-05-01 10:00:00Z", 1588327200000},
      {"1588341600", kTenAm},  // digits: seconds, milliseconds, microseconds, nanoseconds
      {"1588341600000", kTenAm},
      {"1588341600000000", kTenAm},
      {"1588341600000000000", kTenAm},
      {"", -1},
      {"tomorrow", -1},
      {"2020-13-01 10:00:00", -1},
      {"2020-05-01 25:00:00", -1},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = std::to_string(++n);
    EXPECT_EQ(Env(Save(id, "t", c.text)), c.stored_ms < 0 ? kFailed : kDone) << c.text;
    EXPECT_EQ(StoredTime(id), c.stored_ms) << c.text;
  }
  // Shown again in local time.
  Value rows = Call("/system/game/noticeinfo", {{"rows", "0"}})["data"]["rows"];
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0]["id"], "1");
  EXPECT_EQ(rows[0]["publishtime"], "2020-05-01 10:00:00");
  EXPECT_EQ(rows[4]["id"], "2");
  EXPECT_EQ(rows[4]["publishtime"], "2020-05-01 00:00:00");
}

TEST_F(Notices, IdentifiersAreTexts) {
  for (int i = 1; i <= 12; ++i) ASSERT_EQ(Env(Save(std::to_string(i), "t", "2020-05-01")), kDone);
  auto ids = [&](const Fields& values) {
    std::vector<std::string> out;
    const Value answer = Call("/system/game/noticeinfo", values);
    for (const auto& r : answer["data"]["rows"]) out.push_back(r["id"].get<std::string>());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids({{"page", "1"}, {"rows", "5"}}), (V{"5", "6", "7", "8", "9"}));
  EXPECT_EQ(ids({{"page", "2"}, {"rows", "5"}}), (V{"11", "12", "2", "3", "4"}));
  EXPECT_EQ(ids({{"page", "3"}, {"rows", "5"}}), (V{"1", "10"}));
  EXPECT_EQ(Call("/system/game/noticeinfo", {{"page", "1"}, {"rows", "5"}})["data"]["total"], 12);

  // "007" and "abc" are listed, but the detail and the delete look for "7" and "0".
  ASSERT_EQ(Env(Save("007", "seven", "2020-05-01")), kDone);
  ASSERT_EQ(Env(Save("abc", "letters", "2020-05-01")), kDone);
  EXPECT_EQ(Call("/system/game/getnoticeinfodetail", {{"id", "007"}})["data"]["title"], "t");
  EXPECT_EQ(Env(Call("/system/game/getnoticeinfodetail", {{"id", "abc"}})), "0 success {}");
  EXPECT_EQ(Env(Call("/system/game/delnoticeinfo", {{"id", "abc"}})),
            R"(0 success {"code":0,"result":0})");
  EXPECT_EQ(ctx_->game.ModelNoticeInfo.CountDocuments(Document{}).value_or(0), 14);
}

TEST_F(Notices, SaveReadsFormFieldsOnly) {
  // The query string counts beside a form body.
  Value r = Call("/system/game/savenoticeinfo?grade=5&title=q",
                 {{"id", "1"}, {"publishtime", "2020-05-01"}});
  EXPECT_EQ(Env(r), kDone);
  Value d = Call("/system/game/getnoticeinfodetail", {{"id", "1"}})["data"];
  EXPECT_EQ(d["grade"], "5");
  EXPECT_EQ(d["title"], "q");
  // A JSON body carries no form fields: no publishing time, nothing stored.
  EXPECT_EQ(Env(Call("/system/game/savenoticeinfo", {}, "POST", "application/json",
                     R"({"id":"2","title":"j","publishtime":"2020-05-01"})")),
            kFailed);
  EXPECT_EQ(ctx_->game.ModelNoticeInfo.CountDocuments(Document{}).value_or(0), 1);
}

// ---------------------------------------------------------------- a store that refuses

TEST_F(Lists, StoreRefusals) {
  // A unique account index: the store refuses the second entry of an account, while reads go on.
  for (const auto& f : kFamilies) {
    const Mgo& list = ctx_->game.*f.handle;
    auto made = list.RunCommand(Document{
        {"createIndexes", list.collection()},
        {"indexes",
         platform::mongo::Array{
             Document{{"key", Document{{"openId", 1}}}, {"name", "openId_1"}, {"unique", true}}}}});
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(Env(Call(Path(f.save), {{"openId", "dup"}})), kDone) << f.list;
    EXPECT_EQ(Env(Call(Path(f.save), {{"openId", "dup"}})), kFailed) << f.list;
    EXPECT_EQ(list.CountDocuments(Document{}).value_or(0), 1) << f.list;
  }

  // A database name the store refuses: every operation on it fails, and each answers once.
  ctx_->game.ModelWhiteList = Mgo("bad/name", gameinfo::TableWhiteList, db().pool());
  ctx_->game.ModelBlackList = Mgo("bad/name", gameinfo::TableBlackList, db().pool());
  ctx_->game.ModelNoticeInfo = Mgo("bad/name", gameinfo::TableNoticeInfo, db().pool());
  const std::string id = ObjectId::Generate().Hex();
  struct Case {
    std::string path;
    Fields values;
    std::string answer;
  };
  std::vector<Case> cases;
  for (const auto& f : kFamilies) {
    cases.push_back({Path(f.list), {{"page", "1"}, {"rows", "10"}}, "1 查询失败 null"});
    cases.push_back({Path(f.save), {{"openId", "a"}}, kFailed});
    cases.push_back({Path(f.save), {{"id", id}, {"openId", "a"}}, kFailed});
    cases.push_back({Path(f.detail), {{"id", id}}, "1 查询失败 null"});
    cases.push_back({Path(f.del), {{"id", id}}, R"(0 success {"code":1,"result":0})"});
  }
  cases.push_back({"/system/game/noticeinfo", {{"page", "1"}, {"rows", "10"}}, "1 查询失败 null"});
  cases.push_back(
      {"/system/game/savenoticeinfo", {{"id", "1"}, {"publishtime", "2020-05-01"}}, kFailed});
  cases.push_back({"/system/game/getnoticeinfodetail", {{"id", "1"}}, "1 查询失败 null"});
  cases.push_back(
      {"/system/game/delnoticeinfo", {{"id", "1"}}, R"(0 success {"code":1,"result":0})"});
  for (const auto& c : cases) EXPECT_EQ(Env(Call(c.path, c.values)), c.answer) << c.path;
}

}  // namespace
}  // namespace opsdesk
