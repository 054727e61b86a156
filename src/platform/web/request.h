#pragma once
// One HTTP request as handlers and middleware see it: parsed once on a worker thread, before the
// router runs. No Beast or Asio type appears here, so handler files build fast.
#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/web/response.h"

namespace opsdesk::platform::web {

using Value = json::Value;
using Values = std::map<std::string, Value>;  // merged request values, ascending key order
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The request as read from the wire, before parsing. Tests and the fuzz target build these
// directly.
struct RawRequest {
  std::string method;  // as sent ("GET", "get", ...)
  std::string target;  // origin form: path and optional query ("/a/b?x=1")
  HeaderList headers;
  std::string body;
  std::string remote_addr;  // "127.0.0.1:5123"; may be empty
  // Fields of the query and the form body, parts of a multipart body, and values of a JSON body
  // that one request may carry: each costs far more memory than its bytes on the wire, and a
  // request beyond it is refused (kTooManyFields) before they are built.
  size_t field_limit = kDefaultFieldLimit;
  static constexpr size_t kDefaultFieldLimit = 10000;
  // Where the answer spools a body too long to hold (Response::SpoolBody); null: the place of a
  // request made outside a server.
  const SpoolPlace* spool = nullptr;
};

// The error text of Request::Parse for a request beyond its field limit (the server answers 413).
inline constexpr std::string_view kTooManyFields = "too many fields in query or body";

// A request's head as the server has it before the body is read: what decides how much body its
// sender may send (Router::TrustBodiesOf). Views into the server's message, valid during the call.
struct RequestHead {
  std::string_view target;  // origin form: path and optional query
  std::vector<std::pair<std::string_view, std::string_view>> headers;
  // The first value of a header (names compared without regard to case); "" when absent.
  std::string_view Header(std::string_view name) const;
  // A plain query value, decoded, as Request::Query holds it (of a repeated key the last); "" when
  // absent or not decodable.
  std::string QueryValue(std::string_view name) const;
};

// One file part of a multipart body. The whole body is bounded by the server's body limit.
struct UploadedFile {
  std::string field;         // form field name
  std::string filename;      // as sent by the client (never used as a path by the platform)
  std::string content_type;  // of the part; may be empty
  std::string data;
};

// The route that matched, if any (set by the router before the middleware chain runs).
struct RouteInfo {
  std::string method;   // "" for any method, else upper case ("GET")
  std::string pattern;  // as bound, with {name} segments
  std::string name;     // the method name for routes bound by BindObject ("Index"), else ""
  // What the route was declared with for an access check (the pages it serves); the router only
  // carries it.
  std::vector<std::string> access;
};

namespace detail {
struct RouteEntry;
}
struct StaticFile;

class Request {
 public:
  // Parses the target (path, query) and the body (urlencoded, multipart, JSON) by Content-Type.
  // Fails on input that cannot be read: bad percent-encoding, NUL in the path, malformed JSON,
  // a multipart body without its boundary or end. The error text is safe to send to the client.
  static Result<std::unique_ptr<Request>> Parse(RawRequest raw);
  // Parse in two steps, so that a request whose way needs no body (a static file, a path
  // without a route) never parses one: ParseHead reads the target (path, query) and keeps the
  // body as it came; ParseBody parses it then (once; later calls do nothing).
  static Result<std::unique_ptr<Request>> ParseHead(RawRequest raw);
  Status ParseBody();
  // Before ParseBody: at most the bytes that parsing the body will hold beside it (its fields and
  // values, each a copy of its bytes with the cost of its node); 0 when nothing will be parsed. A
  // scan of the body, far cheaper than the parse, so that a server can refuse a body whose parse
  // its memory cannot take.
  size_t BodyParseCost() const;

  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request();

  // The method exactly as sent: routes compare it exactly, so "get" does not match a GET route.
  const std::string& Method() const { return method_; }
  // The normalised path: percent-decoded, "." and ".." resolved (never above "/"), repeated
  // slashes collapsed, no trailing slash except for "/". Router, rewrites, static files and
  // middleware all see this one path.
  const std::string& Path() const { return path_; }
  const std::string& RawQuery() const { return raw_query_; }  // after '?', undecoded
  const std::string& RemoteAddr() const { return remote_addr_; }

  // Headers: names compared without regard to case.
  std::string Header(std::string_view name) const;  // first value, "" when absent
  std::vector<std::string> HeaderValues(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The body as it came; a form or JSON body is given up once parsed into values (its bytes would
  // only be held twice), so this is then empty.
  const std::string& Body() const { return body_; }

  // Query string values, decoded. "a[]=1&a[]=2" gives an array, "a[x]=1" an object, a repeated
  // plain key keeps its last value. For a GET request the body's values count too, a query value
  // winning over a body value of the same key.
  const Values& Query() const { return query_; }
  // Values of the body: the members of a JSON object body, or the fields of a urlencoded or
  // multipart body (same nesting rules as the query).
  const Values& BodyValues() const { return body_values_; }
  // The parsed JSON body (null when the body is not JSON). The members of an object body move
  // into BodyValues: the object is then empty.
  const Value& Json() const { return json_; }
  bool IsJson() const { return is_json_; }

  // Form fields, as a browser form posts them: present only when the body is a non-empty
  // urlencoded or multipart form. They then hold the body's fields and the query string's fields,
  // each key with all its values in order: for a urlencoded body of POST, PUT or PATCH the body's
  // values come first, otherwise (multipart, other methods) the query string's come first.
  bool HasForm() const { return has_form_; }
  std::string FormValue(std::string_view name) const;  // first value, "" when absent
  std::vector<std::string> FormValues(std::string_view name) const;
  const UploadedFile* File(std::string_view field) const;  // first file of that field

  // Path parameters of the matched route ({id} → "id").
  std::string PathParam(std::string_view name) const;

  // Values set by middleware; they win over every other source.
  void SetValue(const std::string& key, Value value);

  // All request values merged, later sources winning:
  // path parameters < query < JSON body < form body < values set by middleware.
  Values MergedValues() const;
  // The same values without copies: each key once, in ascending order, with the value that wins.
  void VisitValues(
      const std::function<void(const std::string& key, const Value& value)>& visit) const;
  // One merged value: the first source that holds the key in the order set values, form/body,
  // query, path parameter. Null when absent.
  Value Get(std::string_view key) const;
  bool Has(std::string_view key) const;

  // The route that matched (null when none did).
  const RouteInfo* Route() const { return route_; }

  // What a step of the chain found out for the steps after it (the signed-in operator, for one),
  // one value per type; the platform knows none of these types. Keep replaces a kept value of the
  // same type; Kept is null when none is kept.
  template <typename T>
  void Keep(T value) {
    for (auto& kept : kept_) {
      if (auto* same = std::any_cast<T>(&kept)) {
        *same = std::move(value);
        return;
      }
    }
    kept_.emplace_back(std::move(value));
  }
  template <typename T>
  const T* Kept() const {
    for (const auto& kept : kept_) {
      if (const auto* same = std::any_cast<T>(&kept)) return same;
    }
    return nullptr;
  }

  // The lines that carry this request's input, within its bound: an unsigned request's until the
  // token check accepts its token (SetSignedIn).
  log::RequestLines Lines() const { return log::RequestLines(log_kind_, unsigned_lines_); }
  // The bound of the lines of requests without an accepted token: the dispatching router's.
  log::LineRate* UnsignedLines() const { return unsigned_lines_; }
  void SetSignedIn() { log_kind_ = log::Kind::SignedIn; }

  // The answer being built for this request.
  web::Response& Response() { return *response_; }
  const web::Response& Response() const { return *response_; }
  // Ends the request at once (see Response::Exit).
  [[noreturn]] void Exit() { response_->Exit(); }

 private:
  friend class Router;
  friend class Response;  // spools where the request says
  Request();

  std::string method_, path_, target_, raw_query_, remote_addr_, body_;
  log::Kind log_kind_ = log::Kind::Unsigned;
  log::LineRate* unsigned_lines_ = nullptr;  // set by the router that dispatches it
  HeaderList headers_;
  Values query_, body_values_, set_values_;
  Value json_;
  bool is_json_ = false;
  bool has_form_ = false;
  std::vector<std::pair<std::string, std::string>> form_;
  std::vector<UploadedFile> files_;
  // Until ParseBody: the query's fields (they join a form body's) and the limit they share.
  bool body_pending_ = false;
  size_t field_limit_ = 0;
  std::vector<std::pair<std::string, std::string>> query_fields_;
  std::map<std::string, std::string> path_params_;
  const RouteInfo* route_ = nullptr;
  std::vector<std::any> kept_;
  // Set by Router::Resolve: the way is found, the matched route, the static file it opened (-1:
  // none).
  bool resolved_ = false;
  const detail::RouteEntry* route_entry_ = nullptr;
  const SpoolPlace* spool_ = nullptr;
  std::shared_ptr<const StaticFile> static_file_;  // the static file the path names, once resolved
  std::unique_ptr<web::Response> response_;
};

// Normalises a URL path as Request::Path does; nullopt for a path that cannot be accepted
// (bad percent-encoding, NUL, not starting with '/').
std::optional<std::string> NormalisePath(std::string_view raw_path);

}  // namespace opsdesk::platform::web
