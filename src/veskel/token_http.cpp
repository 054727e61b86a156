// The HTTP side of the token sign-in: sign-in and sign-out handlers, the token check and how a
// request carries its token.
#include <chrono>
#include <functional>

#include "platform/conv/conv.h"
#include "platform/core/text.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "veskel/token_auth.h"

namespace opsdesk::veskel {

namespace log = platform::log;
namespace json = platform::json;
using platform::text::EndsWith;
using platform::text::StartsWith;

namespace {

void WriteResp(Request& request, const Resp& result) {
  request.Response().WriteJson(result.ToValue());
}

}  // namespace

namespace {

// The request values' log form, from a visit of them in ascending key order.
std::string LogValuesOf(
    const std::function<void(const std::function<void(const std::string&, const Value&)>&)>& visit,
    const std::vector<std::string_view>& omit, size_t limit) {
  std::vector<std::string> secret;
  secret.reserve(omit.size());
  for (auto o : omit) secret.push_back(platform::conv::NormaliseKey(o));
  log::ClippedText out(limit);
  out.Append("map[");
  bool first = true;
  visit([&](const std::string& key, const Value& value) {
    const std::string name = platform::conv::NormaliseKey(key);
    bool skip = false;
    for (const auto& s : secret) skip = skip || name == s;
    if (skip) return;
    if (!first) out.Append(" ");
    first = false;
    out.Append(key);
    out.Append(":");
    if (value.is_string()) {
      out.Append(value.get_ref<const std::string&>());
    } else {
      out.Append(platform::conv::ToText(value));
    }
  });
  out.Append("]");
  return out.Take();
}

}  // namespace

std::string LogValues(const platform::web::Values& values,
                      const std::vector<std::string_view>& omit, size_t limit) {
  return LogValuesOf(
      [&](const auto& each) {
        for (const auto& [key, value] : values) each(key, value);  // a std::map: ascending keys
      },
      omit, limit);
}

std::string LogValues(const Request& request, const std::vector<std::string_view>& omit,
                      size_t limit) {
  return LogValuesOf([&](const auto& each) { request.VisitValues(each); }, omit, limit);
}

void TokenAuth::Login(Request& request) const {
  auto [userKey, data] = LoginBeforeFunc(request);  // a refusal ends the request inside the hook
  if (userKey.empty()) {
    log::Error("[Veskel]Login userKey is empty");
    return;
  }
  LoginAfterFunc(request, issue(userKey, data));
}

void TokenAuth::Logout(Request& request) const {
  if (!LogoutBeforeFunc(request)) return;
  Resp token = getRequestToken(request);
  if (token.Success())
    RemoveToken(request, token.DataString());  // a failed removal is logged by removeCache
  LogoutAfterFunc(request, token);
}

bool TokenAuth::Tests(Request& request) const {
  return AuthPath(request.Path()) && (!AuthBeforeFunc || AuthBeforeFunc(request));
}

void TokenAuth::authMiddleware(Request& request, platform::web::Next next) const {
  if (!Tests(request)) {
    next();
    return;
  }
  Resp result = getRequestToken(request);
  if (result.Success()) result = validToken(request, result.DataString());
  AuthAfterFunc(request, result, next);
}

bool TokenAuth::AuthPath(std::string_view path) const {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (MiddlewareType == 1) {
    if (EndsWith(path, LoginPath) || EndsWith(path, LogoutPath)) return false;
  } else if (MiddlewareType == 3) {
    bool covered = false;
    for (std::string_view auth : AuthPaths.value_or(std::vector<std::string>{})) {
      if (EndsWith(auth, "/*")) auth.remove_suffix(2);
      if (StartsWith(path, auth)) {
        covered = true;
        break;
      }
    }
    if (!covered) return false;
  }
  for (std::string_view ex : AuthExcludePaths.value_or(std::vector<std::string>{})) {
    if (EndsWith(ex, "/*")) {
      ex.remove_suffix(2);
      if (StartsWith(path, ex)) return false;
    } else {
      if (!ex.empty() && ex.back() == '/') ex.remove_suffix(1);
      if (ex == path) return false;
    }
  }
  return true;
}

Resp TokenAuth::getRequestToken(Request& request) const {
  std::string header = request.Header("Authorization");
  if (!header.empty()) {
    auto blank = header.find(' ');
    if (blank != std::string::npos && header.compare(0, blank, "Bearer") == 0) {
      std::string token = header.substr(blank + 1);  // further blanks are kept
      if (!token.empty()) return Resp{0, "success", Value(token)};
      request.Lines().Warn("[Veskel]authHeader:{} get token fail", header);
      return Resp{-401, "get token fail", Value("")};
    }
    request.Lines().Warn("[Veskel]authHeader: get token key fail");
    return Resp{-401, "get token key fail", Value("")};
  }
  std::string token = platform::conv::ToText(request.Get("token"));
  if (!token.empty()) return Resp{0, "success", Value(token)};
  return Resp{-401, "query token fail", Value("")};
}

void TokenAuth::DefaultLoginAfter(Request& request, const Resp& result) {
  if (!result.Success()) {
    WriteResp(request, result);
    return;
  }
  Value data = Value::object();
  data["token"] = result.GetString("token");  // the user key and uuid stay on the server
  WriteResp(request, Resp{0, "success", std::move(data)});
}

bool TokenAuth::DefaultLogoutBefore(Request&) { return true; }

void TokenAuth::DefaultLogoutAfter(Request& request, const Resp& result) {
  if (!result.Success()) {
    WriteResp(request, result);
    return;
  }
  WriteResp(request, Resp{0, "success", Value("Logout success")});
}

// The platform answers static files before any middleware runs, so every request seen here is
// for a route or for nothing.
bool TokenAuth::DefaultAuthBefore(Request&) { return true; }

void TokenAuth::DefaultAuthAfter(Request& request, const Resp& result,
                                 platform::web::Next next) const {
  if (result.Success()) {
    next();
    return;
  }
  const std::string& method = request.Method();
  if (method == "GET" || method == "POST") {
    int64_t now = TimeNow();
    // A request that failed the check carries no accepted token: its line is bounded as such.
    const auto lines =
        log::CurrentLevel() <= log::Level::Info
            ? log::RequestLines(log::Kind::Unsigned, request.UnsignedLines()).AdmitOne()
            : std::nullopt;
    if (lines) {
      lines->Info("[AUTH_{}][url:{}][params:{}][data:{}]", now, request.Path(),
                  log::Clipped{LogValues(request, {std::begin(kSecretKeys), std::end(kSecretKeys)},
                                         lines->PartLimit())},
                  result.Json());
    }
    WriteResp(request, Resp{result.Code, AuthFailMsg, result.Data});
    return;  // the chain goes no further (returning ends this step as the exit signal would)
  }
  request.Response().WriteText("Request Method is ERROR! \n");
}

}  // namespace opsdesk::veskel
