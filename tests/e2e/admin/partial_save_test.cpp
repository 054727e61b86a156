// Saving part of a record in every administration area, on the real binary: a value the request
// does not carry keeps its stored value, and a menu's level still follows a parent that is given.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"

namespace opsdesk::e2e {
namespace {

using platform::json::Value;
using testing::FormBody;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Create and every case compare the whole answer text with this, so a save passes only when its
// envelope is exactly this one.
const std::string kOk = R"({"code":0,"msg":"success","data":""})";

// The suite starts one server process and signs in once. Its only test shares that process, its
// database and the token across all five areas.
class PartialSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The raw pointer lives from here to TearDownTestSuite. If the start or sign-in fails, SetUp
    // stops each test with the server's log.
    server_ = new ServerProcess(Settings{});
    token_ = server_->SignIn();
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    // Failing here, rather than in the first request, shows the server's output instead of a run
    // of unrelated mismatches.
    ASSERT_TRUE(server_->Running()) << server_->Log();
    ASSERT_FALSE(token_.empty()) << server_->Log();
  }

  static std::string Post(const std::string& path, const Fields& fields) {
    return server_->PostForm(path, FormBody(fields), token_).body;
  }
  // Saves a new record and returns its id (the newest of the area's list).
  static std::string Create(const std::string& area, const Fields& fields) {
    EXPECT_EQ(Post("/system/" + area + "/save", fields), kOk) << area;
    auto list = platform::json::Parse(Post("/system/" + area + "/list", {{"orderBy", "id desc"}}));
    EXPECT_TRUE(list.ok && list.value["data"].is_array()) << area;
    // Returning "0" lets the caller go on. The later Get of id 0 then fails visibly instead of
    // indexing a missing array.
    if (!list.ok || !list.value["data"].is_array()) return "0";
    // Ids come back as JSON numbers but are sent as form text, hence the conversion.
    return std::to_string(list.value["data"][0]["id"].get<int64_t>());
  }
  static Value Get(const std::string& area, const std::string& id) {
    auto got = platform::json::Parse(Post("/system/" + area + "/get", {{"id", id}}));
    EXPECT_TRUE(got.ok && got.value["data"].is_object()) << area << " " << id;
    return got.value["data"];
  }

  static ServerProcess* server_;
  static std::string token_;
};
ServerProcess* PartialSave::server_ = nullptr;
std::string PartialSave::token_;

TEST_F(PartialSave, AbsentValuesKeepTheirStoredValues) {
  const std::string user = Create("user", {{"username", "partial"},
                                           {"password", "pw3"},
                                           {"realName", "Part Ial"},
                                           {"departId", "4"},
                                           {"userType", "2"},
                                           {"email", "p@example.org"},
                                           {"remark", "first"},
                                           {"enable", "1"}});
  const std::string role =
      Create("role", {{"name", "auditors"}, {"status", "1"}, {"sort", "3"}, {"remark", "r"}});
  const std::string dept = Create("department", {{"name", "ops-partial"},
                                                 {"parentId", "7"},
                                                 {"code", "c1"},
                                                 {"sort", "3"},
                                                 {"linkman", "Li"},
                                                 {"remark", "r"},
                                                 {"enable", "1"}});
  const std::string config = Create("config", {{"name", "limit"},
                                               {"key", "k.limit"},
                                               {"value", "10"},
                                               {"parentId", "2"},
                                               {"sort", "4"},
                                               {"enable", "1"}});
  // The menu tree is built so that top has no parent, and mid and leaf are both children of top.
  const std::string top = Create("menu", {{"name", "top"}, {"sort", "1"}});
  const std::string mid = Create("menu", {{"name", "mid"}, {"parentId", top}});
  const std::string leaf = Create("menu", {{"name", "leaf"},
                                           {"parentId", top},
                                           {"icon", "i"},
                                           {"url", "/x"},
                                           {"status", "1"},
                                           {"type", "2"},
                                           {"sort", "5"},
                                           {"enable", "1"}});
  // A precondition of the menu cases: leaf sits one level below top. The later moves are measured
  // from this level 2.
  ASSERT_EQ(Get("menu", leaf)["level"], 2);

  struct Case {
    const char* name;
    std::string area;
    std::string id;
    Fields update;                        // besides "id"
    // Values are typed as the answer carries them, so the form text "9" is expected back as the
    // number 9.
    std::map<std::string, Value> change;  // what the save changes (besides the update stamp)
  };
  // The cases run in order on the same records, and the menu ones chain. Leaf first moves under
  // mid (level 2), so 2 + 1 = 3. Then, given parent 0 under the snake-case key parent_id, it goes
  // to level 1. A last save without a parent keeps it there.
  const std::vector<Case> cases = {
      {"user", "user", user, {{"remark", "second"}}, {{"remark", "second"}}},
      {"role", "role", role, {{"sort", "9"}}, {{"sort", 9}}},
      {"department", "department", dept, {{"sort", "9"}}, {{"sort", 9}}},
      {"settings", "config", config, {{"value", "20"}}, {{"value", "20"}}},
      {"menu without parentId keeps parent and level",
       "menu",
       leaf,
       {{"sort", "9"}},
       {{"sort", 9}}},
      {"menu under a given parent takes its level",
       "menu",
       leaf,
       {{"parentId", mid}},
       {{"parentId", std::stoll(mid)}, {"level", 3}}},
      {"menu given parent 0 moves to the top",
       "menu",
       leaf,
       {{"parent_id", "0"}},
       {{"parentId", 0}, {"level", 1}}},
      {"menu at the top stays there", "menu", leaf, {{"name", "leaf2"}}, {{"name", "leaf2"}}},
  };
  for (const auto& c : cases) {
    // The expected record is taken just before each save, so a case is judged against what the
    // previous case left.
    Value expected = Get(c.area, c.id);
    Fields fields{{"id", c.id}};
    fields.insert(fields.end(), c.update.begin(), c.update.end());
    EXPECT_EQ(Post("/system/" + c.area + "/save", fields), kOk) << c.name;
    Value after = Get(c.area, c.id);
    // Only the listed keys may differ; every other stored field must come back unchanged.
    for (const auto& [key, value] : c.change) expected[key] = value;
    // Copying the new stamp keeps the comparison from failing on a time every save rewrites.
    expected["updateTime"] = after["updateTime"];  // stamped anew by every save
    // Comparing written JSON also checks the key set and the value types, not only the values.
    EXPECT_EQ(platform::json::Write(after), platform::json::Write(expected)) << c.name;
  }
  // The stored password digest and salt, which no answer shows, were kept too.
  EXPECT_FALSE(server_->SignIn("partial", "pw3").empty());
}

}  // namespace
}  // namespace opsdesk::e2e
