#pragma once
// Token sign-in. At sign-in an opaque token is issued: Base64 of AES-CBC over
// "<user key><delimiter><uuid>". One cache entry per user key (in-process cache or Redis) holds the
// uuid of the newest token; a token is valid while its uuid is that entry's uuid. A use late in the
// entry's life (after refreshTime) rewrites the entry, which gives it a full lifetime again.
//
// The object is created and configured once at start-up, then Start() binds the token-check
// middleware and the sign-in and sign-out paths; afterwards it is read-only and shared.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/resp/resp.h"
#include "platform/cache/ttl_cache.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/time/time.h"
#include "platform/web/router.h"

namespace opsdesk::platform::redis {
class Client;
}

namespace opsdesk::veskel {

using Value = platform::json::Value;
using Resp = library::resp::Resp;
using platform::web::Request;

class TokenAuth {
 public:
  // ---- settings (defaults applied by InitConfig to zero/empty fields) -------------------------
  std::string ServerName;      // unused here: there is one server
  int8_t CacheMode = 0;        // 1 in-process cache, 2 Redis; 0 becomes 1
  std::string CacheKey;        // "Veskel:"
  int64_t Timeout = 0;         // ms; 864000000 (10 days)
  int64_t MaxRefresh = 0;      // ms; Timeout / 2
  std::string TokenDelimiter;  // "_"
  std::string EncryptKey;   // AES key (16, 24 or 32 bytes); default: setting "veskel.encrypt-key"
  std::string AuthFailMsg;  // "请求错误或登录超时"
  bool MultiLogin = false;
  bool GlobalMiddleware = false;
  unsigned MiddlewareType = 0;  // 1 group form, 2 per auth path, 3 every route
  std::string LoginPath;
  std::function<std::pair<std::string, Value>(Request&)> LoginBeforeFunc;  // (user key, data)
  std::function<void(Request&, const Resp&)> LoginAfterFunc;
  std::string LogoutPath;
  std::function<bool(Request&)> LogoutBeforeFunc;
  std::function<void(Request&, const Resp&)> LogoutAfterFunc;
  std::optional<std::vector<std::string>> AuthPaths;         // nullopt: not set
  std::optional<std::vector<std::string>> AuthExcludePaths;  // nullopt: not set
  std::function<bool(Request&)> AuthBeforeFunc;
  // Acts on the result of the token test; `next` passes the request on (the default does so on
  // success only).
  std::function<void(Request&, const Resp&, platform::web::Next)> AuthAfterFunc;
  // Whether a live entry's data and a new sign-in's data name the same holder: only then does a
  // repeated sign-in under MultiLogin hand back the entry's token (where a user key can pass from
  // one holder to another); otherwise the sign-in gets a token of its own, which replaces the
  // entry. Empty: always (the entry keeps its first data).
  std::function<bool(const Value& stored, const Value& fresh)> SameHolderFunc;

  // ---- seams for tests ------------------------------------------------------------------------
  std::function<int64_t()> Clock;  // Unix ms; empty: Time
  // The clock of the in-process cache, of the check's lines and, without Clock, of the tokens'
  // times (the application context's); null: the system clock. Set before Start.
  std::shared_ptr<const platform::time::Clock> Time;
  // The configuration that EncryptKey defaults from (the application context's); null: none.
  std::shared_ptr<const platform::config::Snapshot> Config;
  std::function<std::string()> UuidSource;         // empty: 32 hex digits from the CSPRNG
  std::shared_ptr<platform::redis::Client> Redis;  // cache mode 2; the route binding sets it

  // ---- lifecycle ------------------------------------------------------------------------------
  bool InitConfig();
  // Binds the token check and the sign-in/sign-out paths on the router; false (after an ERROR line)
  // when the settings cannot work: the caller must then not serve.
  bool Start(platform::web::Router& router);
  bool Stop();
  // The settings as JSON (ascending keys), without the key, the hooks and MaxRefresh.
  std::string String() const;
  // Group form: the token check on prefix + "/*" only, with the sign-in and sign-out paths bound
  // under the prefix.
  bool Middleware(platform::web::Router& router, std::string_view prefix);

  // ---- tokens and cache -----------------------------------------------------------------------
  // The forms that take the request decrypt a token once per request: the first opens it and
  // keeps what it found on the request, the later ones of the same token read that.
  Resp EncryptToken(std::string_view userKey, std::string uuid) const;
  Resp DecryptToken(std::string_view token) const;
  Resp DecryptToken(Request& request, std::string_view token) const;
  // Whether the token decodes and decrypts with this key, as DecryptToken finds it, without a log
  // line: a cheap test of "signed in or not" for the request log's bounds.
  bool Decrypts(std::string_view token) const;
  bool Decrypts(Request& request, std::string_view token) const;
  // Whether the token was made with this key: it decrypts, and what follows its user key has the
  // form of an issued uuid (a forged text that happens to decrypt almost never holds 32
  // hexadecimal digits there). Reads no cache entry and writes no line: a test for the network
  // thread, before a request's body is read.
  bool Issued(std::string_view token) const;
  // Who holds a token, as the token check's cache finds it, for a decision taken before a
  // request's body is read: Outsider for no token or one that does not open under this key;
  // Refused for one the check would refuse by its entry (gone, expired, another uuid, a failing
  // cache); Operator for a living one, with its user key and the operator id its data names.
  // Writes nothing (no refresh) and no line. The in-process cache never waits; Redis does, so
  // without may_wait it answers Unknown there: ask again where waiting is allowed.
  struct Holder {
    enum class Kind { Outsider, Refused, Operator, Unknown };
    Kind kind = Kind::Outsider;
    std::string userKey;
    int64_t id = 0;
  };
  Holder HolderOf(std::string_view token, bool may_wait) const;
  Resp genToken(const std::string& userKey, const Value& data) const;
  Resp getToken(const std::string& userKey) const;
  Resp validToken(std::string_view token) const;
  Resp validToken(Request& request, std::string_view token) const;
  Resp RemoveToken(std::string_view token) const;
  Resp RemoveToken(Request& request, std::string_view token) const;
  Resp GetTokenData(Request& request) const;
  // Ends every token of the user key: its entry is removed.
  Resp EndTokens(const std::string& userKey) const;
  // Ends every token of the request's user key but the one the request carries (its holder changed
  // its own password). Without MultiLogin only the newest sign-in of a user key holds a working
  // token, so none other lives: {0, "success", ""}. With it every sign-in of the key shares one
  // token: the entry gets a new uuid (its data kept) and the answer's map holds the new "token",
  // which the request must hand back to its client.
  Resp KeepOnlyRequestToken(Request& request) const;
  Resp setCache(const std::string& key, const Value& entry) const;
  Resp getCache(const std::string& key) const;
  Resp removeCache(const std::string& key) const;
  // Issuing at sign-in: the MultiLogin rule, then genToken.
  Resp issue(const std::string& userKey, const Value& data) const;

  // ---- HTTP side ------------------------------------------------------------------------------
  void Login(Request& request) const;
  void Logout(Request& request) const;
  void authMiddleware(Request& request, platform::web::Next next) const;
  bool AuthPath(std::string_view path) const;
  // Whether the token check tests this request (its path is guarded and AuthBeforeFunc agrees).
  bool Tests(Request& request) const;
  Resp getRequestToken(Request& request) const;

  // ---- the default hooks ----------------------------------------------------------------------
  static void DefaultLoginAfter(Request& request, const Resp& result);
  static bool DefaultLogoutBefore(Request& request);
  static void DefaultLogoutAfter(Request& request, const Resp& result);
  static bool DefaultAuthBefore(Request& request);
  void DefaultAuthAfter(Request& request, const Resp& result, platform::web::Next next) const;

 private:
  Resp Decrypt(Request* request, std::string_view token) const;  // request: null for none
  Resp Valid(Request* request, std::string_view token) const;
  int64_t Now() const;
  int64_t TimeNow() const;  // by Time
  std::string NewUuid() const;

  // The cache of mode 1: this object's own, its entries expiring by Time.
  class CacheClock final : public platform::time::Clock {
   public:
    explicit CacheClock(const TokenAuth* auth) : auth_(auth) {}
    int64_t NowMs() const override { return auth_->TimeNow(); }

   private:
    const TokenAuth* auth_;
  };
  mutable platform::cache::TtlCache<Value> memory_{std::make_shared<CacheClock>(this)};
};

// Whether a token key has a length AES accepts (16, 24 or 32 bytes).
bool ValidKeyLength(std::string_view key);

// The request values as the log lines print them: map[k:v k:v], ascending keys, without the
// entries whose keys are listed in `omit`, compared as the form binding compares names (letter
// case and "_" do not count: "Password" and "pass_word" are "password"); cut at `limit` bytes
// (the log's part limit unless given).
std::string LogValues(const platform::web::Values& values,
                      const std::vector<std::string_view>& omit, size_t limit = 4096);
// The same of a request's merged values, without a copy of them (a body's values may be many
// megabytes).
std::string LogValues(const Request& request, const std::vector<std::string_view>& omit,
                      size_t limit = 4096);

// The keys no log line carries.
inline constexpr std::string_view kSecretKeys[] = {"passwd", "password", "newPassword", "salt",
                                                   "token"};

}  // namespace opsdesk::veskel
