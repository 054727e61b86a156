#pragma once
// The answer of one request, built by middleware and handlers, written by the server when the
// chain (and any status handler) has finished.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/holder.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::platform::web {

class Request;
class BodyBudget;
struct FileBody;     // an open file and the byte range to send (internal)
struct SpooledBody;  // the spooled part of a body (internal)
struct StaticFile;   // a file under the server root, as opened (internal)

// Where a long body goes as it is produced: each Write takes the bytes. False once it takes no
// more (the spools' bound is reached, the file cannot be written); the producer should stop then.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

// Produces a long body into the sink; an error when it could not finish.
using BodyProducer = std::function<opsdesk::Status(BodySink&)>;

// Where SpoolBody writes: a directory of its own, the bound of the bytes that all spools hold at
// once (null: none), and what of them one holder (the operator the handler runs for) may hold, and
// ordinary operators together (null: no share). The server gives its own to every request; a
// request made outside a server spools into "spool" without a bound.
struct SpoolPlace {
  std::string dir = "spool";
  BodyBudget* budget = nullptr;
  LockedShares* holders = nullptr;
};

// SpoolBody's error when the spools held at once would pass their bound, or the holder's share of
// it: a store error, answered as the busy answer of a peer at its limit is.
inline constexpr char kSpoolFull[] = "spool: the answers being sent hold as many bytes as allowed";
// The names of spool files begin with this (a file left by an ended process is removed at start).
inline constexpr char kSpoolPrefix[] = "answer_";

class Response {
 public:
  explicit Response(const Request& request) : request_(&request) {}
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  // Status: 200 unless something set another.
  int Status() const { return status_ == 0 ? 200 : status_; }
  bool HasStatus() const { return status_ != 0; }
  void SetStatus(int code) { status_ = code; }

  // Headers; names compared without regard to case. CR, LF and NUL are dropped from names and
  // values, so no input can split the answer.
  void SetHeader(std::string_view name, std::string_view value);  // replaces every earlier value
  void AddHeader(std::string_view name, std::string_view value);
  void RemoveHeader(std::string_view name);
  std::string Header(std::string_view name) const;  // first value, "" when absent
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }

  // Body. Each Write appends, so a status handler adds after what the answer already holds.
  const std::string& Body() const { return shared_body_ ? *shared_body_ : body_; }
  void Write(std::string_view bytes) { OwnBody().append(bytes); }
  void ClearBody() {
    body_.clear();
    shared_body_.reset();
  }
  // JSON: serialised by the one JSON writer (so every JSON answer has its escapes and UTF-8
  // replacement); Content-Type application/json unless one is set.
  void WriteJson(const json::Value& value);
  // The body for JSON that the caller writes into it itself, with the writer's pieces
  // (json::WriteQuoted ...), so that a long answer needs no Value first; Content-Type as WriteJson.
  std::string& JsonBody();
  // Text and HTML, UTF-8; each sets its Content-Type unless one is set.
  void WriteText(std::string_view text);
  void WriteHtml(std::string_view html);
  // The same for a page that its maker keeps (a rendered template): an answer without a body so
  // far shares it and sends it without a copy; otherwise it is appended.
  void WriteHtml(std::shared_ptr<const std::string> html);
  // Location header and status (301, 302, 303, 307, 308).
  void Redirect(std::string_view location, int code = 302);

  // Files. The file is opened now, so the caller may delete it right after the call; Range,
  // If-Range and If-Modified-Since of the request are answered (206, 304, 416). A file that
  // cannot be opened gives status 404 and no body. Returns whether the file was opened.
  bool ServeFile(const std::string& path);  // Content-Type from the file name's extension
  // As a download: Content-Type application/force-download, Accept-Ranges bytes,
  // Content-Disposition attachment;filename="<download_name>" (quotes, backslashes and control
  // characters removed from the name).
  bool ServeFileDownload(const std::string& path, std::string_view download_name);
  // The same for a file the caller holds open: the answer reads a duplicate of the descriptor, so
  // the caller may close and remove its file at once, and whatever renames or removes the name
  // meanwhile cannot take the file away from the answer.
  bool ServeFileDownload(int fd, std::string_view download_name);
  // True when the answer is a file (ServeFile or ServeFileDownload): the request log leaves its
  // data out.
  bool IsFileDownload() const { return file_download_; }
  const std::shared_ptr<const FileBody>& File() const { return file_; }
  void ClearFile();

  // A body too long to hold: `first`, its first bytes, and then what `producer` writes. The
  // producer runs now, on this worker, into a private one-use file (the spool), at its own pace:
  // what it reads from (a database cursor, its connection and its peer pass) can be let go as soon
  // as it returns, before the client has read a byte. After the chain the server sends the answer
  // at the client's pace, chunked over HTTP/1.1 and to the connection's end over HTTP/1.0 (HEAD
  // gets the head alone, and the producer does not run); status and headers are what the response
  // holds then. A failure of the sending (client gone, write time-out) ends the connection without
  // the last chunk, so that no client takes the answer for whole. The spool goes with the answer,
  // however that ends (sent, client gone, write time-out, shutdown). Body() holds `first`
  // afterwards. An error (the producer's; the spool's own, a store error; kSpoolFull) leaves the
  // answer as it was, for the caller to answer the failure.
  [[nodiscard]] opsdesk::Status SpoolBody(std::string first, const BodyProducer& producer);
  // True when the answer is spooled.
  bool IsStreamed() const { return streamed_; }
  // Watches the bodies a later SpoolBody produces (a middleware sets it before the chain goes on):
  // `seen` gets `first` and then every piece the producer writes, in order, as they go into the
  // spool, on the thread that runs SpoolBody. Nothing is seen for HEAD, nor for an answer that is
  // not spooled. A second watcher sees them after the first.
  void WatchStream(std::function<void(std::string_view)> seen);

  // Ends the request at once: throws the private exit signal, which the invoker of the current
  // handler or middleware catches; middleware that passed the request on resume after next().
  // Handlers must not swallow it with catch (...) without rethrowing.
  [[noreturn]] void Exit();

 private:
  friend class Router;                              // serves the static files it opened
  friend std::string TakeBody(Response& response);  // the server moves the body onto the wire
  // A body shared with its maker (WriteHtml of a kept page), or null: then TakeBody has it.
  friend std::shared_ptr<const std::string> TakeSharedBody(Response& response);
  friend std::shared_ptr<const SpooledBody> TakeSpool(Response& response);
  bool OpenFile(const std::string& path, std::string_view content_type);
  bool ServeDescriptor(int fd, std::string_view content_type);  // takes fd
  void ServeStatic(std::shared_ptr<const StaticFile> file);
  // The answer for an opened file: validators, Range and conditional requests.
  void AnswerFile(std::shared_ptr<FileBody> body, uint64_t size, std::time_t mtime,
                  std::string_view last_modified, std::string_view content_type);
  void SetDownloadName(std::string_view download_name);
  void ClearStream();
  // The body as a string of the answer's own, the shared page copied into it first.
  std::string& OwnBody();

  const Request* request_;
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  std::shared_ptr<const std::string> shared_body_;  // when set, the whole body (body_ is empty)
  std::shared_ptr<const FileBody> file_;
  bool file_download_ = false;
  bool streamed_ = false;
  std::shared_ptr<const SpooledBody> spool_;     // null for HEAD, which sends no body
  std::function<void(std::string_view)> watch_;  // what SpoolBody lets see its bytes
};

// MIME type for a file name by its extension ("application/octet-stream" when unknown).
std::string MimeType(std::string_view filename);

}  // namespace opsdesk::platform::web
