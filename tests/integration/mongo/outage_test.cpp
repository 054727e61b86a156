// A MongoDB server that is down at start or goes away mid-run: operations fail as failed operations
// of their kind, and work again once the server is back, with the same client (no restart).
// Uses a private FerretDB on a random loopback port, killed and restarted by the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "support/http_text.h"
#include "support/services.h"
#include "support/sink_capture.h"

extern char** environ;

namespace opsdesk {
namespace {

using library::mongo::Document;
using library::mongo::Mgo;
using namespace std::chrono_literals;

using opsdesk::testing::FreePort;

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A private FerretDB with its SQLite data in a temporary directory.
class PrivateFerret {
 public:
  PrivateFerret()
      : dir_(std::filesystem::temp_directory_path() / opsdesk::testing::UniqueName("ferret")),
        port_(FreePort()) {
    std::filesystem::create_directories(dir_);
  }
  ~PrivateFerret() {
    Kill();
    std::filesystem::remove_all(dir_);
  }
  int port() const { return port_; }

  void Start() {
    std::string bin = opsdesk::testing::RepoRoot() + "/tools/bin/ferretdb";
    std::vector<std::string> args = {bin,
                                     "--handler=sqlite",
                                     "--sqlite-url=file:" + dir_.string() + "/",
                                     "--state-dir=" + dir_.string(),
                                     "--listen-addr=127.0.0.1:" + std::to_string(port_),
                                     "--telemetry=disable",
                                     "--debug-addr=-",
                                     "--log-level=error"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 150 && !Accepts(port_); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(Accepts(port_)) << "private FerretDB did not start";
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
};

// Each kind of operation, against a server that is down.
void ExpectEveryKindFails(const Mgo& m) {
  testing::CaptureSink();
  EXPECT_TRUE(m.FindOne("n", 1).failed());       // silent
  EXPECT_FALSE(m.FindAllBson(Document{}).ok());  // silent, null cursor
  auto exists = m.FindOneBson(Document{});       // silent, 0
  EXPECT_FALSE(exists.ok());
  EXPECT_EQ(exists.count, 0);
  std::string silent = testing::CapturedSink();
  EXPECT_EQ(silent, "");

  testing::CaptureSink();
  auto sorted = m.GetSortList(Document{}, Document{{"n", 1}});  // printed, null cursor
  auto count = m.GetListCount(Document{});                      // printed, 0
  auto inserted = m.InsertOne(Document{{"n", 9}});              // printed, no result
  std::string printed = testing::CapturedSink();
  EXPECT_FALSE(sorted.ok());
  EXPECT_EQ(count.count, 0);
  EXPECT_FALSE(count.ok());
  EXPECT_FALSE(inserted.ok());
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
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
  std::string uri = "mongodb://127.0.0.1:" + std::to_string(ferret.port()) +
                    "/?serverSelectionTimeoutMS=500&connectTimeoutMS=500";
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
  EXPECT_TRUE(back.found()) << back.error();
  EXPECT_EQ(m.GetListCount(Document{}).count, 1);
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
