// The one-pass head of text answers against the HTTP library's own writing of the same answer:
// the bytes on the wire must not change with the way they are produced.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <sstream>

#include "platform/web/internal.h"

namespace opsdesk::platform::web {
namespace {

namespace http = boost::beast::http;

struct Answer {
  int status;
  Fields headers;
  std::string body;
  bool head_request = false;
  bool keep = true;
};

bool NoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::string HeaderValue(const Fields& fields, std::string_view name) {
  for (const auto& [k, v] : fields) {
    if (EqualsIgnoreCase(k, name)) return v;
  }
  return {};
}

// What the server wrote before: the library's message, built field by field.
std::string ByLibrary(const Answer& a) {
  http::response<http::string_body> res(static_cast<http::status>(a.status), 11);
  for (const auto& [k, v] : a.headers) res.insert(k, v);
  if (!NoBody(a.status)) {
    if (!a.body.empty() && HeaderValue(a.headers, "Content-Type").empty()) {
      res.set(http::field::content_type, "text/plain; charset=utf-8");
    }
    if (a.head_request) {
      res.content_length(a.body.size());
    } else {
      res.body() = a.body;
      res.prepare_payload();
    }
  }
  res.keep_alive(a.keep);
  std::ostringstream out;
  out << res;
  return out.str();
}

std::optional<std::string> ByPlainHead(const Answer& a) {
  const bool no_body = NoBody(a.status);
  const bool default_type =
      !no_body && !a.body.empty() && HeaderValue(a.headers, "Content-Type").empty();
  auto head = PlainHead(a.status, a.headers, default_type,
                        no_body ? std::nullopt : std::optional<uint64_t>(a.body.size()));
  if (!head) return std::nullopt;
  if (!a.keep) head->append("Connection: close\r\n");
  head->append("\r\n");
  if (!no_body && !a.head_request) head->append(a.body);
  return head;
}

TEST(PlainHead, SameBytesAsTheLibrary) {
  const Fields cors = {{"Access-Control-Allow-Origin", "*"},
                       {"Access-Control-Allow-Credentials", "true"},
                       {"Content-Type", "application/json"}};
  const Answer cases[] = {
      {404, cors, R"({"code":404,"msg":"error page","data":"/nothing"})"},
      {404, cors, R"({"code":404})", false, false},
      {200, {}, "plain text"},               // the default type is added
      {200, {}, ""},                         // no body: no type, length 0
      {200, {{"Content-Type", ""}}, "x"},    // an empty type is replaced
      {200, {{"Content-Type", "  "}}, "x"},  // a blank type is kept, trimmed
      {200, {{"X-A", "  padded\t "}, {"x-a", "second"}}, "b"},
      {200, {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "two"},
      {200, {{"Content-Type", "text/html"}}, "<p>head</p>", true},
      {204, {{"X-A", "1"}}, ""},
      {304, {{"ETag", "\"v1\""}}, "", false, false},
      {101, {}, ""},
      {302, {{"Location", "/login"}}, ""},
      {500, {}, "internal server error\n", false, false},
      {299, {}, "an unnamed status"},
      {999, {}, "x"},
      {200, {{"Content-Type", "text/plain"}}, std::string(70000, 'a')},
  };
  for (const auto& a : cases) {
    auto plain = ByPlainHead(a);
    ASSERT_TRUE(plain) << a.status;
    EXPECT_EQ(*plain, ByLibrary(a)) << a.status << " " << a.body.substr(0, 40);
  }
}

// Answers the one-pass head does not take are left to the library.
TEST(PlainHead, LeavesOutsideFormsToTheLibrary) {
  const struct {
    int status;
    Fields headers;
  } cases[] = {
      {99, {}},
      {1000, {}},
      {-1, {}},
      {200, {{"Connection", "keep-alive"}}},
      {200, {{"content-length", "3"}}},
      {200, {{"Transfer-Encoding", "chunked"}}},
      {200, {{"X-Big", std::string(70000, 'v')}}},
      {200, {{std::string(70000, 'n'), "v"}}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(PlainHead(c.status, c.headers, false, 0)) << c.status;
  }
}

}  // namespace
}  // namespace opsdesk::platform::web
