// libFuzzer target over the request parsers: the input is split into a Content-Type, a target and
// a body, then parsed as one request and as each parser alone. Any crash, leak or sanitizer report
// is a finding; a refused request is a normal outcome.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web/internal.h"
#include "platform/web/request.h"

using namespace opsdesk::platform::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Layout: <selector byte><target>\n<extra header value>\n<body>
  if (in.empty()) return 0;
  const unsigned char selector = static_cast<unsigned char>(in[0]);
  in.remove_prefix(1);
  auto nl = in.find('\n');
  std::string target(in.substr(0, nl));
  in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  nl = in.find('\n');
  std::string extra(in.substr(0, nl));
  std::string body(nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1));

  static const char* const kTypes[] = {"application/x-www-form-urlencoded",
                                       "multipart/form-data; boundary=b", "application/json", "",
                                       "text/plain"};
  static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};
  std::string content_type = kTypes[selector % 5];
  if (selector & 0x80) content_type = extra;  // let the fuzzer write the header itself
  RawRequest raw;
  raw.method = kMethods[(selector >> 3) % 4];
  raw.target = target.empty() ? "/" : target;
  raw.headers = {{"Content-Type", content_type}, {"Range", extra}, {"If-Modified-Since", extra}};
  raw.body = body;
  auto parsed = Request::Parse(raw);
  if (parsed.ok()) {
    Request& r = **parsed;
    (void)r.MergedValues();
    (void)r.FormValue("id");
    (void)r.Get("id");
  }

  Fields fields;
  std::vector<UploadedFile> files;
  (void)ParseMultipart(body, extra, fields, files);
  (void)ParseUrlEncoded(body, fields);
  Values values = NestFields(fields);
  (void)ParseContentType(extra);
  (void)NormalisePath(target);
  ByteRange range;
  (void)ParseRange(extra, body.size(), range);
  (void)ParseHttpDate(extra);
  return 0;
}
