// Request values and paths that once ended the process or broke an answer, sent to the real binary:
// JSON text nested far too deep in every handler that reads JSON text from a request value, and a
// path that is not UTF-8 echoed into the JSON of the not-found answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"

namespace opsdesk::e2e {
namespace {

using testing::FormBody;
using testing::UrlEncode;
using Fields = std::vector<std::pair<std::string, std::string>>;

// An object whose "id" holds `levels` nested lists, or `levels` nested objects under "id".
std::string DeepLists(size_t levels) {
  return R"({"id":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}
std::string DeepObjects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += R"({"id":)";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

struct JsonTextHandler {
  std::string path;
  std::string field;   // the request value that holds JSON text
  Fields others;       // the other values the handler needs to reach its parse
  std::string answer;  // its answer to a text that holds no object
};

const std::vector<JsonTextHandler>& Handlers() {
  static const std::vector<JsonTextHandler> handlers = {
      {"/system/gm/updatemail", "data", {}, R"({"code":0,"msg":"操作成功","data":null})"},
      {"/system/gm/sendmail", "dataId", {}, R"({"code":0,"msg":"发送成功","data":null})"},
      {"/system/game/saveupdatestatue",
       "ids",
       {{"state", "1"}},
       R"({"code":0,"msg":"修改成功","data":null})"},
  };
  return handlers;
}

class HostileInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mongo_ = new testing::MongoDatabase("e2eh");
    Settings settings;
    settings.extra = "[db]\ncore = \"" + mongo_->name() + "\"\nlogin = \"" + mongo_->name() +
                     "\"\nprefix = \"" + mongo_->name() + "_\"\n";
    server_ = new ServerProcess(settings);
    token_ = server_->SignIn();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete mongo_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->Running()) << server_->Log();
    ASSERT_FALSE(token_.empty()) << server_->Log();
  }
  // The server still answers: a request after the hostile one gets its usual answer.
  static void ExpectServing(const std::string& after) {
    HttpAnswer a = server_->Get("/login");
    EXPECT_EQ(a.status, 200) << after << "\n" << server_->Log();
  }

  static testing::MongoDatabase* mongo_;
  static ServerProcess* server_;
  static std::string token_;
};
testing::MongoDatabase* HostileInput::mongo_ = nullptr;
ServerProcess* HostileInput::server_ = nullptr;
std::string HostileInput::token_;

TEST_F(HostileInput, DeepJsonTextIsRefusedByEveryHandlerThatReadsOne) {
  struct Text {
    const char* name;
    std::string text;
    bool in_query;  // sent in the query of a GET instead of a form body
  };
  const std::vector<Text> texts = {
      {"not an object", "[1]", false},
      {"100,000 nested lists (600 KB)", DeepLists(100000), false},
      {"100,000 nested objects", DeepObjects(100000), false},
      {"just past the limit", DeepObjects(platform::json::kMaxDepth + 1), false},
      {"deep lists in the query", DeepLists(2000), true},
  };
  for (const auto& h : Handlers()) {
    for (const auto& t : texts) {
      Fields fields = h.others;
      fields.emplace_back(h.field, t.text);
      const std::string where = h.path + " " + h.field + ": " + t.name;
      HttpAnswer a = t.in_query ? server_->Get(h.path + "?" + FormBody(fields), token_)
                                : server_->PostForm(h.path, FormBody(fields), token_);
      EXPECT_EQ(a.status, 200) << where;
      EXPECT_EQ(a.body, h.answer) << where;
      ExpectServing(where);
    }
  }
}

// A text at the limit is an object like any other: the handlers read it and answer as usual.
TEST_F(HostileInput, JsonTextAtTheLimitIsRead) {
  const std::string at_limit = DeepObjects(platform::json::kMaxDepth);
  for (const auto& h : Handlers()) {
    Fields fields = h.others;
    fields.emplace_back(h.field, at_limit);
    HttpAnswer a = server_->PostForm(h.path, FormBody(fields), token_);
    EXPECT_EQ(a.status, 200) << h.path;
    EXPECT_TRUE(platform::json::Parse(a.body).ok) << h.path << ": " << a.body;
    ExpectServing(h.path);
  }
}

// A JSON body nested too deep is refused before any handler runs, with the same limit.
TEST_F(HostileInput, DeepJsonBodyIsABadRequest) {
  HttpAnswer a =
      server_->Send("POST", "/system/gm/updatemail",
                    {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token_}},
                    R"({"data":)" + DeepObjects(platform::json::kMaxDepth) + "}");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "bad request: JSON body nested too deeply\n");
  ExpectServing("deep JSON body");
}

// The not-found answer names the path; bytes of it that are not UTF-8 become U+FFFD in the JSON,
// valid UTF-8 stays as it is.
TEST_F(HostileInput, NotFoundAnswerOfAPathThatIsNotUtf8IsValidJson) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct PathCase {
    std::string target;
    bool signed_in;
    std::string path_in_answer;
  };
  const std::vector<PathCase> cases = {
      {"/%FF%FE", false, "/" + kFffd + kFffd},
      {"/%FF%FE", true, "/" + kFffd + kFffd},
      {"/a%C0%AF?x=%FF", false, "/a" + kFffd + kFffd},  // an overlong '/' is no separator
      {"/system/%E6%97%A0%ED%A0%80", true, "/system/\xE6\x97\xA0" + kFffd + kFffd + kFffd},
      {"/%E6%97%A0", false, "/\xE6\x97\xA0"},
  };
  for (const auto& c : cases) {
    HttpAnswer a = server_->Get(c.target, c.signed_in ? token_ : "");
    EXPECT_EQ(a.status, 404) << c.target;
    EXPECT_EQ(a.Header("content-type"), "application/json") << c.target;
    EXPECT_EQ(a.body, R"({"code":404,"msg":"error page","data":")" + c.path_in_answer + "\"}")
        << c.target;
  }
}

}  // namespace
}  // namespace opsdesk::e2e
