/*
 * Builds and holds the answer to one request: headers with CR, LF and NUL dropped, a body held in
 * memory or shared with its maker, a file body with Range and conditional handling, or a body
 * spooled to a private file. Handlers write through Write, WriteJson, WriteHtml or JsonBody, all
 * routed through OwnBody, so a shared page is copied before any change. The server then takes the
 * result with TakeBody, TakeSharedBody or TakeSpool. File answers run OpenFile or the descriptor
 * overload, then ServeDescriptor, then AnswerFile, which reads Method, Range, If-Range and
 * If-Modified-Since from the Request the answer was made for. Serving a file clears a spool, and a
 * successful spool clears a file, so a later choice replaces an earlier one.
 */
#include "platform/web/response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/file/private_file.h"
#include "platform/web/internal.h"
#include "platform/web/request.h"
#include "platform/web/static_root.h"

namespace opsdesk::platform::web {

namespace {

// Drops every CR, LF and NUL, so "a\r\nb" gives "ab". The first loop only checks whether any is
// present, so text without them is copied once and skips the per-character filter.
std::string Clean(std::string_view text) {
  size_t plain = 0;
  while (plain < text.size() && text[plain] != '\r' && text[plain] != '\n' && text[plain] != '\0') {
    ++plain;
  }
  if (plain == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
  return out;
}

// FormatHttpDate indexes these by tm_wday and tm_mon, using % 7 and % 12 to keep the index inside
// each table; ParseHttpDate matches the months only.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Accepts digits only, at most 19 of them: nineteen nines stay below the uint64_t maximum, so the
// accumulation cannot wrap. Empty input, a sign or a blank gives false.
bool ParseUint(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Closes the descriptor only when shared is unset; a shared descriptor is left open.
FileBody::~FileBody() {
  if (!shared && fd >= 0) ::close(fd);
}

// Writes the fixed-width form that ParseHttpDate reads back, in UTC through gmtime_r, for
// four-digit years.
std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  text = TrimBlanks(text);
  // The fields sit at fixed positions: day 5-6, month 8-10, year 12-15, hour 17-18, minute 20-21,
  // second 23-24. The weekday name before the comma is not compared.
  if (text.size() != 29 || text[3] != ',' || text.substr(25) != " GMT") return std::nullopt;
  std::tm tm{};
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (text.substr(8, 3) == kMonths[i]) month = i;
  }
  if (month < 0) return std::nullopt;
  // Reads one fixed-width field through ParseUint, so a blank or sign inside any field fails the
  // whole date.
  auto num = [&](size_t pos, size_t len, int& out) {
    uint64_t v;
    if (!ParseUint(text.substr(pos, len), v)) return false;
    out = static_cast<int>(v);
    return true;
  };
  if (!num(5, 2, tm.tm_mday) || !num(12, 4, tm.tm_year) || !num(17, 2, tm.tm_hour) ||
      !num(20, 2, tm.tm_min) || !num(23, 2, tm.tm_sec))
    return std::nullopt;
  if (text[4] != ' ' || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' ||
      text[22] != ':')
    return std::nullopt;
  // A second of 60 is accepted for a leap second; the day is checked only against 1-31, not
  // against its month.
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon = month;
  // timegm reads tm as UTC, which matches the GMT suffix; mktime would apply the local zone
  // instead.
  return timegm(&tm);
}

// Only a single range of the form first-last, first- or -suffix is honoured. A list with a comma,
// or anything unreadable, gives None, and AnswerFile then sends the whole file with 200.
RangeOutcome ParseRange(std::string_view header, uint64_t size, ByteRange& range) {
  header = TrimBlanks(header);
  if (header.substr(0, 6) != "bytes=") return RangeOutcome::None;
  std::string_view spec = TrimBlanks(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return RangeOutcome::None;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeOutcome::None;
  std::string_view a = TrimBlanks(spec.substr(0, dash));
  std::string_view b = TrimBlanks(spec.substr(dash + 1));
  uint64_t first, last;
  // For size 1000, "bytes=-200" gives {800, 200}, and "bytes=-5000" is cut to the whole file, {0,
  // 1000}. A zero suffix or an empty file cannot be satisfied.
  if (a.empty()) {
    // Suffix: the last b bytes.
    if (!ParseUint(b, last)) return RangeOutcome::None;
    if (last == 0 || size == 0) return RangeOutcome::Unsatisfiable;
    uint64_t n = std::min(last, size);
    range = {size - n, n};
    return RangeOutcome::Single;
  }
  if (!ParseUint(a, first)) return RangeOutcome::None;
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!ParseUint(b, last) || last < first) return RangeOutcome::None;
    if (size > 0 && last >= size) last = size - 1;
  }
  // This check comes after the cut so that last - first + 1 cannot wrap. For "bytes=1500-2000" on
  // 1000 bytes, last is cut to 999, below first, and the range is refused here. An empty file
  // refuses every range.
  if (first >= size) return RangeOutcome::Unsatisfiable;
  // "bytes=500-" on 1000 bytes reaches here with first 500 and last 999, giving {500, 500}.
  range = {first, last - first + 1};
  return RangeOutcome::Single;
}

std::string MimeType(std::string_view filename) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"wasm", "application/wasm"},
      {"mp4", "video/mp4"},
      {"mp3", "audio/mpeg"},
      {"swf", "application/x-shockwave-flash"},
  };
  // The directory is stripped first so that a dot in it counts for nothing: "a.b/c" has no
  // extension and gets application/octet-stream, while "img/Logo.PNG" lowers to "png" and gets
  // image/png.
  auto slash = filename.find_last_of('/');
  if (slash != std::string_view::npos) filename = filename.substr(slash + 1);
  auto dot = filename.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(filename.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

Response::~Response() = default;

namespace {
// Room for the fields most answers carry (the cross-origin ones, the type), made at once.
constexpr size_t kUsualHeaders = 8;
}  // namespace

// Goes through OwnBody, so a page shared by WriteHtml is copied into the answer's own string
// before the move, and the shared pointer is reset.
std::string TakeBody(Response& response) { return std::move(response.OwnBody()); }

// Leaves shared_body_ null, so Body() then reads body_.
std::shared_ptr<const std::string> TakeSharedBody(Response& response) {
  return std::move(response.shared_body_);
}

// Copies the page and drops the share before returning a writable string, so changes made by any
// caller never reach the maker's page.
std::string& Response::OwnBody() {
  if (shared_body_) {
    body_ = *shared_body_;
    shared_body_.reset();
  }
  return body_;
}

std::shared_ptr<const SpooledBody> TakeSpool(Response& response) {
  return std::move(response.spool_);
}

namespace {

// Writes a spooled body into its file, each byte counted against the spools' bound first; the
// answer's watcher, if any, sees what went in.
class SpoolSink final : public BodySink {
 public:
  using Watch = std::function<void(std::string_view)>;
  SpoolSink(file::PrivateFile& file, const SpoolPlace& place, const Watch& watch)
      : file_(file), lease_(place.budget), share_(place.holders, CurrentHolder()), watch_(watch) {}

  // Bounds are checked before the bytes reach the file, so refused bytes never go in. After one
  // refusal, every later Write returns false at once.
  bool Write(std::string_view bytes) override {
    if (!failure_.empty()) return false;
    // The holder's share first: an operator at its share never takes room from the whole.
    if (!share_.Grow(bytes.size())) return Refuse(kSpoolFull);
    // The share grows by each piece, while the lease is asked for the running total: after 300
    // bytes, a 200-byte write asks GrowTo for 500.
    if (!lease_.GrowTo(size_ + bytes.size())) return Refuse(kSpoolFull);
    if (auto st = file_.Append(bytes); !st) return Refuse("spool: " + st.error());
    size_ += bytes.size();
    if (watch_) watch_(bytes);
    return true;
  }
  // Called once the producer returns. A refusal recorded by Write becomes the store error;
  // otherwise the file is flushed before it is read through another descriptor.
  Status Finish() {
    if (!failure_.empty()) return StoreError(failure_);
    if (auto st = file_.Flush(); !st) return StoreError("spool: " + st.error());
    return Ok();
  }
  bool Failed() const { return !failure_.empty(); }
  uint64_t size() const { return size_; }
  BodyLease TakeLease() { return std::move(lease_); }
  ShareLease TakeShare() { return std::move(share_); }

 private:
  bool Refuse(std::string why) {
    failure_ = std::move(why);
    return false;
  }
  file::PrivateFile& file_;
  BodyLease lease_;
  ShareLease share_;
  // Refers to Response::watch_, which outlives the sink because the sink exists only inside
  // SpoolBody.
  const Watch& watch_;
  uint64_t size_ = 0;
  std::string failure_;
};

}  // namespace

// Every error returns before the answer is touched, so status, headers and body stay as they were.
// Only success replaces a file answer, and the body, with `first` and the spool.
opsdesk::Status Response::SpoolBody(std::string first, const BodyProducer& producer) {
  std::shared_ptr<const SpooledBody> spool;
  // HEAD sends no body, so no file is created and the producer never runs. spool_ stays null while
  // the answer is still marked streamed.
  if (request_->Method() != "HEAD") {
    static const SpoolPlace kNoServer;
    // A request made outside a server uses the default place: directory "spool", with no budget
    // and no share.
    const SpoolPlace& place = request_->spool_ != nullptr ? *request_->spool_ : kNoServer;
    auto file = file::PrivateFile::Create(place.dir, kSpoolPrefix, "");
    if (!file) return StoreError("spool: " + file.error());
    // The watcher sees `first` before any produced piece, the same order the client receives them
    // in.
    if (watch_) watch_(first);
    SpoolSink sink(*file, place, watch_);
    opsdesk::Status produced = producer(sink);
    // A refusal of the sink is the reason, whatever the producer made of it.
    if (sink.Failed() || produced) produced = sink.Finish();
    if (!produced) return produced;
    // Gives the answer a descriptor of its own, with close-on-exec, apart from `file`, which goes
    // out of scope at the end of this block.
    const int fd = ::fcntl(file->descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return StoreError(std::string("spool: ") + std::strerror(errno));
    // The name goes at once: the file's room is given back when the answer lets its descriptor
    // go, and no way out of the answer can leave it behind.
    file->Remove();
    // The lease and share move into the spooled body, so they last as long as it does rather than
    // as long as the sink.
    spool =
        std::make_shared<const SpooledBody>(fd, sink.size(), sink.TakeLease(), sink.TakeShare());
  }
  ClearFile();
  shared_body_.reset();
  body_ = std::move(first);
  streamed_ = true;
  spool_ = std::move(spool);
  return Ok();
}

void Response::ClearStream() {
  streamed_ = false;
  spool_.reset();
}

// An empty function is ignored. A second watcher is chained after the first, and both get every
// piece in order.
void Response::WatchStream(std::function<void(std::string_view)> seen) {
  if (!seen) return;
  if (!watch_) {
    watch_ = std::move(seen);
    return;
  }
  watch_ = [before = std::move(watch_), after = std::move(seen)](std::string_view bytes) {
    before(bytes);
    after(bytes);
  };
}

// Removes every earlier value of the name, in any letter case, before adding, so "content-type"
// replaces "Content-Type".
void Response::SetHeader(std::string_view name, std::string_view value) {
  if (std::any_of(headers_.begin(), headers_.end(),
                  [&](const auto& h) { return EqualsIgnoreCase(h.first, name); })) {
    RemoveHeader(name);
  }
  AddHeader(name, value);
}

// The name is cleaned first and the header dropped when nothing is left, as with a name of only
// "\r\n". A value keeps whatever survives cleaning, even if that is empty.
void Response::AddHeader(std::string_view name, std::string_view value) {
  std::string n = Clean(name);
  if (n.empty()) return;
  if (headers_.empty()) headers_.reserve(kUsualHeaders);
  headers_.emplace_back(std::move(n), Clean(value));
}

void Response::RemoveHeader(std::string_view name) {
  std::erase_if(headers_, [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers_) {
    if (EqualsIgnoreCase(k, name)) return v;
  }
  return {};
}

// Content-Type is set only when none is present, so a type chosen earlier survives.
void Response::WriteJson(const json::Value& value) {
  if (Header("Content-Type").empty()) SetHeader("Content-Type", "application/json");
  json::WriteTo(value, OwnBody());
}

std::string& Response::JsonBody() {
  if (Header("Content-Type").empty()) SetHeader("Content-Type", "application/json");
  return OwnBody();
}

void Response::WriteText(std::string_view text) {
  if (Header("Content-Type").empty()) SetHeader("Content-Type", "text/plain; charset=utf-8");
  OwnBody().append(text);
}

void Response::WriteHtml(std::string_view html) {
  if (Header("Content-Type").empty()) SetHeader("Content-Type", "text/html; charset=utf-8");
  OwnBody().append(html);
}

// A page written into an answer that already has a body is appended as a copy. Into an empty
// answer it is kept by pointer, and copied only if a later write goes through OwnBody.
void Response::WriteHtml(std::shared_ptr<const std::string> html) {
  if (!html) return;
  if (!body_.empty() || shared_body_) return WriteHtml(std::string_view(*html));
  if (Header("Content-Type").empty()) SetHeader("Content-Type", "text/html; charset=utf-8");
  shared_body_ = std::move(html);
}

void Response::Redirect(std::string_view location, int code) {
  SetHeader("Location", location);
  SetStatus(code);
}

void Response::Exit() { throw ExitSignal{}; }

void Response::ClearFile() {
  file_.reset();
  file_download_ = false;
}

bool Response::ServeFile(const std::string& path) { return OpenFile(path, MimeType(path)); }

bool Response::ServeFileDownload(const std::string& path, std::string_view download_name) {
  if (!OpenFile(path, "application/force-download")) return false;
  SetDownloadName(download_name);
  return true;
}

// The caller's descriptor is duplicated and never closed here. A negative fd passes -1 on, which
// ServeDescriptor answers with 404.
bool Response::ServeFileDownload(int fd, std::string_view download_name) {
  ClearFile();
  const int copy = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (!ServeDescriptor(copy, "application/force-download")) return false;
  SetDownloadName(download_name);
  return true;
}

// Drops quotes, backslashes, control bytes and DEL so the name cannot end the quoted string:
// `a"b\n.txt` becomes `ab.txt`. Bytes of 0x80 and above pass through unchanged.
void Response::SetDownloadName(std::string_view download_name) {
  std::string name;
  for (char c : download_name) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    name.push_back(c);
  }
  SetHeader("Content-Disposition", "attachment;filename=\"" + name + "\"");
}

bool Response::OpenFile(const std::string& path, std::string_view content_type) {
  ClearFile();
  return ServeDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC), content_type);
}

// Takes ownership of fd. An invalid descriptor, or one that is not a regular file (a directory,
// for example), is closed here, answered 404, and false is returned. Otherwise fd passes to the
// FileBody, with size and mtime taken from fstat at this moment.
bool Response::ServeDescriptor(int fd, std::string_view content_type) {
  ClearStream();
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    SetStatus(404);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  AnswerFile(std::make_shared<FileBody>(fd, 0, size), size, st.st_mtime,
             FormatHttpDate(st.st_mtime), content_type);
  return true;
}

// The StaticFile already carries its descriptor, size, formatted Last-Modified and Content-Type,
// so nothing is opened or formatted per request.
void Response::ServeStatic(std::shared_ptr<const StaticFile> file) {
  ClearFile();
  ClearStream();
  const StaticFile& f = *file;
  AnswerFile(std::make_shared<FileBody>(file, f.fd, 0, f.size), f.size, f.mtime, f.last_modified,
             f.content_type);
}

// Status is reset to 200 and any Content-Range removed first, so an earlier file answer on the
// same Response leaves nothing stale behind.
void Response::AnswerFile(std::shared_ptr<FileBody> body, uint64_t size, std::time_t mtime,
                          std::string_view last_modified, std::string_view content_type) {
  file_download_ = true;
  SetHeader("Accept-Ranges", "bytes");
  SetHeader("Last-Modified", last_modified);
  SetHeader("Content-Type", content_type);
  RemoveHeader("Content-Range");
  SetStatus(200);

  const std::string& method = request_->Method();
  const bool get_or_head = method == "GET" || method == "HEAD";
  // When If-None-Match is present, If-Modified-Since is ignored. A file no newer than the given
  // date gets 304, with no Content-Type and a zero-length body.
  if (get_or_head && !request_->HasHeader("If-None-Match")) {
    if (auto ims = ParseHttpDate(request_->Header("If-Modified-Since")); ims && mtime <= *ims) {
      SetStatus(304);
      RemoveHeader("Content-Type");
      body->length = 0;
      file_ = std::move(body);
      return;
    }
  }
  std::string range_header = request_->Header("Range");
  if (get_or_head && !range_header.empty()) {
    bool honour = true;
    // If-Range is honoured only as a date equal to mtime to the second. An entity tag, or any
    // other date, sends the whole file with 200.
    if (std::string if_range = request_->Header("If-Range"); !if_range.empty()) {
      auto date = ParseHttpDate(if_range);
      honour = date && *date == mtime;
    }
    ByteRange range;
    switch (honour ? ParseRange(range_header, size, range) : RangeOutcome::None) {
      case RangeOutcome::Single:
        SetStatus(206);
        // For range {800, 200} of a 1000-byte file, this reads "bytes 800-999/1000".
        SetHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                       std::to_string(range.first + range.length - 1) + "/" +
                                       std::to_string(size));
        body->offset = range.first;
        body->length = range.length;
        break;
      case RangeOutcome::Unsatisfiable:
        SetStatus(416);
        SetHeader("Content-Range", "bytes */" + std::to_string(size));
        body->length = 0;
        break;
      case RangeOutcome::None:
        break;
    }
  }
  // Methods other than GET and HEAD also end here: the whole file goes out with 200, and Range and
  // dates are ignored.
  file_ = std::move(body);
}

}  // namespace opsdesk::platform::web
