/*
 * Turns a raw HTTP request into a Request in two steps. ParseHead splits the target, decodes and
 * normalises the path, parses the query into fields and a nested value map, and leaves the body
 * pending. ParseBody later reads a form, multipart or JSON body into body values and the form
 * field list, and BodyParseCost estimates that parse's memory before it runs. The query and the
 * body share one field limit: the body gets whatever the query left. Lookups combine set values,
 * body values, query values and path parameters, and in every case the set values win.
 */
#include "platform/web/request.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "platform/web/internal.h"
#include "platform/web/static_root.h"

namespace opsdesk::platform::web {

namespace {

// Yields -1 for anything that is not a hex digit, which PercentDecode takes as a failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII only: header names and the like are never folded by the process's locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

// Splits "a[b][]" into {"a", "b", ""}; a key whose brackets do not close stays whole.
std::vector<std::string> SplitKey(const std::string& key) {
  // A key with no '[' or one that starts with '[' is a single part: "a" and "[x]" both stay whole.
  auto open = key.find('[');
  if (open == std::string::npos || open == 0) return {key};
  std::vector<std::string> parts{key.substr(0, open)};
  size_t pos = open;
  while (pos < key.size()) {
    // Text after a closing bracket that is not a further '[' ("a[b]c") makes the whole key plain.
    if (key[pos] != '[') return {key};
    auto close = key.find(']', pos);
    if (close == std::string::npos) return {key};
    // Empty brackets yield an empty part, which Set reads as appending to a list.
    parts.push_back(key.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
  return parts;
}

// A value built from bracketed keys, one field at a time: a text, a list, or an object whose
// members keep the order they were first set in and are found by an index once there are many
// (the value model's own lookup is a linear search, which made a form of many keys quadratic).
struct Nest {
  enum class Kind { Null, Text, List, Object };
  Kind kind = Kind::Null;
  std::string text;
  std::vector<Nest> items;
  // keys and members run in parallel by position; index maps a key to that position once it has
  // been built.
  std::vector<std::string> keys;  // the members' keys, beside their values
  std::vector<Nest> members;
  std::unordered_map<std::string, size_t> index;

  // Changing kind discards everything held before: "a[x]=1&a[]=2" leaves a as the list ["2"].
  void Become(Kind k) {
    if (kind == k) return;
    *this = Nest();
    kind = k;
  }
  Nest& Member(const std::string& key) {
    static constexpr size_t kLinear = 16;
    // Up to 16 keys are searched linearly. The first lookup at 16 keys builds the index from all
    // of them, and from then on index is never empty again.
    if (index.empty() && keys.size() < kLinear) {
      for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return members[i];
      }
    } else {
      if (index.empty()) {
        for (size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
      }
      if (auto it = index.find(key); it != index.end()) return members[it->second];
      // The new key's position is recorded before the push, so it matches the slot that
      // emplace_back creates.
      index.emplace(key, keys.size());
    }
    keys.push_back(key);
    members.emplace_back();
    return members.back();
  }
  // Called with i = 1, since parts[0] is the top-level name that NestFields groups by. Each part
  // descends one level: "a[x][y]=1" gives {x: {y: "1"}}.
  void Set(const std::vector<std::string>& parts, size_t i, const std::string& value) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    Nest* next;
    // An empty part always opens a new item, so "a[]=1&a[]=2" gives ["1", "2"] and
    // "a[][x]=1&a[][x]=2" gives two objects.
    if (part.empty()) {
      Become(Kind::List);
      items.emplace_back();
      next = &items.back();
    } else {
      Become(Kind::Object);
      next = &Member(part);
    }
    if (last) {
      *next = Nest();
      next->kind = Kind::Text;
      next->text = value;
    } else {
      next->Set(parts, i + 1, value);
    }
  }
  // Rvalue-qualified: texts and keys are moved into the Value tree, not copied.
  Value Take() && {
    switch (kind) {
      case Kind::Null:
        return Value();
      case Kind::Text:
        return Value(std::move(text));
      case Kind::List: {
        Value out = Value::array();
        for (auto& item : items) out.push_back(std::move(item).Take());
        return out;
      }
      case Kind::Object:
        break;
    }
    Value out = Value::object();
    auto& object = out.get_ref<Value::object_t&>();
    object.reserve(members.size());
    // Appended through the object's container type, in first-set order; Member already made each
    // key unique, so no duplicate key can arise.
    for (size_t i = 0; i < keys.size(); ++i) {
      object.Container::emplace_back(std::move(keys[i]), std::move(members[i]).Take());
    }
    return out;
  }
};

// Decides in ParseBody whether body fields come before query fields in the form.
bool IsFormMethod(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// A key that splits into more than 64 parts is stored as a plain key, which bounds Set's recursion
// depth.
constexpr size_t kMaxNesting = 64;

// The first non-blank byte decides; an empty or all-blank body is not JSON.
bool LooksLikeJson(std::string_view body) {
  for (char c : body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '{' || c == '[';
  }
  return false;
}

bool DeclaredJson(const ContentType& ct) {
  // Accepts suffixed types such as "application/problem+json"; the size test needs something
  // before the suffix, so a bare "+json" (5 bytes) does not count.
  return ct.media == "application/json" || (ct.media.size() > 5 && ct.media.ends_with("+json"));
}

// A body read as JSON: declared so, or sent without a type and looking like an object or array.
bool JsonBody(const ContentType& ct, std::string_view body) {
  return DeclaredJson(ct) || (ct.media.empty() && LooksLikeJson(body));
}

// What one field, part or JSON value costs beside its bytes once parsed: its string and node
// objects in the field list and in the value map (or in the value tree), and the allocations'
// own overhead.
constexpr size_t kPieceCost = 256;

size_t Occurrences(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

}  // namespace

// ASCII folding only; different lengths are unequal at once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// out is cleared first, so a reused buffer holds only this decode. "a%20b+c" gives "a b c" with
// plus_as_space and "a b+c" without it.
bool PercentDecode(std::string_view in, bool plus_as_space, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Two characters must follow the '%': a trailing "%4" fails.
      if (i + 2 >= in.size()) return false;
      int hi = HexDigit(in[i + 1]);
      int lo = HexDigit(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

Status ParseUrlEncoded(std::string_view text, Fields& out, size_t limit) {
  size_t pos = 0;
  // pos <= size lets the pair after the last '&' be read; every path that reaches the end breaks
  // out explicitly.
  while (pos <= text.size()) {
    // Once the limit is reached, only remaining non-'&' text fails. With a limit of 1, "a=1&&"
    // passes and "a=1&b" fails.
    if (out.size() >= limit && pos < text.size()) {
      // One more non-empty pair would pass the limit (empty pairs between '&'s add nothing).
      if (text.find_first_not_of('&', pos) != std::string_view::npos)
        return Status::Fail(std::string(kTooManyFields));
      break;
    }
    auto amp = text.find('&', pos);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view pair = text.substr(pos, amp - pos);
    pos = amp + 1;
    if (pair.empty()) {
      if (amp == text.size()) break;
      continue;
    }
    // A pair without '=' gives an empty value: "flag" becomes ("flag", "").
    auto eq = pair.find('=');
    std::string key, value;
    if (!PercentDecode(pair.substr(0, eq), true, key) ||
        (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), true, value))) {
      return Status::Fail("bad percent-encoding in form or query");
    }
    // A pair whose decoded key is empty ("=x") is dropped and does not count toward the limit.
    if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
    if (amp == text.size()) break;
  }
  return Ok();
}

Values NestFields(const Fields& fields) {
  Values out;                         // plain keys
  std::map<std::string, Nest> nests;  // bracketed keys, by their first part
  for (const auto& [key, value] : fields) {
    auto parts = SplitKey(key);
    // Deep nesting would recurse without bound; such a key is kept whole.
    if (parts.size() == 1 || parts.size() > kMaxNesting) {
      // A plain key replaces an earlier bracketed form: "a[x]=1&a=2" leaves a = "2".
      out.insert_or_assign(key, value);
      if (!nests.empty()) nests.erase(key);
      continue;
    }
    // Each replaces what the other form of the same key held.
    auto [it, fresh] = nests.try_emplace(parts[0]);
    // The first bracketed form of a name drops its plain value: "a=1&a[x]=2" gives a = {x: "2"}.
    if (fresh && !out.empty()) out.erase(parts[0]);
    it->second.Set(parts, 1, value);
  }
  // emplace never overwrites here, because the erases above keep plain names and nest names apart.
  for (auto& [key, nest] : nests) out.emplace(key, std::move(nest).Take());
  return out;
}

// The media type is the text before the first ';', lower-cased. Parameters without '=' are
// skipped, and a repeated name keeps its last value: `form-data; name="a;b"` gives name a;b.
ContentType ParseContentType(std::string_view header) {
  ContentType ct;
  auto semi = header.find(';');
  ct.media = LowerCopy(TrimBlanks(header.substr(0, semi)));
  while (semi != std::string_view::npos) {
    header.remove_prefix(semi + 1);
    // A quoted value may hold ';'.
    size_t i = 0;
    bool quoted = false;
    for (; i < header.size(); ++i) {
      if (header[i] == '"') quoted = !quoted;
      if (header[i] == ';' && !quoted) break;
    }
    semi = i < header.size() ? i : std::string_view::npos;
    std::string_view param = TrimBlanks(header.substr(0, i));
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = LowerCopy(TrimBlanks(param.substr(0, eq)));
    std::string_view value = TrimBlanks(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    ct.params[name] = std::string(value);
  }
  return ct;
}

Status ParseMultipart(std::string_view body, std::string_view boundary, Fields& fields,
                      std::vector<UploadedFile>& files, size_t limit) {
  // Boundaries that are empty or longer than 200 bytes are refused before any search.
  if (boundary.empty() || boundary.size() > 200) return Status::Fail("bad multipart boundary");
  const std::string dash = "--" + std::string(boundary);
  // Each delimiter after the first includes the CRLF before it, so that CRLF never becomes part of
  // a part's content.
  const std::string delim = "\r\n" + dash;
  // The first delimiter may come at the very start or after a preamble.
  size_t pos;
  if (body.substr(0, dash.size()) == dash) {
    pos = dash.size();
  } else {
    auto at = body.find(delim);
    if (at == std::string_view::npos) return Status::Fail("multipart body without its boundary");
    pos = at + delim.size();
  }
  while (true) {
    std::string_view rest = body.substr(pos);
    // "--" right after a delimiter closes the body; anything after it is ignored.
    if (rest.substr(0, 2) == "--") return Ok();  // closing delimiter
    // The count is checked before each part is added, so fields and files together never exceed
    // the limit.
    if (fields.size() + files.size() >= limit) return Status::Fail(std::string(kTooManyFields));
    // Transport padding, then CRLF.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.substr(0, 2) != "\r\n") return Status::Fail("malformed multipart delimiter");
    rest.remove_prefix(2);
    auto header_end = rest.find("\r\n\r\n");
    std::string_view head;
    // A part with no header lines has an empty head, which then fails below as having no name.
    if (rest.substr(0, 2) == "\r\n") {
      head = {};
      rest.remove_prefix(2);
    } else {
      if (header_end == std::string_view::npos) return Status::Fail("malformed multipart headers");
      head = rest.substr(0, header_end);
      rest.remove_prefix(header_end + 4);
    }
    auto end = rest.find(delim);
    if (end == std::string_view::npos) return Status::Fail("multipart body without its end");
    std::string_view content = rest.substr(0, end);
    // rest is a suffix of body, so body.size() - rest.size() is its offset; pos lands just past
    // the next delimiter.
    pos = body.size() - rest.size() + end + delim.size();

    std::string name, filename, content_type;
    bool has_filename = false;
    size_t line_start = 0;
    // Header lines are split on CRLF; lines without ':' are ignored, and the last line ends the
    // loop through the break below.
    while (line_start <= head.size()) {
      auto line_end = head.find("\r\n", line_start);
      if (line_end == std::string_view::npos) line_end = head.size();
      std::string_view line = head.substr(line_start, line_end - line_start);
      line_start = line_end + 2;
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view hname = TrimBlanks(line.substr(0, colon));
        std::string_view hvalue = TrimBlanks(line.substr(colon + 1));
        if (EqualsIgnoreCase(hname, "Content-Disposition")) {
          ContentType cd = ParseContentType(hvalue);
          if (cd.media != "form-data") return Status::Fail("multipart part is not form-data");
          name = cd.params["name"];
          // A filename parameter, even an empty one, makes the part a file.
          if (auto it = cd.params.find("filename"); it != cd.params.end()) {
            has_filename = true;
            filename = it->second;
          }
        } else if (EqualsIgnoreCase(hname, "Content-Type")) {
          content_type = std::string(hvalue);
        }
      }
      if (line_end == head.size()) break;
    }
    if (name.empty()) return Status::Fail("multipart part without a name");
    if (has_filename) {
      files.push_back({name, filename, content_type, std::string(content)});
    } else {
      fields.emplace_back(name, std::string(content));
    }
  }
}

// Decodes before splitting, so "%2e%2e" counts as ".." and "%2F" as a separator. Empty and "."
// segments vanish, and ".." never climbs above the root: "//a/./b/../../../c/" gives "/c". A NUL
// byte or a path not starting with '/' is refused.
std::optional<std::string> NormalisePath(std::string_view raw_path) {
  if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
  std::string decoded;
  // '+' stays a plus in paths.
  if (!PercentDecode(raw_path, false, decoded)) return std::nullopt;
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (auto seg : segments) {
    out.push_back('/');
    out.append(seg);
  }
  if (out.empty()) out = "/";
  return out;
}

Request::Request() { response_ = std::make_unique<web::Response>(*this); }

Request::~Request() = default;

// Moves the raw parts in and parses only the target and query; the body waits for ParseBody,
// signalled by body_pending_.
Result<std::unique_ptr<Request>> Request::ParseHead(RawRequest raw) {
  std::unique_ptr<Request> r(new Request());
  r->method_ = std::move(raw.method);
  r->target_ = std::move(raw.target);
  r->headers_ = std::move(raw.headers);
  r->body_ = std::move(raw.body);
  r->remote_addr_ = std::move(raw.remote_addr);
  r->spool_ = raw.spool;

  std::string_view target(r->target_);
  // Absolute form ("http://host/path") is reduced to its path.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() &&
        EqualsIgnoreCase(target.substr(0, scheme.size()), scheme)) {
      auto slash = target.find('/', scheme.size());
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
  }
  auto q = target.find('?');
  std::string_view raw_path = target.substr(0, q);
  // The fragment is cut from both the path and the query.
  if (auto hash = raw_path.find('#'); hash != std::string_view::npos)
    raw_path = raw_path.substr(0, hash);
  if (q != std::string_view::npos) {
    std::string_view query = target.substr(q + 1);
    query = query.substr(0, query.find('#'));
    r->raw_query_ = std::string(query);
  }
  auto path = NormalisePath(raw_path);
  if (!path) return Error{"bad request path"};
  r->path_ = std::move(*path);

  // ParseUrlEncoded keeps the query at or under this limit, so ParseBody's subtraction from it
  // cannot wrap.
  const size_t limit = raw.field_limit;
  Fields query_fields;
  OPSDESK_RETURN_IF_ERROR(ParseUrlEncoded(r->raw_query_, query_fields, limit));
  r->query_ = NestFields(query_fields);
  r->field_limit_ = limit;
  // Kept for ParseBody, which builds the form from them.
  r->query_fields_ = std::move(query_fields);
  r->body_pending_ = true;
  return r;
}

// Returns the first match; an absent header and an empty one both give an empty view.
std::string_view RequestHead::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualsIgnoreCase(k, name)) return v;
  }
  return {};
}

// Reads the raw target without a parsed Request. The last matching pair wins ("?a=1&a=2" gives
// "2"); a key without '=' or with a badly encoded value gives an empty string. min() maps a
// missing '?' to an empty query.
std::string RequestHead::QueryValue(std::string_view name) const {
  std::string_view query = target.substr(std::min(target.find('?'), target.size()));
  if (query.empty()) return {};
  query = query.substr(1);
  query = query.substr(0, query.find('#'));
  std::string found, key, value;
  for (size_t pos = 0; pos <= query.size();) {
    const size_t amp = std::min(query.find('&', pos), query.size());
    const std::string_view pair = query.substr(pos, amp - pos);
    pos = amp + 1;
    const size_t eq = pair.find('=');
    // Pairs whose key will not decode are skipped, not failed.
    if (!PercentDecode(pair.substr(0, eq), true, key) || key != name) continue;
    if (eq == std::string_view::npos) {
      found.clear();
    } else {
      found = PercentDecode(pair.substr(eq + 1), true, value) ? value : std::string();
    }
  }
  return found;
}

Result<std::unique_ptr<Request>> Request::Parse(RawRequest raw) {
  auto r = ParseHead(std::move(raw));
  if (!r) return r;
  OPSDESK_RETURN_IF_ERROR((*r)->ParseBody());
  return r;
}

// Zero once the body is parsed or when it is empty. For example, a 1 MiB urlencoded POST with 999
// '&' counts 1000 pieces, so 2 × 1048576 + 1000 × 256 = 2353152 bytes.
size_t Request::BodyParseCost() const {
  if (!body_pending_ || body_.empty()) return 0;
  const ContentType ct = ParseContentType(Header("Content-Type"));
  size_t pieces = 0;
  if (ct.media == "application/x-www-form-urlencoded") {
    pieces = 1 + static_cast<size_t>(std::count(body_.begin(), body_.end(), '&'));
  } else if (ct.media == "multipart/form-data") {
    auto it = ct.params.find("boundary");
    // Without a usable boundary ParseBody fails before it allocates, so nothing is counted.
    if (it == ct.params.end() || it->second.empty()) return 0;
    // Each boundary occurrence marks one part; the closing one adds one more, which keeps this a
    // bound.
    pieces = Occurrences(body_, "--" + it->second);
  } else if (JsonBody(ct, body_)) {
    // Every value but the first follows a comma or opens a container (commas inside texts count
    // too: a bound, not a count).
    pieces = 1;
    for (char c : body_) pieces += c == ',' || c == '[' || c == '{';
  } else {
    return 0;
  }
  // A parse stops once it passes the field limit.
  pieces = std::min(pieces, field_limit_ + 1);
  // The fields (or the value tree) and the value map each copy the bytes once; a GET request's
  // body values also join its query values.
  const size_t copies = method_ == "GET" ? 3 : 2;
  return copies * body_.size() + pieces * kPieceCost;
}

// body_pending_ is cleared before any parsing, so a second call returns Ok at once, whatever the
// first one returned.
Status Request::ParseBody() {
  if (!body_pending_) return Ok();
  body_pending_ = false;
  Request* r = this;
  const size_t limit = field_limit_;
  Fields query_fields = std::move(query_fields_);
  const std::string content_type_header = r->Header("Content-Type");
  const ContentType ct = ParseContentType(content_type_header);
  Fields body_fields;
  bool form_body = false;
  bool multipart = false;
  if (!r->body_.empty()) {
    if (ct.media == "application/x-www-form-urlencoded") {
      if (auto st = ParseUrlEncoded(r->body_, body_fields, limit - query_fields.size()); !st)
        return st;
      form_body = true;
    } else if (ct.media == "multipart/form-data") {
      auto it = ct.params.find("boundary");
      if (it == ct.params.end()) return Status::Fail("multipart body without a boundary");
      if (auto st = ParseMultipart(r->body_, it->second, body_fields, r->files_,
                                   limit - query_fields.size());
          !st)
        return st;
      form_body = true;
      multipart = true;
    } else if (JsonBody(ct, r->body_)) {
      auto parsed = json::Parse(r->body_, limit - query_fields.size());
      if (parsed.too_deep) return Status::Fail("JSON body nested too deeply");
      if (parsed.too_many) return Status::Fail(std::string(kTooManyFields));
      if (parsed.ok) {
        r->json_ = std::move(parsed.value);
        r->is_json_ = true;
        // Object members move into body_values_ and json_ is reset to an empty object; an array or
        // scalar stays in json_, and body_values_ stays empty.
        if (r->json_.is_object()) {
          // The members move: a large body's values are held once.
          for (auto it = r->json_.begin(); it != r->json_.end(); ++it) {
            r->body_values_.emplace_hint(r->body_values_.end(), it.key(), std::move(it.value()));
          }
          r->json_ = Value::object();
        }
      } else if (DeclaredJson(ct)) {
        return Status::Fail("malformed JSON body");
      }
    }
  }
  // What the body held now stands in its values.
  if (form_body || r->is_json_) std::string().swap(r->body_);
  if (!body_fields.empty()) r->body_values_ = NestFields(body_fields);

  if (form_body) {
    r->has_form_ = true;
    // FormValue returns the first match, so this order decides the winner. For a POST form "a=1"
    // with query "?a=2", FormValue("a") gives "1"; for multipart or other methods the query comes
    // first.
    const bool body_first = !multipart && IsFormMethod(r->method_);
    // The fields move into the form: the body's texts are held once more, not twice.
    if (body_first) {
      r->form_ = std::move(body_fields);
      r->form_.insert(r->form_.end(), query_fields.begin(), query_fields.end());
    } else {
      r->form_ = std::move(query_fields);
      r->form_.insert(r->form_.end(), std::make_move_iterator(body_fields.begin()),
                      std::make_move_iterator(body_fields.end()));
    }
  }
  // A GET request's body values count among its query values, the query winning.
  if (r->method_ == "GET") {
    // emplace leaves existing keys alone, so a query value beats a body value of the same name.
    for (const auto& [k, v] : r->body_values_) r->query_.emplace(k, v);
  }
  return Ok();
}

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) return v;
  }
  return {};
}

// Every value of the header, in the order received.
std::vector<std::string> Request::HeaderValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) out.push_back(v);
  }
  return out;
}

bool Request::HasHeader(std::string_view name) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

// Exact-case match on the first field in the order ParseBody set; empty when absent.
std::string Request::FormValue(std::string_view name) const {
  for (const auto& [k, v] : form_) {
    if (k == name) return v;
  }
  return {};
}

std::vector<std::string> Request::FormValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : form_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

// The first file sent under that field name, as a pointer into files_; null when there is none.
const UploadedFile* Request::File(std::string_view field) const {
  for (const auto& f : files_) {
    if (f.field == field) return &f;
  }
  return nullptr;
}

std::string Request::PathParam(std::string_view name) const {
  auto it = path_params_.find(std::string(name));
  return it == path_params_.end() ? std::string() : it->second;
}

void Request::SetValue(const std::string& key, Value value) { set_values_[key] = std::move(value); }

// Sources are written in order (path parameters, query, body, set values), so later ones replace
// earlier ones, the same precedence as Get. Keys are visited in sorted order, with key references
// pointing into the sources.
void Request::VisitValues(
    const std::function<void(const std::string& key, const Value& value)>& visit) const {
  std::vector<Value> params;  // the path parameters as values, beside the sources that are values
  // merged keeps pointers into params, and the reserve stops emplace_back from reallocating and
  // moving them.
  params.reserve(path_params_.size());
  std::map<std::string_view, std::pair<const std::string*, const Value*>> merged;
  for (const auto& [k, v] : path_params_) {
    params.emplace_back(v);
    merged[k] = {&k, &params.back()};
  }
  for (const auto* source : {&query_, &body_values_, &set_values_}) {
    for (const auto& [k, v] : *source) merged[k] = {&k, &v};
  }
  for (const auto& [key, entry] : merged) visit(*entry.first, *entry.second);
}

Values Request::MergedValues() const {
  Values out;
  // Keys arrive sorted, so the end hint is always the right place.
  VisitValues([&](const std::string& k, const Value& v) { out.emplace_hint(out.end(), k, v); });
  return out;
}

// Returns a copy from the first source that has the key; a null Value when none does.
Value Request::Get(std::string_view key) const {
  const std::string k(key);
  for (const auto* source : {&set_values_, &body_values_, &query_}) {
    if (auto it = source->find(k); it != source->end()) return it->second;
  }
  if (auto it = path_params_.find(k); it != path_params_.end()) return it->second;
  return Value();
}

bool Request::Has(std::string_view key) const {
  const std::string k(key);
  return set_values_.count(k) || body_values_.count(k) || query_.count(k) || path_params_.count(k);
}

}  // namespace opsdesk::platform::web
