// What the process shares lives in its context: two contexts share none of it, and the one made
// at start hands its gate limits and its configuration source to what it holds.
#include "app/context/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/config/config.h"
#include "platform/core/peer_gate.h"
#include "platform/mongo/client.h"

namespace opsdesk::app {
namespace {

std::shared_ptr<const platform::config::Snapshot> Config(const char* toml) {
  auto parsed = platform::config::Parse(toml);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? parsed.value() : nullptr;
}

TEST(Context, TwoContextsShareNothing) {
  auto a = MakeContext(Config("startday = \"2024-01-01\"\n"), nullptr);
  auto b = MakeContext(Config("startday = \"2024-01-01\"\n"), nullptr);

  a->settings->Set(Config("startday = \"2025-05-05\"\n"));
  EXPECT_EQ(a->settings->Current()->String("startday"), "2025-05-05");
  EXPECT_EQ(b->settings->Current()->String("startday"), "2024-01-01");
  EXPECT_EQ(a->config->String("startday"), "2024-01-01");  // as read at start

  a->debug.store(false);
  EXPECT_TRUE(b->debug.load());

  a->gm_link->Gate().SetLimits({1, std::chrono::milliseconds(0)});
  EXPECT_NE(&a->gm_link->Gate(), &b->gm_link->Gate());
  EXPECT_EQ(b->gm_link->Gate().Limits().handlers, platform::GateLimits().handlers);

  a->send_claims.keys.insert("k");
  EXPECT_TRUE(b->send_claims.keys.empty());
}

TEST(Context, MadeAtStartItHandsDownItsSourceAndGateLimits) {
  // Creating the MongoDB client opens no connection, so no server is needed here.
  auto source = std::make_shared<platform::config::Source>(
      Config("userId = \"1\"\n[mongo]\ndefault = \"mongodb://127.0.0.1:9/\"\n"));
  const platform::GateLimits gates{3, std::chrono::milliseconds(250)};
  auto ctx = MakeContext(source, nullptr, nullptr, gates);
  ASSERT_NE(ctx->mongo, nullptr);
  EXPECT_EQ(ctx->mongo->Gate().Limits().handlers, 3u);
  EXPECT_EQ(ctx->gm_link->Gate().Limits().handlers, 3u);
  EXPECT_EQ(ctx->gm_link->Gate().Limits().wait, std::chrono::milliseconds(250));
  // The GM link reads the configuration in force, as a reload leaves it.
  EXPECT_EQ(ctx->gm_link->Config()->String("userId"), "1");
  source->Set(Config("userId = \"2\"\n"));
  EXPECT_EQ(ctx->gm_link->Config()->String("userId"), "2");
  EXPECT_NE(ctx->clock, nullptr);
}

}  // namespace
}  // namespace opsdesk::app
