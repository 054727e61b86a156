// Server list, white and black lists, notices and the per-server player queries, on the test
// server.
#include "library/mongo/gamedao/lists.h"

#include <gtest/gtest.h>

#include "game_data.h"
#include "library/mongo/gameinfo/records.h"

namespace opsdesk::gamedao_test {
namespace {

using namespace library::mongo::gamedao;  // NOLINT
using library::mongo::gameinfo::BlackList;
using library::mongo::gameinfo::NoticeInfo;
using library::mongo::gameinfo::ServerInfo;
using library::mongo::util::Page;

class Lists : public GameData {};

// id 1 gives name "s1" and ServerId "101". Every other field is the same for all servers.
ServerInfo Server(int64_t id) {
  ServerInfo s;
  s.Id = id;
  s.Name = "s" + std::to_string(id);
  s.ServerId = "10" + std::to_string(id);
  s.Channel = "ch";
  s.SubChannel = "sub";
  s.GMIp = "127.0.0.1";
  s.GMPort = "9090";
  s.State = "1";
  return s;
}

// Each step prints the update's counts: 0 0 0 for an unknown id, 1 0 0 when the stored values are
// unchanged, and 1 1 0 after an edit. All steps share s, so edits carry forward.
TEST_F(Lists, UpdateServerWritesOnlyTheEditedFields) {
  Mgo servers = Handle("server_info");
  ASSERT_TRUE(AddServer(servers, Server(1)).ok());
  ServerInfo s = Server(1);
  struct Step {
    const char* name;
    int64_t id;
    std::function<void()> change;
    const char* printed;
  };
  const Step steps[] = {
      {"unknown id", 2, [] {}, "&{0 0 0 <nil>}\n"},
      {"stored values", 1, [] {}, "&{1 0 0 <nil>}\n"},
      {"identity fields are never written, an empty port is", 1,
       [&] {
         s.ServerId = "999";
         s.Channel = "other";
         s.SubChannel = "other";
         s.GMPort = "";
         s.Name = "renamed";
       },
       "&{1 1 0 <nil>}\n"},
  };
  // The change runs before the update, so the update sends s as this step left it.
  for (const auto& step : steps) {
    step.change();
    std::string out = Printed([&] { EXPECT_TRUE(UpdateServer(servers, step.id, s).ok()); });
    EXPECT_EQ(out, step.printed) << step.name;
  }
  auto stored = Read(FindServerInfoList(servers, Document{}));
  // An unknown id neither inserts nor upserts, so one server remains.
  ASSERT_EQ(stored.size(), 1u);  // nothing inserted for the unknown id
  auto back = library::mongo::util::FromDocument<ServerInfo>(stored[0]);
  ASSERT_TRUE(back.ok()) << back.error();
  // ServerId, Channel and SubChannel keep their stored values, while the empty GMPort and the new
  // name are written.
  EXPECT_EQ(back->ServerId, "101");
  EXPECT_EQ(back->Channel, "ch");
  EXPECT_EQ(back->SubChannel, "sub");
  EXPECT_EQ(back->GMPort, "");
  EXPECT_EQ(back->Name, "renamed");
  // The stored _id reads back as a 32-bit integer even though Id is an int64.
  EXPECT_EQ(*stored[0].Find("_id")->GetInt32(), 1);
  // A duplicate server id is a printed failure.
  std::string out = Printed([&] { EXPECT_FALSE(AddServer(servers, Server(1)).ok()); });
  EXPECT_FALSE(out.empty());
}

// An empty id string inserts a new entry, prints its ObjectId and returns 1. Nothing stops a
// second entry for the same account.
TEST_F(Lists, ListEntrySaves) {
  Mgo black = Handle("black_user_list");
  BlackList first{ObjectId::Generate(), "acc1"};
  std::string out;
  out = Printed([&] { EXPECT_EQ(AddBlackList(black, "", "acc1", first).value_or(0), 1); });
  EXPECT_EQ(out, "&{ObjectID(\"" + first.Id.Hex() + "\")}\n");
  BlackList again{ObjectId::Generate(), "acc1"};
  EXPECT_EQ(AddBlackList(black, "", "acc1", again).value_or(0),
            1);  // the same account, a second entry
  EXPECT_EQ(Read(black.FindAllBson(Document{{"openId", "acc1"}})).size(), 2u);

  // A stored id: the record (whose _id is that id) is written with $set.
  BlackList edited{first.Id, "acc2"};
  // A 24-digit hex id takes the update path, and the printed counts show one match and one change.
  out = Printed(
      [&] { EXPECT_EQ(AddBlackList(black, first.Id.Hex(), "acc2", edited).value_or(0), 1); });
  EXPECT_EQ(out, "&{1 1 0 <nil>}\n");
  EXPECT_EQ(Read(black.FindAllBson(Document{{"openId", "acc2"}})).size(), 1u);

  // Not 24 hex digits: the all-zero id, which matches nothing: accepted, nothing written.
  BlackList zero{ObjectId{}, "acc3"};
  out = Printed([&] {
    auto r = AddBlackList(black, "xyz", "acc3", zero);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value_or(0), 0);
  });
  EXPECT_EQ(out, "&{0 0 0 <nil>}\n");
  // Both stored entries are still the only ones.
  EXPECT_EQ(Read(black.FindAllBson(Document{})).size(), 2u);

  const Mgo broken("bad/name", "black_user_list", db().pool());
  // Against a refused name the insert fails, and its output begins with "<nil>".
  out = Printed([&] { EXPECT_FALSE(AddBlackList(broken, "", "a", first).ok()); });
  EXPECT_EQ(out.substr(0, 6), "<nil>\n");

  // Pages newest first.
  auto page = Read(FindBlackList(black, Document{}, Page{1, 1, 0}));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(*page[0].Find("_id")->GetObjectId(), std::max(first.Id, again.Id));
  // The white list is empty, so its page is empty without failing.
  EXPECT_EQ(Read(FindWhiteList(Handle("white_user_list"), Document{}, Page{1, 1, 0})).size(), 0u);
}

// Saving by notice id upserts. The first save inserts, the edit matches and modifies, and a repeat
// matches without modifying. Each save prints the notice's fields first.
TEST_F(Lists, NoticeSaves) {
  Mgo notices = Handle("notice_info");
  NoticeInfo n{"n1", "title", "body", "1", 1700000000000};
  struct Step {
    const char* name;
    std::function<void()> change;
    int64_t matched, modified, upserted;
  };
  const Step steps[] = {
      {"new id", [] {}, 0, 0, 1},
      {"changed fields", [&] { n.Title = "new title"; }, 1, 1, 0},
      {"same fields", [] {}, 1, 0, 0},
  };
  for (const auto& s : steps) {
    s.change();
    // r starts as a failure, so a Printed body that never assigns it trips the ASSERT.
    Result<library::mongo::UpdateResult> r = Result<library::mongo::UpdateResult>::Fail("");
    std::string out = Printed([&] { r = AddNoticeInfo(notices, n.Id, n); });
    ASSERT_TRUE(r.ok()) << s.name << ": " << r.error();
    EXPECT_EQ(r->matched, s.matched) << s.name;
    EXPECT_EQ(r->modified, s.modified) << s.name;
    EXPECT_EQ(r->upserted, s.upserted) << s.name;
    EXPECT_EQ(out.substr(0, out.find('\n')), "&{n1 " + n.Title + " body 1 1700000000000}");
  }
  // The first save's upserted id is the notice id.
  NoticeInfo other{"n2", "t", "c", "g", 1};
  auto r = AddNoticeInfo(notices, other.Id, other);
  // The first save of a new id reports that id, "n2", as the upserted _id.
  ASSERT_TRUE(r.ok() && r->upserted_id);
  EXPECT_EQ(*r->upserted_id->GetString(), "n2");
  // The empty id is one notice of its own, overwritten by later saves with the empty id.
  NoticeInfo empty{"", "a", "", "", 0};
  ASSERT_TRUE(AddNoticeInfo(notices, "", empty).ok());
  empty.Title = "b";
  ASSERT_TRUE(AddNoticeInfo(notices, "", empty).ok());
  auto stored = Read(FindNoticeInfo(notices, Document{{"_id", ""}}));
  ASSERT_EQ(stored.size(), 1u);
  // The second save under the empty id replaced the title and left a single document, whose
  // publish_time of 0 is stored as int64.
  EXPECT_EQ(*stored[0].Find("title")->GetString(), "b");
  EXPECT_EQ(*stored[0].Find("publish_time")->GetInt64(), 0);
}

TEST_F(Lists, WhiteListUpsertAndDeletes) {
  Mgo white = Handle("white_user_list");
  // Id 5 is not yet stored, so the save upserts one document.
  auto r = AddWhiteList(white, 5, Document{{"_id", 5}, {"openId", "acc"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->upserted, 1);
  Insert(white, {Document{{"openId", "dup"}}, Document{{"openId", "dup"}}});
  // Each delete removes one document, so one of the two "dup" entries remains for the black-list
  // delete below.
  EXPECT_EQ(DelWhiteList(white, Document{{"openId", "dup"}}).value_or(0), 1);  // only the first
  EXPECT_EQ(DelWhiteList(white, Document{{"openId", "none"}}).value_or(0), 0);
  // The delete helpers act on whatever collection the handle names. DelServer removes the document
  // with _id 5, so DelNoticeInfo finds nothing.
  EXPECT_EQ(DelServer(white, Document{{"_id", 5}}).value_or(0), 1);
  EXPECT_EQ(DelNoticeInfo(white, Document{{"_id", 5}}).value_or(0), 0);
  EXPECT_EQ(DelBlackList(white, Document{{"openId", "dup"}}).value_or(0), 1);
  EXPECT_TRUE(Read(white.FindAllBson(Document{})).empty());
}

TEST_F(Lists, PlayersOfOneServer) {
  Mgo users = Handle("user");
  // Player 4 gets no level field, so it falls in the null group of FindLV.
  auto player = [](int32_t id, std::optional<int32_t> level, int32_t vip) {
    Document pm{{"nickName", "p" + std::to_string(id)}, {"vipLevel", vip}};
    if (level) pm.Append("level", *level);
    return Document{
        {"_id", id},
        {"playerManager", pm},
        {"itemManager",
         Document{{"itemMap", Document{{"7", Document{{"itemId", 7}, {"itemNum", id}}}}}}}};
  };
  // The players go into server 12's own database, which the per-server queries read.
  Insert(users.ServerDatabase("12"),
         {player(1, 3, 0), player(2, 1, 2), player(3, 3, 2), player(4, std::nullopt, 0)});
  std::vector<std::pair<std::string, int64_t>> levels;
  for (const auto& d : Read(FindLV(users, "12")))
    levels.emplace_back(platform::json::Write(d.Find("_id")->ToJson()), AsInt64(d.Find("value")));
  // Levels are grouped and counted in ascending order of level: null (player 4) 1, level 1 1,
  // level 3 2.
  EXPECT_EQ(levels,
            (std::vector<std::pair<std::string, int64_t>>{{"null", 1}, {"1", 1}, {"3", 2}}));
  EXPECT_EQ(Read(FindVIP(users, "12")).size(), 2u);

  EXPECT_EQ(Read(FindUser(users, Document{{"playerManager.nickName", "p2"}}, "12")).size(), 1u);
  // With a projection only the named paths and _id come back, so nickName is missing and vipLevel
  // is present.
  auto listed =
      Read(FindUserList(users, Document{{"_id", Document{{"$in", Array{1, 3}}}}}, "12",
                        Document{{"itemManager.itemMap", 1}, {"playerManager.vipLevel", 1}}));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].FindPath("playerManager.nickName"), nullptr);
  EXPECT_NE(listed[0].FindPath("playerManager.vipLevel"), nullptr);
  EXPECT_NE(listed[0].Find("_id"), nullptr);
  EXPECT_EQ(Read(FindRechargeInfo(users, Document{{"_id", 2}}, "12")).size(), 1u);

  // A server without a database: empty cursors, not null ones.
  EXPECT_TRUE(Read(FindUser(users, Document{}, "13")).empty());
  EXPECT_TRUE(Read(FindLV(users, "13")).empty());
  EXPECT_TRUE(Read(FindRechargeInfo(users, Document{}, "13")).empty());

  // A failure of the recharge information carries its marker.
  std::string out = Printed([&] { EXPECT_FALSE(FindRechargeInfo(users, Document{}, "a/b").ok()); });
  EXPECT_EQ(out.substr(0, 22), "err================== ");
}

// Every call on a refused name fails and prints the listed lines, then exactly one more line, the
// error's own.
TEST_F(Lists, StoreFailures) {
  const Mgo broken("bad/name", "server_info", db().pool());
  NoticeInfo n{"n1", "t", "c", "g", 1};
  struct Case {
    const char* name;
    std::function<bool()> failed;
    std::vector<std::string> first_lines;  // what is printed before the error's own line
  };
  const Case cases[] = {
      {"FindServerInfoList", [&] { return !FindServerInfoList(broken, Document{}).ok(); }, {}},
      {"AddServer", [&] { return !AddServer(broken, Server(1)).ok(); }, {}},
      {"UpdateServer", [&] { return !UpdateServer(broken, 1, Server(1)).ok(); }, {"<nil>"}},
      {"DelServer", [&] { return !DelServer(broken, Document{}).ok(); }, {}},
      {"FindWhiteList",
       [&] {
         return !FindWhiteList(broken, Document{}, Page{1, 1, 0}).ok();
       },
       {}},
      {"AddWhiteList",
       [&] {
         return !AddWhiteList(broken, 5, Document{{"openId", "a"}}).ok();
       },
       {"&{a}", "<nil>"}},
      {"AddBlackList with an id",
       [&] { return !AddBlackList(broken, "0123456789abcdef01234567", "", BlackList{}).ok(); },
       {"<nil>"}},
      {"AddNoticeInfo",
       [&] { return !AddNoticeInfo(broken, "n1", n).ok(); },
       {"&{n1 t c g 1}", "<nil>"}},
      {"FindNoticeInfo", [&] { return !FindNoticeInfo(broken, Document{}).ok(); }, {}},
      {"FindUser", [&] { return !FindUser(broken, Document{}, "1").ok(); }, {}},
      {"FindUserList", [&] { return !FindUserList(broken, Document{}, "1", Document{}).ok(); }, {}},
      {"FindLV", [&] { return !FindLV(broken, "1").ok(); }, {}},
      {"FindVIP", [&] { return !FindVIP(broken, "1").ok(); }, {}},
  };
  for (const auto& c : cases) {
    bool failed = false;
    std::string out = Printed([&] { failed = c.failed(); });
    EXPECT_TRUE(failed) << c.name;
    std::vector<std::string> lines;
    // Only complete lines ending in '\n' are split out, so a trailing fragment is not counted.
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), c.first_lines.size() + 1) << c.name << ": " << out;
    for (std::size_t i = 0; i < c.first_lines.size(); ++i)
      EXPECT_EQ(lines[i], c.first_lines[i]) << c.name;
  }
}

}  // namespace
}  // namespace opsdesk::gamedao_test
