/*
 * Tests the token service: tokens that match the openssl command line byte for byte, the code and
 * message of each decrypt failure, the settings Start refuses, refresh at the half-life boundary,
 * multiple sign-ins and replacement, one decryption per request, the auth path rules, and the
 * Redis-backed mode. MakeAuth builds a configured service for a cache mode, with cache keys under
 * a prefix from testing::UniqueName. The RedisToken fixture gives each test its own Redis
 * database. Tests drive time through the injectable Clock where exact millisecond values matter.
 */
#include "veskel/token_auth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "platform/crypto/crypto.h"
#include "platform/redis/redis.h"
#include "support/services.h"

namespace opsdesk::veskel {
namespace {

// Its 32 bytes select AES-256; Hex turns the same bytes into openssl's -K argument.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";  // test key only

// The fields are set before InitConfig so it sees them; the mode defaults to 1, which needs no
// Redis client.
std::unique_ptr<TokenAuth> MakeAuth(int8_t mode = 1) {
  auto a = std::make_unique<TokenAuth>();
  a->CacheMode = mode;
  a->EncryptKey = kKey;
  a->CacheKey = testing::UniqueName("VeskelTest") + ":";
  a->InitConfig();
  return a;
}

// Returns the command's stdout, or an empty string if popen fails, which the openssl test reads as
// openssl being absent.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Lower-case hex, high nibble first: the byte '0' (0x30) becomes "30".
std::string Hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

TEST(Token, MatchesTheOpensslCommandLine) {
  auto a = MakeAuth();
  // A fixed uuid makes the token reproducible, which the openssl comparison needs.
  const std::string uuid = "9f86d081884c7d659a2feaa0c55ad015";
  Resp t = a->EncryptToken("admin", uuid);
  ASSERT_TRUE(t.Success()) << t.Json();
  std::string token = t.GetString("token");
  // CBC pads the 38 bytes to the next 16-byte block, 48, and 48 bytes Base64-encode to 64
  // characters with no '=' padding.
  EXPECT_EQ(token.size(), 64u);  // 38 plain bytes -> 48 cipher bytes -> 64 Base64 characters
  // The plaintext is userKey, the "_" delimiter, then the uuid; -A keeps the Base64 on one line,
  // and the fixed default IV is why equal input gives an equal token.
  std::string expected =
      Shell("printf '%s' 'admin_" + uuid + "' | openssl enc -aes-256-cbc -K " + Hex(kKey) +
            " -iv " + Hex(platform::crypto::kDefaultAesIv) + " -base64 -A");
  ASSERT_FALSE(expected.empty()) << "openssl not available";
  EXPECT_EQ(token, expected);
  EXPECT_EQ(a->EncryptToken("admin", uuid).GetString("token"), token);  // deterministic
}

TEST(Token, FreshUuidsAre32LowerHexAndDiffer) {
  auto a = MakeAuth();
  // An empty uuid argument makes EncryptToken generate one and return it under "uuid".
  std::string u1 = a->EncryptToken("admin", "").GetString("uuid");
  std::string u2 = a->EncryptToken("admin", "").GetString("uuid");
  EXPECT_EQ(u1.size(), 32u);
  EXPECT_EQ(u1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(u1, u2);
}

TEST(Token, DecryptAnswers) {
  auto a = MakeAuth();
  // A valid ciphertext under kKey whose plaintext has no delimiter, so it passes decoding and
  // decryption and fails only at the split.
  std::string no_delim =
      platform::crypto::Base64Encode(*platform::crypto::AesCbcEncrypt("nodelimiter", kKey));
  // A valid token under the same key; only the leading blank added below makes it fail, so
  // decoding does not trim whitespace.
  std::string other_key = MakeAuth()->EncryptToken("admin", "u").GetString("token");
  // A different 32-byte key: its tokens decode but fail decryption under kKey.
  TokenAuth b;
  b.EncryptKey = "fedcba9876543210fedcba9876543210";
  b.InitConfig();
  std::string foreign =
      b.EncryptToken("admin", "0123456789abcdef0123456789abcdef").GetString("token");
  struct Case {
    std::string name, token;
    int code;
    std::string msg;
  };
  // The 20-byte case decodes but is not a multiple of the 16-byte block, so it fails at
  // decryption, not decoding.
  const Case cases[] = {
      {"empty", "", -1, "decrypt token empty"},
      {"outside the alphabet", "ab$d", -99, "decode error"},
      {"leading blank", " " + other_key, -99, "decode error"},
      {"20 bytes", platform::crypto::Base64Encode(std::string(20, 'x')), -99, "decrypt error"},
      {"another key", foreign, -99, "decrypt error"},
      {"no delimiter", no_delim, -99, "token len error"},
  };
  for (const auto& c : cases) {
    Resp r = a->DecryptToken(c.token);
    EXPECT_EQ(r.Code, c.code) << c.name;
    EXPECT_EQ(r.Msg, c.msg) << c.name;
    // Every failure answers with empty-string data.
    EXPECT_EQ(r.Data, Value("")) << c.name;
  }
  // The plaintext is "ad_min_abc", so a split at the first "_" would give the wrong userKey.
  Resp ok = a->DecryptToken(a->EncryptToken("ad_min", "abc").GetString("token"));
  ASSERT_TRUE(ok.Success());
  EXPECT_EQ(ok.GetString("userKey"), "ad_min");  // split at the last delimiter
  EXPECT_EQ(ok.GetString("uuid"), "abc");
}

TEST(Token, KeyLengthsAndStartRefusals) {
  // Each AES key length, 16, 24 and 32 bytes, round-trips; 20 bytes is refused by Start below.
  for (int len : {16, 24, 32}) {
    TokenAuth a;
    a.EncryptKey = std::string(static_cast<size_t>(len), 'k');
    a.InitConfig();
    Resp t = a.EncryptToken("admin", "u");
    EXPECT_TRUE(t.Success()) << len;
    EXPECT_TRUE(a.DecryptToken(t.GetString("token")).Success()) << len;
  }
  struct Case {
    const char* name;
    int8_t mode;
    std::string key;
    bool paths;
    bool ok;
  };
  // Each case varies one setting: a mode of 0 is taken as 1, modes 3 and -1 are refused, a key of
  // any other length than 16, 24 or 32 is refused, and unset AuthPaths is refused.
  const Case cases[] = {
      {"valid", 2, kKey, true, true},
      {"mode 0 becomes 1", 0, kKey, true, true},
      {"mode 3", 3, kKey, true, false},
      {"mode -1", -1, kKey, true, false},
      {"key of 20", 1, std::string(20, 'k'), true, false},
      {"no key", 1, "", true, false},
      {"auth paths not set", 1, kKey, false, false},
  };
  for (const auto& c : cases) {
    TokenAuth a;
    a.CacheMode = c.mode;
    a.EncryptKey = c.key;
    a.LoginPath = "/login/submit";
    // The login handler and both paths are set in every case so that only the varied field decides
    // the result.
    a.LoginBeforeFunc = [](Request&) { return std::pair<std::string, Value>{"x", Value()}; };
    a.LogoutPath = "/user/logout";
    if (c.paths) a.AuthPaths = std::vector<std::string>{"/system"};
    platform::web::Router router;
    EXPECT_EQ(a.Start(router), c.ok) << c.name;
  }
}

TEST(Token, StringLeavesOutTheKey) {
  auto a = MakeAuth();
  // A fixed CacheKey makes the expected JSON exact; the keys come out in sorted order, and Timeout
  // is ten days in milliseconds.
  a->CacheKey = "Veskel:";
  a->AuthPaths = std::vector<std::string>{"/system"};
  a->LoginPath = "/login/submit";
  std::string s = a->String();
  EXPECT_EQ(s.find(kKey), std::string::npos);
  EXPECT_EQ(
      s, R"({"AuthExcludePaths":null,"AuthFailMsg":"请求错误或登录超时","AuthPaths":["/system"],)"
         R"("CacheKey":"Veskel:","CacheMode":1,"LoginPath":"/login/submit","LogoutPath":"",)"
         R"("MiddlewareType":2,"MultiLogin":false,"Timeout":864000000,"TokenDelimiter":"_"})");
}

TEST(Token, RefreshAtAndAfterTheBoundary) {
  auto a = MakeAuth();
  int64_t now = 1'700'000'000'000;
  // Time comes from this lambda, in milliseconds, so moving now moves the service's clock.
  a->Clock = [&] { return now; };
  Resp issued = a->genToken("admin", Value::object());
  ASSERT_TRUE(issued.Success());
  std::string token = issued.GetString("token");
  const int64_t created = now;
  const int64_t refresh = created + 432'000'000;  // half of ten days

  now = refresh;  // exactly at refreshTime: unchanged
  Resp at = a->validToken(token);
  ASSERT_TRUE(at.Success()) << at.Json();
  EXPECT_EQ(at.GetInt("createTime"), created);
  EXPECT_EQ(at.GetInt("refreshTime"), refresh);

  now = refresh + 1;  // one millisecond later: rewritten
  Resp after = a->validToken(token);
  ASSERT_TRUE(after.Success());
  EXPECT_EQ(after.GetInt("createTime"), refresh + 1);
  EXPECT_EQ(after.GetInt("refreshTime"), refresh + 1 + 432'000'000);
  EXPECT_EQ(a->validToken(token).GetInt("createTime"), refresh + 1);  // stored, not only answered

  // An entry without refreshTime is refreshed at its next use.
  Value bare = Value::object();
  // A hand-made entry with no createTime or refreshTime, stored under CacheKey plus the user key,
  // which is where genToken stores.
  bare["uuid"] = after.GetString("uuid");
  bare["userKey"] = "admin";
  ASSERT_TRUE(a->setCache(a->CacheKey + "admin", bare).Success());
  // A missing refreshTime counts as due, so the entry gets now plus half the timeout.
  EXPECT_EQ(a->validToken(token).GetInt("refreshTime"), now + 432'000'000);
}

TEST(Token, MultiLoginAndReplacement) {
  for (bool multi : {false, true}) {
    auto a = MakeAuth();
    a->MultiLogin = multi;
    // With MultiLogin the second issue reuses the entry and its token; without it a new uuid
    // replaces the entry, so the first token's uuid no longer matches and it gets -401 "user auth
    // error".
    Resp first = a->issue("admin", Value("one"));
    Resp second = a->issue("admin", Value("two"));
    ASSERT_TRUE(first.Success() && second.Success());
    std::string t1 = first.GetString("token"), t2 = second.GetString("token");
    if (multi) {
      EXPECT_EQ(t1, t2);
      EXPECT_EQ(a->validToken(t1).GetString("data"), "one");  // the entry keeps its first data
    } else {
      EXPECT_NE(t1, t2);
      Resp old = a->validToken(t1);
      EXPECT_EQ(old.Code, -401);
      EXPECT_EQ(old.Msg, "user auth error");
      EXPECT_TRUE(a->validToken(t2).Success());
    }
    // Removal with any token of the user key removes the current entry.
    EXPECT_TRUE(a->RemoveToken(t1).Success());
    Resp gone = a->validToken(t2);
    EXPECT_EQ(gone.Code, -401);
    EXPECT_EQ(gone.Msg, "login timeout or not login");
  }
  // A holder told apart by its data: another holder's sign-in under the key replaces the entry.
  auto a = MakeAuth();
  a->MultiLogin = true;
  // The hook compares the stored data with the fresh data: equal data reuses the token, and
  // different data replaces the entry, so the older token fails.
  a->SameHolderFunc = [](const Value& stored, const Value& fresh) { return stored == fresh; };
  const std::string mine = a->issue("admin", Value("one")).GetString("token");
  EXPECT_EQ(a->issue("admin", Value("one")).GetString("token"), mine);
  const std::string theirs = a->issue("admin", Value("two")).GetString("token");
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(a->validToken(mine).Code, -401);
  EXPECT_EQ(a->validToken(theirs).GetString("data"), "two");
}

// One request decrypts its token once: the request log's test opens it, and the token check and
// the sign-out of that request take what it found (here shown by a key changed in between, which
// only a fresh request meets).
TEST(Token, ARequestDecryptsItsTokenOnce) {
  auto a = MakeAuth();
  Resp issued = a->issue("admin", Value("one"));
  ASSERT_TRUE(issued.Success());
  const std::string token = issued.GetString("token");
  // Each call parses a new request, so each has its own record of a decrypted token.
  auto request_with_token = [&token] {
    platform::web::RawRequest raw;
    raw.method = "GET";
    raw.target = "/system/user/info";
    raw.headers.emplace_back("Authorization", "Bearer " + token);
    return std::move(platform::web::Request::Parse(std::move(raw)).value());
  };
  auto r = request_with_token();
  ASSERT_TRUE(a->Decrypts(*r, token));
  // After the key changes, r still validates from its stored decryption, while fresh must decrypt
  // with the new key and fails.
  a->EncryptKey = "another-key-of-thirty-two-bytes!";
  EXPECT_EQ(a->validToken(*r, token).GetString("data"), "one");
  EXPECT_TRUE(a->GetTokenData(*r).Success());
  auto fresh = request_with_token();
  EXPECT_FALSE(a->validToken(*fresh, token).Success());
  EXPECT_TRUE(a->RemoveToken(*r, token).Success());
}

TEST(Token, AuthPathRules) {
  TokenAuth a;
  a.MiddlewareType = 3;
  a.AuthPaths = std::vector<std::string>{"/user", "/system/*"};
  a.AuthExcludePaths = std::vector<std::string>{"/system/open/*", "/system/ping/"};
  struct Case {
    const char* path;
    bool tested;
  };
  const Case cases[] = {
      {"/user", true},
      {"/username", true},
      {"/system/user/list", true},
      {"/system/open", false},
      {"/system/open/a", false},
      {"/system/openx", false},
      {"/system/ping", false},
      {"/system/ping/x", true},
      {"/login/submit", false},
      {"/", false},
      {"/System/user", false},
  };
  for (const auto& c : cases) EXPECT_EQ(a.AuthPath(c.path), c.tested) << c.path;
}

class RedisToken : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::redis::Options o;
    o.host = testing::services().redis_host;
    o.port = testing::services().redis_port;
    // Each test gets its own Redis database, so keys from other tests cannot interfere.
    o.db = testing::UniqueRedisDb();
    redis_ = std::make_shared<platform::redis::Client>(o);
  }
  std::shared_ptr<platform::redis::Client> redis_;
};

TEST_F(RedisToken, EntryIsOneJsonObjectWithTenDaysExpiry) {
  auto a = MakeAuth(2);
  a->Redis = redis_;
  Value bean_user_ = Value::object();
  bean_user_["id"] = 1;
  bean_user_["uuid"] = "";
  bean_user_["username"] = "admin";
  bean_user_["real_name"] = "A";
  Resp t = a->genToken("admin", bean_user_);
  ASSERT_TRUE(t.Success()) << t.Json();
  std::string key = a->CacheKey + "admin";
  auto ttl = redis_->Command({"TTL", key});
  ASSERT_TRUE(ttl.ok());
  // TTL is in seconds: 864000 is ten days, and the lower bound allows a few seconds between the
  // write and this read.
  EXPECT_GT(ttl->integer, 863990);
  EXPECT_LE(ttl->integer, 864000);
  auto stored = redis_->Get(key);
  ASSERT_TRUE(stored.ok() && stored->has_value());
  std::string uuid = t.GetString("uuid");
  auto parsed = platform::json::Parse(**stored);
  ASSERT_TRUE(parsed.ok);
  // createTime is read back because the clock is real here; refreshTime must be exactly 432000000
  // ms later.
  int64_t created = parsed.value["createTime"].get<int64_t>();
  // Top-level keys are sorted, while the data object keeps its insertion order.
  EXPECT_EQ(**stored,
            "{\"createTime\":" + std::to_string(created) +
                R"(,"data":{"id":1,"uuid":"","username":"admin","real_name":"A"},"refreshTime":)" +
                std::to_string(created + 432000000) + R"(,"userKey":"admin","uuid":")" + uuid +
                "\"}");
  Resp v = a->validToken(t.GetString("token"));
  ASSERT_TRUE(v.Success());
  EXPECT_EQ(v.GetString("data"), R"({"id":1,"uuid":"","username":"admin","real_name":"A"})");
  EXPECT_TRUE(a->RemoveToken(t.GetString("token")).Success());
  EXPECT_FALSE(redis_->Get(key)->has_value());
}

TEST_F(RedisToken, RedisDownGivesMinus99) {
  platform::redis::Options o;
  // Port 1 on the default host, where the test expects no Redis, so every cache call fails.
  o.port = 1;
  auto a = MakeAuth(2);
  a->Redis = std::make_shared<platform::redis::Client>(o);
  Resp set = a->genToken("admin", Value());
  EXPECT_EQ(set.Code, -99);
  EXPECT_EQ(set.Msg, "cache set error");
  Resp get = a->getToken("admin");
  EXPECT_EQ(get.Code, -99);
  EXPECT_EQ(get.Msg, "cache get error");
  Resp del = a->removeCache("k");
  EXPECT_EQ(del.Msg, "cache remove error");
}

// Who holds a token, as the check's cache finds it, in both cache modes: none, one that does not
// open, a living one (with its operator's id), one signed out and one replaced are told apart
// without a refresh written; Redis is read only where waiting is allowed.
TEST_F(RedisToken, HolderOfTellsTheKindsOfSender) {
  using Kind = TokenAuth::Holder::Kind;
  for (int8_t mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    auto a = MakeAuth(mode);
    a->Redis = redis_;
    Value user = Value::object();
    user["id"] = 7;
    const std::string first = a->genToken("op", user).GetString("token");
    // MultiLogin is off by default, so this replaces the entry the first token named.
    const std::string living = a->genToken("op", user).GetString("token");  // replaces the first
    const std::string ended = a->genToken("gone", user).GetString("token");
    ASSERT_TRUE(a->RemoveToken(ended).Success());
    // A token from another key decodes but does not decrypt, so it counts as an outsider.
    auto other = MakeAuth();
    other->EncryptKey = "fedcba9876543210fedcba9876543210";
    const std::string foreign = other->EncryptToken("op", std::string(32, 'a')).GetString("token");
    struct Case {
      const char* name;
      std::string token;
      Kind kind;
    };
    const Case cases[] = {{"none", "", Kind::Outsider},
                          {"not base64", "%%%", Kind::Outsider},
                          {"another key", foreign, Kind::Outsider},
                          {"replaced", first, Kind::Refused},
                          {"signed out", ended, Kind::Refused},
                          {"living", living, Kind::Operator}};
    for (const auto& c : cases) {
      const TokenAuth::Holder held = a->HolderOf(c.token, /*may_wait=*/true);
      EXPECT_EQ(held.kind, c.kind) << c.name;
      if (c.kind == Kind::Operator) {
        EXPECT_EQ(held.id, 7);
        EXPECT_EQ(held.userKey, "op");
      }
    }
    // Redis is not read on a thread that must not wait.
    EXPECT_EQ(a->HolderOf(living, false).kind, mode == 1 ? Kind::Operator : Kind::Unknown);
  }
}

TEST(Token, NegativeModeAnswersCacheModelError) {
  // InitConfig keeps the negative mode that Start would refuse, so each cache call reaches its
  // mode check.
  auto a = MakeAuth(-1);
  EXPECT_EQ(a->genToken("admin", Value()).Msg, "cache model error");
  EXPECT_EQ(a->getCache("k").Msg, "cache model error");
  EXPECT_EQ(a->removeCache("k").Code, -99);
}

}  // namespace
}  // namespace opsdesk::veskel
