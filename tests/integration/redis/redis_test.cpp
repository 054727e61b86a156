/*
 * Integration tests for the Redis client: a table-driven check of ParseSetting's
 * `host:port[,db[,password]]` text, then tests against a live server from testing::services(). The
 * live tests cover SetEx, Get, Del, LRange, error replies, MGet ordering, use from several
 * threads, and an unreachable server. Each test that writes keys names them with UniqueName in a
 * per-run db and deletes them at the end.
 */
#include "platform/redis/redis.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support/services.h"

namespace opsdesk::platform::redis {
namespace {

TEST(RedisSetting, ParsesTheFormsOfTheSetting) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    int db;
    const char* password;
  };
  // The table pins the parse rules: only the first two commas split, so the rest is password. IPv6
  // brackets are stripped, and a trailing comma leaves db 0. Ports 0 and 70000 are rejected, as
  // are non-digit ports and negative or non-numeric db.
  const Case cases[] = {
      {"127.0.0.1:6379", true, "127.0.0.1", 6379, 0, ""},
      {"127.0.0.1:6379,3", true, "127.0.0.1", 6379, 3, ""},
      {"redis.local:7000,1,s3cret", true, "redis.local", 7000, 1, "s3cret"},
      {"h:1,2,pa,ss", true, "h", 1, 2, "pa,ss"},  // commas in the password stay
      {"[::1]:6380,0", true, "::1", 6380, 0, ""},
      {"h:6379,", true, "h", 6379, 0, ""},
      {"", false, "", 0, 0, ""},
      {"localhost", false, "", 0, 0, ""},
      {":6379", false, "", 0, 0, ""},
      {"h:0", false, "", 0, 0, ""},
      {"h:70000", false, "", 0, 0, ""},
      {"h:63x9", false, "", 0, 0, ""},
      {"h:6379,-1", false, "", 0, 0, ""},
      {"h:6379,one", false, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto r = ParseSetting(c.text);
    // ASSERT ends the test on an ok mismatch, so `r->` is only reached for a successful parse.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r->host, c.host) << c.text;
    EXPECT_EQ(r->port, c.port) << c.text;
    EXPECT_EQ(r->db, c.db) << c.text;
    EXPECT_EQ(r->password, c.password) << c.text;
  }
}

class RedisClient : public ::testing::Test {
 protected:
  static Options LocalOptions() {
    Options o;
    o.host = testing::services().redis_host;
    o.port = testing::services().redis_port;
    o.db = testing::UniqueRedisDb();  // a db of its own per run
    // PoolIsSharedByThreads runs six threads against this pool_size of 2, so the threads outnumber
    // pooled connections.
    o.pool_size = 2;
    return o;
  }
};

TEST_F(RedisClient, SetexGetDelLrange) {
  Client c(LocalOptions());
  std::string key = testing::UniqueName("redis_test");
  // Nine bytes via the length constructor keep the embedded NUL and trailing CRLF, which a
  // NUL-terminated or inline encoding would lose.
  ASSERT_TRUE(c.SetEx(key, 30, std::string("va\0lue \r\n", 9)).ok());  // binary-safe argv
  auto got = c.Get(key);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, std::string("va\0lue \r\n", 9));
  auto ttl = c.Command({"TTL", key});
  ASSERT_TRUE(ttl.ok());
  // A TTL above 0 and no more than 30 shows SetEx set the expiry in seconds.
  EXPECT_GT(ttl->integer, 0);
  EXPECT_LE(ttl->integer, 30);

  auto del = c.Del(key);
  ASSERT_TRUE(del.ok());
  EXPECT_EQ(*del, 1);
  // Del returns how many keys it removed, so a second delete of the same key gives 0.
  EXPECT_EQ(*c.Del(key), 0);
  auto gone = c.Get(key);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());

  std::string list = key + "_list";
  ASSERT_TRUE(c.Command({"RPUSH", list, "a", "b", "c"}).ok());
  auto range = c.LRange(list, 0, -1);
  ASSERT_TRUE(range.ok());
  EXPECT_EQ(*range, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(c.Del(list).ok());
}

TEST_F(RedisClient, ErrorReplyIsAnErrorAndTheConnectionStaysUsable) {
  Client c(LocalOptions());
  std::string key = testing::UniqueName("redis_test");
  ASSERT_TRUE(c.Command({"RPUSH", key, "x"}).ok());
  auto wrong = c.Get(key);  // GET on a list: WRONGTYPE
  EXPECT_FALSE(wrong.ok());
  // The same client is used right after, so an error reply must leave its connection usable.
  EXPECT_NE(wrong.error().find("WRONGTYPE"), std::string::npos);
  EXPECT_TRUE(c.Del(key).ok());
}

TEST_F(RedisClient, MgetKeepsTheOrderAndTellsMissingKeys) {
  Client c(LocalOptions());
  const std::string key = testing::UniqueName("redis_test");
  ASSERT_TRUE(c.SetEx(key + "_a", 30, "1").ok());
  ASSERT_TRUE(c.SetEx(key + "_c", 30, "").ok());
  ASSERT_TRUE(c.Command({"RPUSH", key + "_list", "x"}).ok());
  auto got = c.MGet({key + "_c", key + "_b", key + "_a", key + "_list"});
  ASSERT_TRUE(got.ok()) << got.error();
  // Results follow the requested key order. The missing `_b` and the list key both come back
  // nullopt, while the empty value stays "".
  EXPECT_EQ(*got, (std::vector<std::optional<std::string>>{"", std::nullopt, "1", std::nullopt}));
  auto none = c.MGet({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  for (const char* k : {"_a", "_c", "_list"}) EXPECT_TRUE(c.Del(key + k).ok());
}

TEST_F(RedisClient, PoolIsSharedByThreads) {
  Client c(LocalOptions());
  std::string key = testing::UniqueName("redis_test");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      // Each of the 6 threads does 50 INCRs on a key that starts missing (INCR treats it as 0), so
      // 300 means no increment was lost.
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(c.Command({"INCR", key}).ok());
    });
  }
  for (auto& t : threads) t.join();
  auto v = c.Get(key);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(**v, "300");
  EXPECT_TRUE(c.Del(key).ok());
}

TEST(RedisDown, EveryCommandFailsAndThePoolDoesNotRunDry) {
  Options o;
  o.host = "127.0.0.1";
  o.port = 1;  // nothing listens there
  o.connect_timeout = std::chrono::milliseconds(300);
  Client c(o);
  for (int i = 0; i < 3; ++i) {  // the failed connection is not kept; the pool does not run dry
    auto r = c.Get("k");
    ASSERT_FALSE(r.ok());
    // The error must name the connect step, on every attempt.
    EXPECT_NE(r.error().find("redis connect"), std::string::npos) << r.error();
  }
  EXPECT_FALSE(c.SetEx("k", 1, "v").ok());
  EXPECT_FALSE(c.Del("k").ok());
}

}  // namespace
}  // namespace opsdesk::platform::redis
