/*
 * Issues, opens and checks sign-in tokens against one cache entry per user key, held either in
 * this object's in-process TTL cache (mode 1) or in Redis (mode 2). InitConfig fills the unset
 * settings with defaults; Start or Middleware then checks them and binds the token check and the
 * sign-in and sign-out paths. A token is opened by Open, and OpenOnce keeps that result on the
 * request, so the later steps of one request decrypt it only once. Valid decrypts the token, reads
 * the entry through getToken, which may refresh it, and accepts only a matching uuid. genToken
 * writes an entry with a new uuid, which ends every older token of the key.
 */
#include "veskel/token_auth.h"

#include <algorithm>
#include <chrono>

#include "platform/config/config.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/redis/redis.h"
#include "platform/time/time.h"
#include "veskel/token_store.h"

namespace opsdesk::veskel {

namespace log = platform::log;
namespace json = platform::json;
namespace conv = platform::conv;

namespace {

// The Resp codes: 0 for success, -1 for an empty input to encrypt or decrypt, -99 for a failing
// step or cache, and -401 for a token the check refuses (empty, no entry, another uuid).
constexpr int kOk = 0;
constexpr int kEmpty = -1;
constexpr int kError = -99;
constexpr int kUnauthorized = -401;

// A failure carries an empty string as data, so a caller reading Data finds a string, not null.
Resp Fail(int code, std::string msg) { return Resp{code, std::move(msg), Value("")}; }
Resp Success(Value data) { return Resp{kOk, "success", std::move(data)}; }

// Uuids are as good as the token itself for whoever holds the key: logged ones keep a short
// prefix, enough to pair lines, and nothing more.
std::string Mask(const std::string& uuid) {
  // Example: a uuid starting "0123" is logged as "0123****". A uuid of four characters or fewer
  // shows none of them.
  return uuid.size() <= 4 ? "****" : uuid.substr(0, 4) + "****";
}

// The lines of a token check that fails belong to a request the check did not accept: they
// have the bound of the lines of requests without an accepted token, so that a flood with an
// ended, replaced or foreign token cannot fill the disk (the rate of the request being checked).
log::RequestLines FailedCheck() {
  return log::RequestLines(log::Kind::Unsigned, log::ThisRequest().UnsignedLines());
}

// "[Veskel]<what> <reason>" (the reason left out when empty), within that bound.
void FailedCheckError(std::string_view what, std::string_view reason) {
  if (reason.empty()) {
    FailedCheck().Error("[Veskel]{}", what);
  } else {
    FailedCheck().Error("[Veskel]{} {}", what, reason);
  }
}

// Takes the entry by value and masks only a top-level string "uuid". Non-objects and the nested
// data pass through unchanged.
Value MaskedEntry(Value entry) {
  if (entry.is_object()) {
    if (auto it = entry.find("uuid"); it != entry.end() && it->is_string())
      *it = Mask(it->get<std::string>());
  }
  return entry;
}

}  // namespace

bool ValidKeyLength(std::string_view key) {
  // These are the AES-128, AES-192 and AES-256 key sizes. Start and Middleware refuse any other
  // length, so a bad key stops start-up instead of failing every sign-in.
  return key.size() == 16 || key.size() == 24 || key.size() == 32;
}

// Clock wins over Time, so a test can fix the token times without moving the in-process cache's
// clock, which reads TimeNow.
int64_t TokenAuth::Now() const { return Clock ? Clock() : TimeNow(); }

int64_t TokenAuth::TimeNow() const { return Time ? Time->NowMs() : platform::time::NowMs(); }

// An empty result from UuidSource is treated by EncryptToken as a failure.
std::string TokenAuth::NewUuid() const { return UuidSource ? UuidSource() : store::RandomUuid(); }

// Only fields still zero or empty are filled, so a second call leaves every value as the first
// call set it. MaxRefresh defaults from the Timeout just settled: 864000000 gives 432000000.
// MiddlewareType becomes 3 (every route) with GlobalMiddleware, else 2 (per auth path).
bool TokenAuth::InitConfig() {
  if (CacheMode == 0) CacheMode = 1;
  if (CacheKey.empty()) CacheKey = "Veskel:";
  if (Timeout == 0) Timeout = 864000000;
  if (MaxRefresh == 0) MaxRefresh = Timeout / 2;
  if (TokenDelimiter.empty()) TokenDelimiter = "_";
  if (EncryptKey.empty()) {
    if (Config) EncryptKey = Config->String("veskel.encrypt-key");
  }
  if (AuthFailMsg.empty()) AuthFailMsg = "请求错误或登录超时";
  if (MiddlewareType == 0) MiddlewareType = GlobalMiddleware ? 3 : 2;
  if (!LoginAfterFunc) LoginAfterFunc = DefaultLoginAfter;
  if (!LogoutBeforeFunc) LogoutBeforeFunc = DefaultLogoutBefore;
  if (!LogoutAfterFunc) LogoutAfterFunc = DefaultLogoutAfter;
  if (!AuthBeforeFunc) AuthBeforeFunc = DefaultAuthBefore;
  // The default after-hook is a member function, so it is wrapped in a lambda capturing this; the
  // router's handlers therefore rely on this object living as long as the router.
  if (!AuthAfterFunc) {
    AuthAfterFunc = [this](Request& r, const Resp& result, platform::web::Next next) {
      DefaultAuthAfter(r, result, next);
    };
  }
  return true;
}

bool TokenAuth::Stop() {
  log::Info("[Veskel]stop. ");
  return true;
}

std::string TokenAuth::String() const {
  // A nullopt list prints as null and an empty one as [], so "not set" and "set to none" stay
  // apart in the start line.
  auto list = [](const std::optional<std::vector<std::string>>& paths) {
    if (!paths) return Value();
    Value out = Value::array();
    for (const auto& p : *paths) out.push_back(p);
    return out;
  };
  Value v = Value::object();
  v["AuthExcludePaths"] = list(AuthExcludePaths);
  v["AuthFailMsg"] = AuthFailMsg;
  v["AuthPaths"] = list(AuthPaths);
  v["CacheKey"] = CacheKey;
  v["CacheMode"] = static_cast<int>(CacheMode);
  v["LoginPath"] = LoginPath;
  v["LogoutPath"] = LogoutPath;
  v["MiddlewareType"] = MiddlewareType;
  v["MultiLogin"] = MultiLogin;
  v["Timeout"] = Timeout;
  v["TokenDelimiter"] = TokenDelimiter;
  return json::Write(v);
}

bool TokenAuth::Start(platform::web::Router& router) {
  // Defaults are applied first, so the checks below judge the settled values.
  InitConfig();
  log::Info("[Veskel][params:{}]start... ", String());
  // A negative mode would pass here and then fail every sign-in and every check: refuse it too.
  if (CacheMode > 2 || CacheMode < 0) {
    log::Error("[Veskel]CacheMode set error");
    return false;
  }
  if (!ValidKeyLength(EncryptKey)) {
    log::Error("[Veskel]EncryptKey set error: veskel.encrypt-key must be 16, 24 or 32 characters");
    return false;
  }
  if (!AuthPaths) {
    log::Error("[Veskel]HookPathList not set");
    return false;
  }
  auto middleware = [this](Request& r, platform::web::Next next) { authMiddleware(r, next); };
  // The check may wait on the token cache (Redis), but only on the paths it guards.
  auto blocks_for = [this](const Request& r) { return AuthPath(r.Path()); };
  // Off the guarded paths it only passes the request on.
  auto acts_on = [this](std::string_view path) { return AuthPath(path); };
  if (MiddlewareType == 3) {
    router.Use("/*", middleware, blocks_for, acts_on);
  } else {
    for (const auto& path : *AuthPaths) {
      bool wild = path.size() >= 2 && path.compare(path.size() - 2, 2, "/*") == 0;
      router.Use(wild ? path : path + "/*", middleware, blocks_for, acts_on);
    }
  }
  // These checks run after the middleware is bound; on false the caller must not serve, whatever
  // is already on the router.
  if (LoginPath.empty() || !LoginBeforeFunc) {
    log::Error("[Veskel]LoginPath or LoginBeforeFunc not set");
    return false;
  }
  router.Any(LoginPath, [this](Request& r) { Login(r); });
  if (LogoutPath.empty()) {
    log::Error("[Veskel]LogoutPath or LogoutFunc not set");
    return false;
  }
  router.Any(LogoutPath, [this](Request& r) { Logout(r); });
  return true;
}

bool TokenAuth::Middleware(platform::web::Router& router, std::string_view prefix) {
  InitConfig();
  // Forced to 1 after InitConfig, so the group form is what the start line reports. AuthPaths is
  // not required here, because the pattern below covers every path under the prefix.
  MiddlewareType = 1;
  log::Info("[Veskel][params:{}]start... ", String());
  if (CacheMode > 2 || CacheMode < 0) {
    log::Error("[Veskel]CacheMode set error");
    return false;
  }
  if (!ValidKeyLength(EncryptKey)) {
    log::Error("[Veskel]EncryptKey set error: veskel.encrypt-key must be 16, 24 or 32 characters");
    return false;
  }
  if (LoginPath.empty() || !LoginBeforeFunc) {
    log::Error("[Veskel]LoginPath or LoginBeforeFunc not set");
    return false;
  }
  if (LogoutPath.empty()) {
    log::Error("[Veskel]LogoutPath or LogoutFunc not set");
    return false;
  }
  std::string base(prefix);
  // Bound without the blocks_for and acts_on hooks that Start passes.
  router.Use(base + "/*",
             [this](Request& r, platform::web::Next next) { authMiddleware(r, next); });
  router.Any(base + LoginPath, [this](Request& r) { Login(r); });
  router.Any(base + LogoutPath, [this](Request& r) { Logout(r); });
  return true;
}

// ---- tokens ------------------------------------------------------------------------------------

Resp TokenAuth::EncryptToken(std::string_view userKey, std::string uuid) const {
  // An empty uuid asks for a new one, which is how genToken calls it; issue passes a live entry's
  // uuid to make a token that matches that entry.
  if (userKey.empty()) return Fail(kEmpty, "encrypt userKey empty");
  if (uuid.empty()) {
    uuid = NewUuid();
    if (uuid.empty()) {
      log::Error("[Veskel]uuid error {}", "no random bytes");
      return Fail(kError, "uuid error");
    }
  }
  // Example: user key "admin", delimiter "_" and uuid u give the plain text "admin_u", which
  // Encrypt turns into the token text.
  std::string plain = std::string(userKey) + TokenDelimiter + uuid;
  auto cipher = store::Encrypt(EncryptKey, plain);
  if (!cipher) {
    log::Error("[Veskel]encrypt error {}", cipher.error());
    return Fail(kError, "encrypt error");
  }
  Value data = Value::object();
  data["userKey"] = std::string(userKey);
  data["uuid"] = uuid;
  data["token"] = *cipher;
  return Success(std::move(data));
}

namespace {

// A token opened: its plain text and where the user key ends, or the step that failed
// ("decode error", "decrypt error", "token len error") with the store's reason.
struct Opened {
  std::string plain;
  size_t at = 0;
  const char* failed = nullptr;
  std::string reason;
};

// Every failure returns the name of its step, with plain and at left empty; only success fills
// them.
Opened Open(std::string_view token, const std::string& key, const std::string& delimiter) {
  Opened out;
  auto raw = store::DecodeBase64(token);
  if (!raw) return Opened{"", 0, "decode error", raw.error()};
  auto plain = store::Decrypt(key, *raw);
  if (!plain) return Opened{"", 0, "decrypt error", plain.error()};
  // Split at the last delimiter: the uuid never holds one, a user key may.
  out.at = plain->rfind(delimiter);
  if (out.at == std::string::npos) return Opened{"", 0, "token len error", ""};
  out.plain = std::move(*plain);
  return out;
}

// The token as the first step of a request opened it: the request log, the token check and the
// sign-out then decrypt it once between them.
struct OpenedToken {
  std::string token;
  Opened opened;
};

// Keeps one token per request: a different token is opened afresh and replaces the kept one. A
// failed open is kept too, so a bad token is also decrypted only once. With a null request nothing
// is kept.
Opened OpenOnce(Request* request, std::string_view token, const std::string& key,
                const std::string& delimiter) {
  if (request == nullptr) return Open(token, key, delimiter);
  const OpenedToken* kept = request->Kept<OpenedToken>();
  if (kept != nullptr && kept->token == token) return kept->opened;
  Opened opened = Open(token, key, delimiter);
  request->Keep(OpenedToken{std::string(token), opened});
  return opened;
}

}  // namespace

Resp TokenAuth::DecryptToken(std::string_view token) const { return Decrypt(nullptr, token); }

Resp TokenAuth::DecryptToken(Request& request, std::string_view token) const {
  return Decrypt(&request, token);
}

// The failure line is written on every call, even when the open came from the request's kept
// result.
Resp TokenAuth::Decrypt(Request* request, std::string_view token) const {
  if (token.empty()) return Fail(kEmpty, "decrypt token empty");
  Opened opened = OpenOnce(request, token, EncryptKey, TokenDelimiter);
  if (opened.failed != nullptr) {
    FailedCheckError(opened.failed, opened.reason);
    return Fail(kError, opened.failed);
  }
  Value data = Value::object();
  data["userKey"] = opened.plain.substr(0, opened.at);
  // The uuid is everything after the last delimiter.
  data["uuid"] = opened.plain.substr(opened.at + TokenDelimiter.size());
  return Success(std::move(data));
}

bool TokenAuth::Decrypts(std::string_view token) const {
  // Opens the token on every call and, unlike Decrypt, never logs a line.
  return !token.empty() && Open(token, EncryptKey, TokenDelimiter).failed == nullptr;
}

bool TokenAuth::Decrypts(Request& request, std::string_view token) const {
  return !token.empty() && OpenOnce(&request, token, EncryptKey, TokenDelimiter).failed == nullptr;
}

bool TokenAuth::Issued(std::string_view token) const {
  if (token.empty()) return false;
  const Opened opened = Open(token, EncryptKey, TokenDelimiter);
  // at == 0 means an empty user key, which EncryptToken never encrypts. What is left must then be
  // exactly 32 lowercase hexadecimal digits.
  if (opened.failed != nullptr || opened.at == 0) return false;
  const std::string_view uuid =
      std::string_view(opened.plain).substr(opened.at + TokenDelimiter.size());
  return uuid.size() == 32 && std::all_of(uuid.begin(), uuid.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TokenAuth::Holder TokenAuth::HolderOf(std::string_view token, bool may_wait) const {
  using Kind = Holder::Kind;
  // An empty token, or one that does not open, gives the default Outsider.
  if (token.empty()) return {};
  const Opened opened = Open(token, EncryptKey, TokenDelimiter);
  if (opened.failed != nullptr) return {};
  const std::string userKey = opened.plain.substr(0, opened.at);
  const std::string_view uuid =
      std::string_view(opened.plain).substr(opened.at + TokenDelimiter.size());
  std::optional<Value> entry;
  // Mode 1 reads the in-process cache directly and never waits. In mode 2, a Redis error, a
  // missing value or unparsable JSON all leave entry empty, which gives Refused, as does mode 2
  // with no client.
  if (CacheMode == 1) {
    entry = memory_.Get(CacheKey + userKey);
  } else if (CacheMode == 2 && Redis) {
    // Answers Unknown before any Redis call when waiting is not allowed.
    if (!may_wait) return {Kind::Unknown, userKey, 0};
    auto got = Redis->Get(CacheKey + userKey);
    if (got && got->has_value()) {
      auto parsed = json::Parse(**got);
      if (parsed.ok) entry = std::move(parsed.value);
    }
  }
  if (!entry || !entry->is_object()) return {Kind::Refused, userKey, 0};
  const auto kept = entry->find("uuid");
  if (kept == entry->end() || !kept->is_string() || kept->get_ref<const std::string&>() != uuid)
    return {Kind::Refused, userKey, 0};
  int64_t id = 0;
  if (const auto data = entry->find("data"); data != entry->end() && data->is_object()) {
    // The operator id is data.id; it stays 0 when data or id is missing.
    if (const auto got = data->find("id"); got != data->end()) id = conv::ToInt(*got);
  }
  return {Kind::Operator, userKey, id};
}

Resp TokenAuth::genToken(const std::string& userKey, const Value& data) const {
  Resp token = EncryptToken(userKey, "");
  if (!token.Success()) return token;
  int64_t now = Now();
  // The fields are set in ascending key order, so the stored JSON keeps that order.
  Value entry = Value::object();  // ascending keys: the stored JSON form
  entry["createTime"] = now;
  entry["data"] = data;
  // refreshTime marks when getToken will rewrite the entry. Example: now 1000000 and MaxRefresh
  // 432000000 give 433000000.
  entry["refreshTime"] = now + MaxRefresh;
  entry["userKey"] = userKey;
  entry["uuid"] = token.GetString("uuid");
  // The write replaces any earlier entry of the key, so the uuids of older tokens no longer match
  // it.
  Resp set = setCache(CacheKey + userKey, entry);
  if (!set.Success()) return set;
  return token;
}

Resp TokenAuth::getToken(const std::string& userKey) const {
  std::string key = CacheKey + userKey;
  Resp got = getCache(key);
  if (!got.Success()) return got;
  int64_t now = Now();
  // A missing or zero refreshTime counts as due, so the entry is rewritten.
  int64_t refresh = got.Data.is_object() && got.Data.contains("refreshTime")
                        ? conv::ToInt(got.Data["refreshTime"])
                        : 0;
  // Before refreshTime the entry comes back untouched. After it, the entry is written again with
  // new times, which restarts the cache's Timeout; the uuid is kept, so the token stays valid.
  if (refresh != 0 && refresh >= now) return got;
  Value entry = got.Data;  // a new entry: readers of the old one see it unchanged
  entry["createTime"] = now;
  entry["refreshTime"] = now + MaxRefresh;
  log::Debug("[Veskel]refreshToken:{}", json::Write(MaskedEntry(entry)));
  return setCache(key, entry);
}

Resp TokenAuth::validToken(std::string_view token) const { return Valid(nullptr, token); }

Resp TokenAuth::validToken(Request& request, std::string_view token) const {
  return Valid(&request, token);
}

Resp TokenAuth::Valid(Request* request, std::string_view token) const {
  if (token.empty()) return Fail(kUnauthorized, "valid token empty");
  Resp decoded = Decrypt(request, token);
  if (!decoded.Success()) return decoded;
  Resp entry = getToken(decoded.GetString("userKey"));
  if (!entry.Success()) return entry;
  // The uuid differs when the key was signed in again since this token was issued. AdmitOne lets
  // the line through only within the unsigned-request bound.
  if (decoded.GetString("uuid") != entry.GetString("uuid")) {
    if (const auto line = FailedCheck().AdmitOne()) {
      Resp shown = decoded;
      shown.Data["uuid"] = Mask(decoded.GetString("uuid"));
      line->Error("[Veskel]user auth error, decryptToken:{} cacheValue:{}", shown.Json(),
                  json::Write(MaskedEntry(entry.Data)));
    }
    return Fail(kUnauthorized, "user auth error");
  }
  return entry;
}

// Removes the whole entry of the key, which ends every token of that key, not only this one.
Resp TokenAuth::RemoveToken(std::string_view token) const {
  Resp decoded = DecryptToken(token);
  if (!decoded.Success()) return decoded;
  return removeCache(CacheKey + decoded.GetString("userKey"));
}

Resp TokenAuth::RemoveToken(Request& request, std::string_view token) const {
  Resp decoded = DecryptToken(request, token);
  if (!decoded.Success()) return decoded;
  return removeCache(CacheKey + decoded.GetString("userKey"));
}

Resp TokenAuth::EndTokens(const std::string& userKey) const {
  return removeCache(CacheKey + userKey);
}

Resp TokenAuth::KeepOnlyRequestToken(Request& request) const {
  // Without MultiLogin, success with "" as data and no cache change.
  if (!MultiLogin) return Success(Value(""));
  Resp entry = GetTokenData(request);
  if (!entry.Success()) return entry;
  const Value data =
      entry.Data.is_object() && entry.Data.contains("data") ? entry.Data["data"] : Value(nullptr);
  // The new uuid also ends the request's own token; the "token" in the answer replaces it.
  return genToken(entry.GetString("userKey"), data);
}

Resp TokenAuth::GetTokenData(Request& request) const {
  Resp token = getRequestToken(request);
  if (!token.Success()) return token;
  return validToken(request, token.DataString());
}

Resp TokenAuth::issue(const std::string& userKey, const Value& data) const {
  // Under MultiLogin, a live entry (which getToken may refresh) is reused. Without MultiLogin,
  // every sign-in writes a new entry, which ends the previous sign-in's token.
  if (MultiLogin) {
    Resp entry = getToken(userKey);
    if (entry.Success()) {
      const Value stored = entry.Data.is_object() && entry.Data.contains("data")
                               ? entry.Data["data"]
                               : Value(nullptr);
      // Another holder's entry under the key is replaced below, which ends its tokens.
      if (!SameHolderFunc || SameHolderFunc(stored, data))
        return EncryptToken(userKey, entry.GetString("uuid"));
    }
  }
  return genToken(userKey, data);
}

// ---- cache -------------------------------------------------------------------------------------

Resp TokenAuth::setCache(const std::string& key, const Value& entry) const {
  // The in-process cache takes Timeout in ms; Redis takes seconds, so 864000000 becomes 864000.
  if (CacheMode == 1) {
    memory_.Set(key, entry, Timeout);
    return Success(entry);
  }
  if (CacheMode != 2) return Fail(kError, "cache model error");
  std::string text;
  try {
    text = json::Write(entry);
  } catch (const std::exception& e) {
    log::Error("[Veskel]cache json encode error {}", e.what());
    return Fail(kError, "cache json encode error");
  }
  // Copying the shared pointer keeps the client alive for this call.
  auto redis = Redis;
  if (!redis) {
    FailedCheckError("cache set error", "redis group default is not configured");
    return Fail(kError, "cache set error");
  }
  auto st = redis->SetEx(key, Timeout / 1000, text);
  if (!st) {
    FailedCheckError("cache set error", st.error());
    return Fail(kError, "cache set error");
  }
  return Success(entry);
}

Resp TokenAuth::getCache(const std::string& key) const {
  if (CacheMode == 1) {
    auto entry = memory_.Get(key);
    // A missing entry (timed out or never signed in) answers -401, while a cache failure answers
    // -99.
    if (!entry) return Fail(kUnauthorized, "login timeout or not login");
    return Success(std::move(*entry));
  }
  if (CacheMode != 2) return Fail(kError, "cache model error");
  auto redis = Redis;
  if (!redis) {
    FailedCheckError("cache get error", "redis group default is not configured");
    return Fail(kError, "cache get error");
  }
  auto got = redis->Get(key);
  if (!got) {
    FailedCheckError("cache get error", got.error());
    return Fail(kError, "cache get error");
  }
  if (!got->has_value()) return Fail(kUnauthorized, "login timeout or not login");
  auto parsed = json::Parse(**got);
  // A stored value that is not a JSON object counts as a failure, just as unparsable text does.
  if (!parsed.ok || !parsed.value.is_object()) {
    FailedCheckError("cache get json error",
                     parsed.ok ? std::string("not a JSON object") : parsed.error);
    return Fail(kError, "cache get json error");
  }
  return Success(std::move(parsed.value));
}

Resp TokenAuth::removeCache(const std::string& key) const {
  // Removing a key that does not exist still succeeds.
  if (CacheMode == 1) {
    memory_.Remove(key);
    return Success(Value(""));
  }
  if (CacheMode != 2) return Fail(kError, "cache model error");
  auto redis = Redis;
  if (!redis) {
    // Remove errors are logged directly with log::Error, not through the failed-check bound.
    log::Error("[Veskel]cache remove error {}", "redis group default is not configured");
    return Fail(kError, "cache remove error");
  }
  auto del = redis->Del(key);
  if (!del) {
    log::Error("[Veskel]cache remove error {}", del.error());
    return Fail(kError, "cache remove error");
  }
  return Success(Value(""));
}

}  // namespace opsdesk::veskel
