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

#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::platform::web {

class Request;
struct FileBody;    // an open file and the byte range to send (internal)
struct StaticFile;  // a file under the server root, as opened (internal)

// Where a streamed body goes: each Write sends the bytes on (it blocks the handler's worker while
// the client is slow, never an I/O thread). False once the answer can no longer be sent (client
// gone, write time-out, server stopped); the producer should stop then.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool Write(std::string_view bytes) = 0;
};

// Produces a streamed body into the sink; an error when it could not finish.
using BodyProducer = std::function<opsdesk::Status(BodySink&)>;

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
  const std::string& Body() const { return body_; }
  void Write(std::string_view bytes) { body_.append(bytes); }
  void ClearBody() { body_.clear(); }
  // JSON: serialised by the one JSON writer (so every JSON answer has its escapes and UTF-8
  // replacement); Content-Type application/json unless one is set.
  void WriteJson(const json::Value& value);
  // The body for JSON that the caller writes into it itself, with the writer's pieces
  // (json::WriteQuoted ...), so that a long answer needs no Value first; Content-Type as WriteJson.
  std::string& JsonBody();
  // Text and HTML, UTF-8; each sets its Content-Type unless one is set.
  void WriteText(std::string_view text);
  void WriteHtml(std::string_view html);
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

  // A body too long to hold: produced after the handler chain, on the worker, by `producer`, which
  // writes into the sink as it goes; status and headers are what the response holds then (the
  // server sets the framing: chunked for HTTP/1.1, the connection's end for HTTP/1.0; HEAD gets
  // the head only). The producer returns an error when it could not finish: the answer is then
  // left incomplete (the connection is closed without the final chunk, so no client takes it for
  // a whole answer) and the server logs one ERROR line with the request's method and path and the
  // error. A producer failure before any byte is written is the caller's to avoid: the handler
  // does whatever can fail up front (runs the statement) and answers as usual when that fails.
  // Replaces any body or file the answer held.
  void StreamBody(BodyProducer producer);
  // True when the answer is streamed.
  bool IsStreamed() const { return static_cast<bool>(producer_); }
  // Watches the streamed body (after StreamBody): `seen` gets every piece the producer writes, in
  // order, and `ended` is called once, when the producer has returned (finished or not) or when
  // the answer is dropped without running it. Both run where the producer runs (or is dropped),
  // after the chain.
  void WatchStream(std::function<void(std::string_view)> seen, std::function<void()> ended);

  // Ends the request at once: throws the private exit signal, which the invoker of the current
  // handler or middleware catches; middleware that passed the request on resume after next().
  // Handlers must not swallow it with catch (...) without rethrowing.
  [[noreturn]] void Exit();

 private:
  friend class Router;                              // serves the static files it opened
  friend std::string TakeBody(Response& response);  // the server moves the body onto the wire
  friend BodyProducer TakeProducer(Response& response);
  bool OpenFile(const std::string& path, std::string_view content_type);
  bool ServeDescriptor(int fd, std::string_view content_type);  // takes fd
  void ServeStatic(std::shared_ptr<const StaticFile> file);
  // The answer for an opened file: validators, Range and conditional requests.
  void AnswerFile(std::shared_ptr<FileBody> body, uint64_t size, std::time_t mtime,
                  std::string_view last_modified, std::string_view content_type);
  void SetDownloadName(std::string_view download_name);

  const Request* request_;
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  std::shared_ptr<const FileBody> file_;
  bool file_download_ = false;
  BodyProducer producer_;
};

// MIME type for a file name by its extension ("application/octet-stream" when unknown).
std::string MimeType(std::string_view filename);

}  // namespace opsdesk::platform::web
