#pragma once
// Pieces shared by the web layer's own files, its tests and its fuzz target; not for handlers.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/text.h"
#include "platform/web/body_budget.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace opsdesk::platform::web {

// Thrown by Response::Exit, caught by the invoker of each handler and middleware. Not derived
// from std::exception, so a handler's catch (const std::exception&) does not swallow it.
struct ExitSignal {};

struct StaticFile;

// Set on the threads that run the network loops, for the debug builds' check that nothing that may
// block runs there.
inline bool& NetworkThreadFlag() {
  thread_local bool on = false;
  return on;
}

// An open file and the part of it to send. The descriptor is closed with the last reference, or,
// for a static file, stays with the file's cache entry.
struct FileBody {
  FileBody(int fd_in, uint64_t offset_in, uint64_t length_in)
      : fd(fd_in), offset(offset_in), length(length_in) {}
  FileBody(std::shared_ptr<const StaticFile> file, int fd_in, uint64_t offset_in,
           uint64_t length_in)
      : fd(fd_in), offset(offset_in), length(length_in), shared(std::move(file)) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd;
  uint64_t offset;
  uint64_t length;
  std::shared_ptr<const StaticFile> shared;  // the static file whose descriptor this is
};

// The part of a spooled body that lies in its file: a descriptor whose name is gone already (the
// file's room is given back when it closes) and the share of the spools' bound that it holds; both
// end with the last reference.
struct SpooledBody {
  SpooledBody(int fd, uint64_t length, BodyLease held, ShareLease share)
      : file(fd, 0, length), lease(std::move(held)), holder_share(std::move(share)) {}
  FileBody file;
  BodyLease lease;
  ShareLease holder_share;  // the same bytes in the share of the operator whose answer it is
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Percent-decoding; '+' becomes a blank when plus_as_space (query strings and forms). False on a
// '%' not followed by two hexadecimal digits.
bool PercentDecode(std::string_view in, bool plus_as_space, std::string& out);

// "a=1&b=2" into fields in order; false (with error text) on bad percent-encoding, or with
// kTooManyFields once `out` would hold more than `limit` fields.
Status ParseUrlEncoded(std::string_view text, Fields& out, size_t limit = SIZE_MAX);

// The fields as a value map, in their order: "a[]" appends to an array, "a[x][y]" nests objects,
// a plain key replaces what it held. Linear in the fields, however many keys an object gets.
Values NestFields(const Fields& fields);

struct ContentType {
  std::string media;                          // lower case, "multipart/form-data"
  std::map<std::string, std::string> params;  // names lower case, values unquoted
};
ContentType ParseContentType(std::string_view header);

// A multipart/form-data body: fields (parts without a filename) and files, in order.
// More than `limit` parts in fields and files together fail with kTooManyFields.
Status ParseMultipart(std::string_view body, std::string_view boundary, Fields& fields,
                      std::vector<UploadedFile>& files, size_t limit = SIZE_MAX);

// HTTP dates (IMF-fixdate): "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::time_t t);
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// One byte range of a Range header against a file of `size` bytes.
struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
};
enum class RangeOutcome { None, Single, Unsatisfiable };
// None: no usable range (absent, malformed, several ranges: the whole file is sent).
RangeOutcome ParseRange(std::string_view header, uint64_t size, ByteRange& range);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Opens a regular file by a path relative to the root's descriptor, never leaving it and following
// no symbolic link on the way (openat2 with RESOLVE_BENEATH); -1 with errno otherwise (ELOOP or
// EXDEV for a link or a way out). Non-blocking, so that a FIFO cannot hold the opening thread. A
// kernel without openat2 gets the same, opened one part of the path at a time (ByParts).
int OpenBeneath(int root_fd, const char* relative);
int OpenBeneathByParts(int root_fd, const char* relative);

// prefix + "/" + path as one route path: no doubled or trailing slash, "/" when both are empty.
std::string JoinPath(std::string_view prefix, std::string_view path);
using text::TrimBlanks;

// The answer's body, moved out once the chain has finished (the server sends it without a copy).
std::string TakeBody(Response& response);
// The body when it is a page its maker keeps (null otherwise): sent from there, without a copy.
std::shared_ptr<const std::string> TakeSharedBody(Response& response);
// The spooled part of a streamed answer, moved out once the chain has finished (null when none).
std::shared_ptr<const SpooledBody> TakeSpool(Response& response);

// The head of a text answer as the HTTP library writes it, built in one pass: the status line, the
// fields in the order they were set (blanks around values trimmed), "Content-Type: text/plain;
// charset=utf-8" when default_type (in place of an empty Content-Type), then Content-Length when
// given. The Connection field and the blank line that end the head are left to the writer. Empty
// when the answer is outside this simple form (a status outside 100..999, a field the server sets
// itself, a field too long for the library): the library then writes it.
std::optional<std::string> PlainHead(int status, const Fields& headers, bool default_type,
                                     std::optional<uint64_t> content_length);

}  // namespace opsdesk::platform::web
