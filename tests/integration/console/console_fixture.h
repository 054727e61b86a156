#pragma once
// The console's test fixture: the game and GM areas bound on a router over a private MongoDB
// database (a fresh one per test: "db.core" and "db.login" are that database, "db.prefix" its name
// and "_"), and an in-process GM test server. Configuration: "userId" is 9527, the GM time-outs are
// short.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/api/game/action.h"
#include "app/api/gm/action.h"
#include "app/context/context.h"
#include "app/context/route.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gm/gm.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/web/router.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/router_call.h"
#include "tools/gm_test_server.h"

namespace opsdesk::testing {

class Console : public MongoTest {
 protected:
  using Value = platform::json::Value;
  using Fields = std::vector<std::pair<std::string, std::string>>;
  void SetUp() override {
    const std::string name = db().name();
    auto config = platform::config::Parse(
        "userId = \"9527\"\n[db]\ncore = \"" + name + "\"\nlogin = \"" + name + "\"\nprefix = \"" +
        name + "_\"\n[gm]\nconnect-timeout-ms = 2000\ntimeout-ms = 3000\n");
    ASSERT_TRUE(config.ok());
    ctx_ = app::MakeContext(*config, db().pool());
    auto system = router_.MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
    app::BindArea(system, "gm", app::api::gm::Action::Routes(), *ctx_);
    ASSERT_TRUE(gm_.Start().ok());
  }

  // One request; the answer's JSON.
  Value Call(const std::string& path, const Fields& fields = {}, std::string method = "POST",
             std::string content_type = "application/x-www-form-urlencoded",
             std::string body = "") {
    if (body.empty()) body = FormBody(fields);
    return CallRouter(router_, std::move(method), path, std::move(body), std::move(content_type));
  }

  static std::string Env(const Value& v) { return EnvelopeText(v); }

  // The status of one request's answer, for the answers that are no envelope (a route refused).
  int StatusOf(const std::string& path, std::string method) {
    platform::web::RawRequest raw;
    raw.method = std::move(method);
    raw.target = path;
    auto request = platform::web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    if (!request.ok()) return 0;
    router_.Dispatch(**request);
    return (*request)->Response().Status();
  }

  Fields Server(int id, const std::string& port, const std::string& name = "") {
    return {{"id", std::to_string(id)},
            {"name", name.empty() ? "s" + std::to_string(id) : name},
            {"serverId", "10" + std::to_string(id)},
            {"channel", "ch"},
            {"state", "1"},
            {"gmip", "127.0.0.1"},
            {"gmport", port}};
  }
  std::string GmPort() const { return std::to_string(gm_.port()); }

  void AddServers(int from, int to) {
    for (int i = from; i <= to; ++i) {
      library::mongo::gameinfo::ServerInfo s;
      s.Id = i;
      s.Name = "s" + std::to_string(i);
      s.State = "1";
      ASSERT_TRUE(ctx_->game.ModelServer.InsertRecord(s).ok());
    }
  }

  std::vector<int64_t> Ids(const Value& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r["id"].get<int64_t>());
    return out;
  }

  library::mongo::gm::SendMailLog Log(const std::string& id) {
    auto r = library::mongo::Decode<library::mongo::gm::SendMailLog>(
        ctx_->gm.ModelSendMailLog.FindOne("_id", platform::mongo::ObjectId::FromHex(id)));
    EXPECT_TRUE(r.ok()) << id;
    return r.ok() ? *r : library::mongo::gm::SendMailLog{};
  }

  // Saves mail for the players; the new logs' ids in the order of the players.
  std::vector<std::string> SaveMail(const std::string& serverid, const std::string& userid,
                                    const std::string& cmd = "sendmail") {
    Value r = Call("/system/gm/savemaillog", {{"cmdStr", cmd},
                                              {"serverid", serverid},
                                              {"userid", userid},
                                              {"param", "p1"},
                                              {"title", "标题"},
                                              {"content", "正文 two words"}});
    EXPECT_EQ(r["code"], 0) << Env(r);
    std::vector<std::string> ids;
    for (const auto& e : r["data"]) ids.insert(ids.begin(), e["id"].get<std::string>());
    return ids;
  }

  Value Send(const std::vector<std::string>& ids) {
    Value data = Value::object();
    for (size_t i = 0; i < ids.size(); ++i) data["m" + std::to_string(i)] = Value{{"id", ids[i]}};
    return Call("/system/gm/sendmail", {{"dataId", platform::json::Write(data)}});
  }

  std::shared_ptr<app::Context> ctx_;  // outlives the router, whose routes point at it
  platform::web::Router router_;
  GmTestServer gm_;
};

}  // namespace opsdesk::testing
