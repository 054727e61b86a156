// The gift-code pages in Chromium (tests/e2e/browser/cdk_road.js) against the binary, with a
// private MongoDB database holding a batch and one code order with its codes, and the GM test
// server as server 1; afterwards the command lines and what is left in the download directory are
// checked here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/mongo/document.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {
namespace {

using platform::mongo::Document;

TEST(CdkBrowser, BatchesCodesAndTheDownloadLink) {
  testing::MongoDatabase mongo("e2ecdkb");
  testing::GmTestServer gm;
  ASSERT_TRUE(gm.Start().ok());
  Settings settings;
  // The db section points core, login and the collection prefix at the private database. The gm
  // section sets connect and call timeouts in milliseconds.
  settings.extra = "[db]\ncore = \"" + mongo.name() + "\"\nlogin = \"" + mongo.name() +
                   "\"\nprefix = \"" + mongo.name() +
                   "_\"\n[gm]\nconnect-timeout-ms = 2000\ntimeout-ms = 1500\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();

  const std::string token = server.SignIn();
  // Server 1 is registered through the console's own route, pointing at the GM test server. The
  // Chinese success message in the body confirms the save.
  HttpAnswer saved = server.PostForm("/system/game/saveserver",
                                     testing::FormBody({{"id", "1"},
                                                        {"name", "一区"},
                                                        {"state", "1"},
                                                        {"gmip", "127.0.0.1"},
                                                        {"gmport", std::to_string(gm.port())}}),
                                     token);
  ASSERT_NE(saved.body.find("添加成功"), std::string::npos) << saved.body;
  // One tick ties the seeded code order to its codes. It is stored as a number in the order but as
  // text in each code's "ticke", and the script gets it through the environment.
  const int64_t tick = 424242;
  auto pool = mongo.pool();
  const std::string db = mongo.name();
  // Seeds batch 7 of channel ABC, one finished order of two codes under the tick, and the codes K1
  // and K2 filed under that tick.
  ASSERT_TRUE(
      pool->InsertOne(db, "cdk_add_info", Document{{"_id", 7}, {"goods_channel", "ABC"}}).ok());
  ASSERT_TRUE(pool->InsertOne(db, "creatcdkcode_log",
                              Document{{"cdkid", 7},
                                       {"cdknum", 2},
                                       {"tick", tick},
                                       {"cmd", "creatcdkcode"},
                                       {"update_user", "admin"},
                                       {"update_time", static_cast<int64_t>(1700000000)}})
                  .ok());
  for (const char* code : {"K1", "K2"})
    ASSERT_TRUE(
        pool->InsertOne(db, "cdk_info", Document{{"_id", code}, {"ticke", std::to_string(tick)}})
            .ok());

  const std::string root = testing::RepoRoot();
  ::setenv("OPSDESK_CDK_BASE", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
  ::setenv("OPSDESK_CDK_PASSWORD", "pw", 1);
  ::setenv("OPSDESK_CDK_TICK", std::to_string(tick).c_str(), 1);
  // The script path is single-quoted so that the shell passes it as one argument.
  const std::string command = "node --test '" + root + "/tests/e2e/browser/cdk_road.js'";
  const int rc = std::system(command.c_str());
  // On failure, only the last 6000 characters of the server's output are shown.
  ASSERT_EQ(rc, 0) << server.Log().substr(server.Log().size() > 6000 ? server.Log().size() - 6000
                                                                     : 0);

  std::vector<std::string> lines = gm.Lines();
  // Exactly two lines: one batch order and one code order, both made by the script through the
  // pages.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "creatcdk 1 1001#10 兑换奖励 请查收 ABC");
  // Only the first 17 characters are compared, since the line ends with a tick the server chose.
  // The script ordered 5 codes of batch 7.
  EXPECT_EQ(lines[1].substr(0, 17), "creatcdkcode 7 5 ");
  std::error_code ec;
  // With the error-code overload, a directory that cannot be read makes is_empty false instead of
  // throwing.
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(root) / "cdk-download", ec));
}

}  // namespace
}  // namespace opsdesk::e2e
