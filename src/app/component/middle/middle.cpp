#include "app/component/middle/middle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/resp/resp.h"
#include "platform/conv/conv.h"
#include "platform/core/text.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "veskel/token_auth.h"
#include "veskel/token_store.h"

namespace opsdesk::app::component::middle {

namespace log = platform::log;

namespace {

constexpr std::string_view kAllowHeaders =
    "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With";

using platform::text::TrimBlanks;

std::string AllowOrigin(const Request& request) {
  std::string origin = request.Header("Origin");
  if (!origin.empty()) return origin;
  std::string referer = request.Header("Referer");
  if (referer.empty()) return "*";
  // Cut before the last slash found from the seventh character on: the scheme's first slash
  // never counts, and a Referer without a path ("http://h") is cut at its second one.
  auto slash = referer.size() > 6 ? referer.rfind('/') : std::string::npos;
  if (slash != std::string::npos && slash >= 6) return referer.substr(0, slash);
  return referer;
}

std::string AllowHeaders(const Request& request) {
  std::string asked = request.Header("Access-Control-Request-Headers");
  if (asked.empty()) return std::string(kAllowHeaders);
  std::vector<std::string_view> known;
  for (std::string_view rest = kAllowHeaders; !rest.empty();) {
    auto comma = rest.find(',');
    known.push_back(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  std::string out(kAllowHeaders);
  std::vector<std::string> added;
  for (std::string_view rest = asked; !rest.empty();) {
    auto comma = rest.find(',');
    std::string_view name = TrimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name.empty()) continue;
    bool have = false;
    for (auto k : known) have = have || k == name;
    for (const auto& a : added) have = have || a == name;
    if (have) continue;
    added.emplace_back(name);
    out += ',';
    out += name;
  }
  return out;
}

bool IsOptions(const std::string& method) {
  if (method.size() != 7) return false;
  static constexpr char kWord[] = "OPTIONS";
  for (size_t i = 0; i < 7; ++i) {
    char c = method[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kWord[i]) return false;
  }
  return true;
}

std::vector<std::string_view> SecretKeys() {
  return {std::begin(veskel::kSecretKeys), std::end(veskel::kSecretKeys)};
}

}  // namespace

void MiddlewareCors(Request& request, Next next) {
  auto& response = request.Response();
  response.SetHeader("Access-Control-Allow-Origin", AllowOrigin(request));
  response.SetHeader("Access-Control-Allow-Credentials", "true");
  response.SetHeader("Access-Control-Max-Age", "3628800");
  response.SetHeader("Access-Control-Allow-Methods",
                     "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE");
  response.SetHeader("Access-Control-Allow-Headers", AllowHeaders(request));
  if (IsOptions(request.Method())) {
    if (!response.HasStatus()) response.SetStatus(200);
    return;  // a preflight ends here
  }
  next();
}

namespace {

// A token that decrypts: only the token key makes one, so a request without one is treated as
// anonymous at once. Its cache entry is not looked up here (the log waits on no store): the token
// check that follows decides on it. This test writes no line of its own (header forms that the
// token module would warn about are not read at all).
bool CarriesToken(Request& request, const veskel::TokenAuth& token) {
  const std::string header = request.Header("Authorization");
  if (!header.empty() && !(header.starts_with("Bearer ") && header.size() > 7)) return false;
  auto text = token.getRequestToken(request);
  return text.Success() && token.Decrypts(request, text.DataString());
}

// The request line, made as the request entered and written once its bound is known.
struct RequestLine {
  int64_t start = 0;
  std::string no;             // as sent (empty: the start time)
  std::string params;         // cut at the log's part limit
  std::string params_within;  // cut at the unsigned part limit; empty when params fits it
  bool decided = false;
  bool bounded = false;
  std::string shown_no, shown_path;  // as written, for the response line
};

// Kept on the request by KeepAnswerOutOfLog.
struct AnswerOutOfLog {};

// Kept on the request while its chain runs, for TokenDecided; cleared when the chain has run.
struct PendingLine {
  RequestLine* line = nullptr;
};

class KeptWhileChainRuns {
 public:
  KeptWhileChainRuns(Request& request, RequestLine& line) : request_(request) {
    request_.Keep(PendingLine{&line});
  }
  ~KeptWhileChainRuns() { request_.Keep(PendingLine{}); }  // replaced in place: no allocation
  KeptWhileChainRuns(const KeptWhileChainRuns&) = delete;
  KeptWhileChainRuns& operator=(const KeptWhileChainRuns&) = delete;

 private:
  Request& request_;
};

log::RequestLines LinesOf(const Request& request, bool bounded) {
  return log::RequestLines(bounded ? log::Kind::Unsigned : log::Kind::SignedIn,
                           request.UnsignedLines());
}

const std::string& ParamsOf(const RequestLine& line) {
  return line.bounded && !line.params_within.empty() ? line.params_within : line.params;
}

void WriteRequestLine(Request& request, RequestLine& line, bool bounded) {
  line.decided = true;
  line.bounded = bounded;
  const log::RequestLines lines = LinesOf(request, bounded);
  line.shown_no = log::Clip(line.no, lines.PartLimit());
  if (line.shown_no.empty()) line.shown_no = std::to_string(line.start);
  line.shown_path = log::Clip(request.Path(), lines.PartLimit());
  lines.Info("[REQUEST_{}][url:{}][params:{}]", log::Clipped{line.shown_no},
             log::Clipped{line.shown_path}, log::Clipped{ParamsOf(line)});
}

// The data part of a spooled answer, built as its bytes go into the spool.
struct SpooledPart {
  log::ClippedText signed_in{log::kPartLimit};
  log::ClippedText unsigned_part{log::kUnsignedPartLimit};
};

void ResponseLine(const log::RequestLines& lines, const std::string& no, int64_t diff,
                  const std::string& path, const std::string& params, const std::string& data) {
  const log::Clipped n{no}, u{path}, p{params}, d{data};
  if (diff > 1000) {
    lines.Warn("[RESPONSE_{}][diff:{}][url:{}][params:{}][data:{}]", n, diff, u, p, d);
  } else {
    lines.Info("[RESPONSE_{}][diff:{}][url:{}][params:{}][data:{}]", n, diff, u, p, d);
  }
}

}  // namespace

void MiddlewareLog(Request& request, Next next, const app::Context& ctx) {
  LogRequest(request, std::move(next), ctx, nullptr);
}

void LogRequest(Request& request, Next next, const app::Context& ctx,
                const veskel::TokenAuth* token) {
  if (!ctx.debug.load()) {
    next();
    return;
  }
  RequestLine line;
  line.start = ctx.clock->NowMs();
  const std::string& method = request.Method();
  if (method != "GET" && method != "POST") {
    request.Response().WriteJson(library::resp::Error("Request Method is ERROR! ").ToValue());
    return;
  }
  // The bound follows the token check: a request it does not accept shares the bound of those
  // without a token. That is known at once for a request without a token that opens, or on a path
  // the check does not test; for the others the check decides (TokenDecided) before the handler
  // runs, and the request line waits for it.
  const bool known_unsigned =
      token != nullptr && (!token->Tests(request) || !CarriesToken(request, *token));
  const bool known = token == nullptr || known_unsigned;
  line.no = platform::conv::ToText(request.Get("no"));
  line.params = veskel::LogValues(request, SecretKeys(),
                                  known_unsigned ? log::kUnsignedPartLimit : log::kPartLimit);
  if (!known && line.params.size() > log::kUnsignedPartLimit)
    line.params_within = veskel::LogValues(request, SecretKeys(), log::kUnsignedPartLimit);
  // A list too long to hold goes into its spool within the chain: what goes in is watched, so that
  // its line shows the data part a held answer of the same bytes would (cut at either bound, as
  // the token check decides).
  auto streamed = std::make_shared<SpooledPart>();
  request.Response().WatchStream([streamed](std::string_view bytes) {
    streamed->signed_in.Append(bytes);
    streamed->unsigned_part.Append(bytes);
  });
  if (known) {
    WriteRequestLine(request, line, known_unsigned);
    next();
  } else {
    {
      KeptWhileChainRuns pending(request, line);
      next();
    }
    // No decision came (the chain ended before the check): nothing accepted the token.
    if (!line.decided) WriteRequestLine(request, line, true);
  }
  if (!ctx.debug.load()) return;
  auto& response = request.Response();
  const std::string& full_path = request.Path();
  bool quiet =
      full_path.empty() || full_path == "/" || full_path.find("index") != std::string::npos ||
      full_path.find("html") != std::string::npos || full_path.find("login") != std::string::npos ||
      response.IsFileDownload() || request.Kept<AnswerOutOfLog>() != nullptr;
  const bool bounded = line.bounded;
  const std::string& no = line.shown_no;
  const std::string& path = line.shown_path;
  const std::string& params = ParamsOf(line);
  const int64_t start = line.start;
  const int64_t now = ctx.clock->NowMs();
  // The data part is built only for a line that will be written.
  const auto lines = LinesOf(request, bounded).AdmitOne();
  if (!lines) return;
  std::string data;  // none for a quiet path
  if (!quiet && response.IsStreamed()) {
    data = (bounded ? streamed->unsigned_part : streamed->signed_in).Take();
  } else if (!quiet) {
    data = log::Clip(response.Body(), lines->PartLimit());
  }
  ResponseLine(*lines, no, now - start, path, params, data);
}

void TokenDecided(Request& request, bool accepted) {
  const PendingLine* pending = request.Kept<PendingLine>();
  if (pending == nullptr || pending->line == nullptr || pending->line->decided) return;
  WriteRequestLine(request, *pending->line, !accepted);
}

void KeepAnswerOutOfLog(Request& request) { request.Keep(AnswerOutOfLog{}); }

void MiddlewareCommon(Request& request, Next next) {
  request.SetValue("BASE_PATH", "");
  next();
}

}  // namespace opsdesk::app::component::middle
