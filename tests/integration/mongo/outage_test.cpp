// A MongoDB server that is down at start or goes away mid-run: operations fail as failed operations
// of their kind, and work again once the server is back, with the same client (no restart).
// Uses a private FerretDB on a random loopback port, killed and restarted by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "support/http_text.h"
#include "support/private_ferret.h"
#include "support/services.h"
#include "support/sink_capture.h"

namespace opsdesk {
namespace {

using library::mongo::Document;
using library::mongo::Mgo;
using namespace std::chrono_literals;

using opsdesk::testing::PrivateFerret;

// Each kind of operation, against a server that is down.
void ExpectEveryKindFails(const Mgo& m) {
  testing::CaptureSink();
  EXPECT_TRUE(library::mongo::FindFailed(m.FindOne("n", 1)));  // silent
  EXPECT_FALSE(m.FindAllBson(Document{}).ok());                // silent, null cursor
  auto exists = m.FindOneBson(Document{});                     // silent, 0
  EXPECT_FALSE(exists.ok());
  EXPECT_EQ(exists.value_or(0), 0);
  std::string silent = testing::CapturedSink();
  EXPECT_EQ(silent, "");

  testing::CaptureSink();
  auto sorted = m.GetSortList(Document{}, Document{{"n", 1}});  // printed, null cursor
  auto count = m.GetListCount(Document{});                      // printed, 0
  auto inserted = m.InsertOne(Document{{"n", 9}});              // printed, no result
  std::string printed = testing::CapturedSink();
  EXPECT_FALSE(sorted.ok());
  EXPECT_EQ(count.value_or(0), 0);
  EXPECT_FALSE(count.ok());
  EXPECT_FALSE(inserted.ok());
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
  // A store that does not answer is kStoreDown, whatever the operation.
  EXPECT_EQ(sorted.failure().kind, ErrorKind::kStoreDown);
  EXPECT_EQ(count.kind(), ErrorKind::kStoreDown);
  EXPECT_EQ(inserted.kind(), ErrorKind::kStoreDown);
  testing::CaptureSink();
  EXPECT_EQ(m.FindOne("n", 1).kind(), ErrorKind::kStoreDown);
  testing::CapturedSink();
}

// Retries until the server answers again (the driver rediscovers it in the background).
bool EventuallyWorks(const Mgo& m) {
  for (int i = 0; i < 60; ++i) {
    testing::CaptureSink();
    auto r = m.FindOneBson(Document{});
    testing::CapturedSink();
    if (r.ok()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return false;
}

TEST(MongoOutage, DownAtStartThenUpThenDownThenBack) {
  PrivateFerret ferret;
  std::string uri = ferret.Uri();
  auto config = platform::config::Parse("[mongo]\ndefault = \"" + uri + "\"\n");
  ASSERT_TRUE(config.ok());
  // Start-up with the server down: the client is created all the same.
  auto pool = library::mongo::SetConnect(**config);
  ASSERT_NE(pool, nullptr);
  Mgo m("outage", "things", pool);

  ExpectEveryKindFails(m);

  ferret.Start();
  ASSERT_TRUE(EventuallyWorks(m));
  ASSERT_TRUE(m.InsertOne(Document{{"_id", 1}, {"n", 1}}).ok());

  ferret.Kill();  // mid-run
  ExpectEveryKindFails(m);

  ferret.Start();
  ASSERT_TRUE(EventuallyWorks(m));
  auto back = m.FindOne("_id", 1);
  EXPECT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(m.GetListCount(Document{}).value_or(0), 1);
}

// With the server unreachable an operation waits for server selection: as long as the connect
// time-out (10 s) unless the URI sets its own, never the driver's 30 s (which a retried read waits
// twice).
TEST(MongoOutage, ServerSelectionIsBoundedLikeTheConnect) {
  const struct {
    std::string uri;
    std::chrono::milliseconds selection;
  } cases[] = {
      {"mongodb://127.0.0.1:" + testing::ClosedPort() + "/", 10000ms},
      {"mongodb://127.0.0.1:" + testing::ClosedPort() + "/?serverSelectionTimeoutMS=2500", 2500ms}};
  for (const auto& c : cases) {
    auto config = platform::config::Parse("[mongo]\ndefault = \"" + c.uri + "\"\n");
    ASSERT_TRUE(config.ok());
    auto pool = library::mongo::SetConnect(**config);
    ASSERT_NE(pool, nullptr) << c.uri;
    EXPECT_EQ(pool->ServerSelectionTimeout(), c.selection) << c.uri;
  }
}

// A server that stops answering (SIGSTOP) with connections open: every kind of operation ends
// as a failed one once the configured socket time-out has passed, not after the driver's 300 s.
TEST(MongoOutage, StoppedServerFailsOperationsWithinTheSocketTimeout) {
  PrivateFerret ferret;
  ferret.Start();
  const std::string uri = "mongodb://127.0.0.1:" + std::to_string(ferret.port()) + "/";
  auto config = platform::config::Parse("[mongo]\ndefault = \"" + uri +
                                        "\"\nsocket-timeout = 1000\nselection-timeout = 1000\n");
  ASSERT_TRUE(config.ok());
  auto pool = library::mongo::SetConnect(**config);
  ASSERT_NE(pool, nullptr);
  Mgo m("stopped", "things", pool);
  ASSERT_TRUE(EventuallyWorks(m));
  ASSERT_TRUE(m.InsertOne(Document{{"_id", 1}, {"n", 1}}).ok());

  ferret.Pause();
  // Guarded, so that a client without the time-out fails the test instead of holding it.
  auto run = std::async(std::launch::async, [&] { ExpectEveryKindFails(m); });
  ASSERT_EQ(run.wait_for(120s), std::future_status::ready) << "operations still waiting";
  run.get();
  ferret.Resume();
  ASSERT_TRUE(EventuallyWorks(m));
  EXPECT_TRUE(m.FindOne("_id", 1).ok());
}

// The socket time-out and the retries: the configured bound (10 s by default) unless the URI sets
// its own, and no retry that would wait it twice unless the URI asks for one.
TEST(MongoOutage, SocketTimeoutAndRetriesFollowTheUri) {
  const std::string base = "mongodb://127.0.0.1:" + testing::ClosedPort() + "/";
  const struct {
    std::string uri;
    std::string keys;
    std::chrono::milliseconds socket;
    bool retries;
  } cases[] = {
      {base, "", 10000ms, false},
      {base, "socket-timeout = 3000\n", 3000ms, false},
      {base + "?socketTimeoutMS=2500", "socket-timeout = 3000\n", 2500ms, false},
      {base + "?retryReads=true&retryWrites=true", "", 10000ms, true},
  };
  for (const auto& c : cases) {
    auto config = platform::config::Parse("[mongo]\ndefault = \"" + c.uri + "\"\n" + c.keys);
    ASSERT_TRUE(config.ok());
    auto pool = library::mongo::SetConnect(**config);
    ASSERT_NE(pool, nullptr) << c.uri;
    EXPECT_EQ(pool->SocketTimeout(), c.socket) << c.uri;
    EXPECT_EQ(pool->RetriesReads(), c.retries) << c.uri;
    EXPECT_EQ(pool->RetriesWrites(), c.retries) << c.uri;
  }
}

TEST(MongoOutage, UnusableUriIsLoggedWithoutTheUri) {
  auto config = platform::config::Parse(
      "[mongo]\ndefault = \"mongodb://admin:s3cretpw@[::1:27017/?replicaSet=\"\n");
  ASSERT_TRUE(config.ok());
  testing::CaptureSink();
  auto pool = library::mongo::SetConnect(**config);
  std::string out = testing::CapturedSink();
  EXPECT_EQ(pool, nullptr);
  EXPECT_NE(out.find("[ERROR]"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cretpw"), std::string::npos) << out;
  EXPECT_EQ(out.find("mongodb://"), std::string::npos) << out;
}

}  // namespace
}  // namespace opsdesk
