// Request parsing: paths, query strings, forms, multipart, JSON bodies, and their bad forms.
#include "platform/web/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/web/internal.h"

namespace opsdesk::platform::web {
namespace {

Result<std::unique_ptr<Request>> Parse(std::string method, std::string target,
                                       HeaderList headers = {}, std::string body = "") {
  return Request::Parse(
      RawRequest{std::move(method), std::move(target), std::move(headers), std::move(body), ""});
}

std::unique_ptr<Request> Must(std::string method, std::string target, HeaderList headers = {},
                              std::string body = "") {
  auto r = Parse(std::move(method), std::move(target), std::move(headers), std::move(body));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).value() : nullptr;
}

TEST(NormalisePath, Table) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"/", "/"},
      {"/a/b", "/a/b"},
      {"/a//b/", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/../../etc/passwd", "/etc/passwd"},  // never above the root
      {"/%2e%2e/%2E%2E/x", "/x"},
      {"/a/..%2f..%2fsecret", "/secret"},
      {"/system/%75ser/list", "/system/user/list"},  // router and token check see one path
      {"/a%20b", "/a b"},
      {"/a+b", "/a+b"},
      {"/a%00b", nullptr},
      {"/a%zz", nullptr},
      {"/a%4", nullptr},
      {"a/b", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = NormalisePath(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.in;
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    }
  }
}

TEST(Request, TargetForms) {
  auto r = Must("GET", "http://example.test/x/y?a=1#frag");
  EXPECT_EQ(r->Path(), "/x/y");
  EXPECT_EQ(r->RawQuery(), "a=1");
  EXPECT_FALSE(Parse("GET", "*").ok());
  EXPECT_FALSE(Parse("GET", "/a?b=%").ok());
}

TEST(Request, QueryValuesNestAndRepeat) {
  auto r = Must("GET", "/q?a=1&a=2&ids[0]=5&ids[1]=6&l[]=x&l[]=y&m[k][j]=v&s=a+b%21&empty=&flag");
  const Values& q = r->Query();
  EXPECT_EQ(q.at("a"), "2");  // a repeated plain key keeps its last value
  EXPECT_EQ(json::Write(q.at("ids")), R"({"0":"5","1":"6"})");
  EXPECT_EQ(json::Write(q.at("l")), R"(["x","y"])");
  EXPECT_EQ(json::Write(q.at("m")), R"({"k":{"j":"v"}})");
  EXPECT_EQ(q.at("s"), "a b!");
  EXPECT_EQ(q.at("empty"), "");
  EXPECT_EQ(q.at("flag"), "");
  EXPECT_FALSE(r->HasForm());  // a query string alone is no form
}

// Each field in its turn replaces what the same key held in the other form; objects keep the
// order their keys were first set in.
TEST(Request, BracketedKeysReplaceInTurn) {
  struct Case {
    const char* query;
    const char* values;  // the value map as JSON
  } cases[] = {
      {"a=1&a[x]=2", R"({"a":{"x":"2"}})"},
      {"a[x]=2&a=1", R"({"a":"1"})"},
      {"a[x]=1&a[]=2", R"({"a":["2"]})"},
      {"a[]=1&a[x]=2&a[y]=3&a[x]=4", R"({"a":{"x":"4","y":"3"}})"},
      {"a[x][]=1&a[x][]=2&a[x][y]=3", R"({"a":{"x":{"y":"3"}}})"},
      {"a[][x]=1&a[][x]=2", R"({"a":[{"x":"1"},{"x":"2"}]})"},
      {"a[z]=1&a[b]=2&b=3&a[z]=4", R"({"a":{"z":"4","b":"2"},"b":"3"})"},
  };
  for (const auto& c : cases) {
    auto r = Must("GET", std::string("/q?") + c.query);
    EXPECT_EQ(json::Write(json::ObjectOf(r->Query())), c.values) << c.query;
  }
}

// An object of many bracketed keys costs no more than as many plain keys: the time grows with the
// fields, not with their square (50,000 keys of one object took seconds when each was looked up
// by a linear search). Both are measured in one run.
TEST(Request, BracketedKeysNestInLinearTime) {
  Fields plain, nested;
  for (int i = 0; i < 50000; ++i) {
    plain.emplace_back("k" + std::to_string(i), "1");
    nested.emplace_back("a[k" + std::to_string(i) + "]", "1");
  }
  auto seconds = [](const Fields& fields, size_t keys) {
    auto start = std::chrono::steady_clock::now();
    Values values = NestFields(fields);
    EXPECT_EQ(values.size(), keys);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double for_plain = std::max(seconds(plain, 50000), 1e-3);
  const double for_nested = seconds(nested, 1);
  EXPECT_LT(for_nested, 20 * for_plain) << for_nested << " s against " << for_plain << " s";
}

TEST(Request, DeepNestingKeptWhole) {
  std::string key = "a";
  for (int i = 0; i < 100000; ++i) key += "[]";
  auto r = Must("GET", "/q?" + key + "=1");
  EXPECT_EQ(r->Query().size(), 1u);
  EXPECT_TRUE(r->Query().begin()->second.is_string());
}

TEST(Request, HeadersIgnoreCase) {
  auto r = Must("GET", "/", {{"X-Thing", "1"}, {"x-thing", "2"}});
  EXPECT_EQ(r->Header("x-THING"), "1");
  EXPECT_EQ(r->HeaderValues("X-Thing").size(), 2u);
  EXPECT_FALSE(r->HasHeader("Other"));
}

const HeaderList kUrlEncoded = {{"Content-Type", "application/x-www-form-urlencoded"}};

TEST(Request, UrlEncodedPostPutsBodyFirst) {
  auto r = Must("POST", "/f?id=fromquery&q=1", kUrlEncoded, "id=frombody&id=second&n=%E4%B8%AD");
  ASSERT_TRUE(r->HasForm());
  EXPECT_EQ(r->FormValue("id"), "frombody");
  EXPECT_EQ(r->FormValues("id"), (std::vector<std::string>{"frombody", "second", "fromquery"}));
  EXPECT_EQ(r->FormValue("q"), "1");
  EXPECT_EQ(r->FormValue("n"), "中");
  EXPECT_EQ(r->FormValue("absent"), "");
  EXPECT_EQ(r->BodyValues().at("id"), "second");
}

TEST(Request, MultipartPutsQueryFirstAndKeepsFiles) {
  std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"id\"\r\n\r\n"
      "frombody\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"up\"; filename=\"a;b.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "line1\r\nline2\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"ids[0]\"\r\n\r\n"
      "7\r\n"
      "--XyZ--\r\n";
  auto r = Must("POST", "/m?id=fromquery",
                {{"Content-Type", "multipart/form-data; boundary=\"XyZ\""}}, body);
  ASSERT_TRUE(r->HasForm());
  EXPECT_EQ(r->FormValue("id"), "fromquery");
  EXPECT_EQ(r->FormValues("id").size(), 2u);
  ASSERT_NE(r->File("up"), nullptr);
  EXPECT_EQ(r->File("up")->filename, "a;b.txt");
  EXPECT_EQ(r->File("up")->data, "line1\r\nline2");
  EXPECT_EQ(r->File("up")->content_type, "text/plain");
  EXPECT_EQ(json::Write(r->BodyValues().at("ids")), R"({"0":"7"})");
}

TEST(Request, JsonBody) {
  auto r = Must("POST", "/j?a=q", {{"Content-Type", "application/json; charset=utf-8"}},
                R"({"a":1,"b":{"c":[1,2]},"s":"x"})");
  EXPECT_TRUE(r->IsJson());
  EXPECT_FALSE(r->HasForm());
  EXPECT_EQ(r->Get("a"), 1);  // the body wins over the query
  EXPECT_EQ(json::Write(r->Get("b")), R"({"c":[1,2]})");
  // An array body has no named values but is kept.
  auto arr = Must("POST", "/j", {{"Content-Type", "application/json"}}, "[1,2]");
  EXPECT_TRUE(arr->BodyValues().empty());
  EXPECT_EQ(arr->Json().size(), 2u);
  // Without a Content-Type a JSON object body is still read.
  auto bare = Must("POST", "/j", {}, R"( {"k":"v"})");
  EXPECT_EQ(bare->Get("k"), "v");
}

TEST(Request, GetBodyValuesCountAsQuery) {
  auto r =
      Must("GET", "/g?page=2", {{"Content-Type", "application/json"}}, R"({"page":9,"rows":10})");
  EXPECT_EQ(r->Query().at("page"), "2");
  EXPECT_EQ(r->Query().at("rows"), 10);
}

TEST(Request, BadBodiesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    HeaderList headers;
    std::string body;
  };
  std::string deep(5000, '[');
  std::vector<Case> cases = {
      {"malformed json", {{"Content-Type", "application/json"}}, "{\"a\":"},
      {"json too deep", {{"Content-Type", "application/json"}}, deep},
      {"bad percent in form", kUrlEncoded, "a=%G1"},
      {"multipart without boundary", {{"Content-Type", "multipart/form-data"}}, "--x\r\n"},
      {"multipart without end",
       {{"Content-Type", "multipart/form-data; boundary=b"}},
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue"},
      {"multipart part without name",
       {{"Content-Type", "multipart/form-data; boundary=b"}},
       "--b\r\nContent-Disposition: form-data\r\n\r\nv\r\n--b--"},
      {"multipart garbage",
       {{"Content-Type", "multipart/form-data; boundary=b"}},
       "no delimiter here"},
  };
  for (const auto& c : cases) {
    auto r = Parse("POST", "/x", c.headers, c.body);
    EXPECT_FALSE(r.ok()) << c.name;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty()) << c.name;
    }
  }
  // A body that is not declared JSON and does not parse is opaque, not an error.
  auto opaque = Parse("POST", "/x", {}, "{not json");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE((*opaque)->BodyValues().empty());
}

TEST(Request, SetValuesWinOverEverything) {
  auto r = Must("POST", "/s?k=q", {{"Content-Type", "application/json"}}, R"({"k":"b"})");
  EXPECT_EQ(r->Get("k"), "b");
  r->SetValue("k", "mw");
  EXPECT_EQ(r->Get("k"), "mw");
  EXPECT_EQ(r->MergedValues().at("k"), "mw");
  EXPECT_TRUE(r->Get("absent").is_null());
  EXPECT_FALSE(r->Has("absent"));
}

// What the server reads of a head before the body: a header, and a query value as Query() holds
// it (the last of a repeated key, decoded).
TEST(RequestHead, HeaderAndQueryValue) {
  RequestHead head{"/p?a=1&token=x%2By&b&token=z+w#frag", {{"authorization", "Bearer t"}}};
  EXPECT_EQ(head.Header("Authorization"), "Bearer t");
  EXPECT_EQ(head.Header("Host"), "");
  EXPECT_EQ(head.QueryValue("token"), "z w");
  EXPECT_EQ(head.QueryValue("a"), "1");
  EXPECT_EQ(head.QueryValue("b"), "");
  EXPECT_EQ(head.QueryValue("frag"), "");
  const RequestHead bare{"/p", {}}, bad{"/p?token=%zz", {}};
  EXPECT_EQ(bare.QueryValue("token"), "");
  EXPECT_EQ(bad.QueryValue("token"), "");
}

// What parsing a body holds is known before the parse, as a bound: each byte in two copies (three
// for a GET, whose body values join the query) and a node for each field or value, at most as
// many as the field limit lets through. A parsed form or JSON body then gives up its bytes.
TEST(Request, BodyParseCostBoundsWhatParsingHolds) {
  auto cost = [](std::string method, std::string type, std::string body, size_t limit = 10000) {
    RawRequest raw{
        std::move(method), "/c", {{"Content-Type", std::move(type)}}, std::move(body), ""};
    raw.field_limit = limit;
    auto r = Request::ParseHead(std::move(raw));
    EXPECT_TRUE(r.ok());
    return (*r)->BodyParseCost();
  };
  const std::string form = "a=1&b=2&c=3";
  EXPECT_EQ(cost("POST", "application/x-www-form-urlencoded", form), 2 * form.size() + 3 * 256);
  EXPECT_EQ(cost("GET", "application/x-www-form-urlencoded", form), 3 * form.size() + 3 * 256);
  EXPECT_EQ(cost("POST", "application/x-www-form-urlencoded", form, 1), 2 * form.size() + 2 * 256);
  const std::string json = R"({"a":[1,2],"b":{"c":"x,y"}})";
  EXPECT_EQ(cost("POST", "application/json", json), 2 * json.size() + 7 * 256);
  const std::string parts =
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n";
  EXPECT_EQ(cost("POST", "multipart/form-data; boundary=B", parts), 2 * parts.size() + 2 * 256);
  EXPECT_EQ(cost("POST", "text/plain", "abc"), 0u);
  EXPECT_EQ(cost("POST", "application/json", ""), 0u);

  auto parsed = Must("POST", "/c", {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
  EXPECT_TRUE(parsed->Body().empty());
  EXPECT_EQ(parsed->FormValue("b"), "2");
  auto object = Must("POST", "/c", {{"Content-Type", "application/json"}}, json);
  EXPECT_TRUE(object->Body().empty());
  EXPECT_EQ(json::Write(object->Get("b")), R"({"c":"x,y"})");
  auto plain = Must("POST", "/c", {{"Content-Type", "text/plain"}}, "abc");
  EXPECT_EQ(plain->Body(), "abc");
}

TEST(HttpParts, RangeTable) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeOutcome outcome;
    uint64_t first, length;
  } cases[] = {
      {"bytes=0-3", 10, RangeOutcome::Single, 0, 4},
      {"bytes=5-", 10, RangeOutcome::Single, 5, 5},
      {"bytes=-3", 10, RangeOutcome::Single, 7, 3},
      {"bytes=-30", 10, RangeOutcome::Single, 0, 10},
      {"bytes=8-100", 10, RangeOutcome::Single, 8, 2},
      {"bytes=10-", 10, RangeOutcome::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeOutcome::Unsatisfiable, 0, 0},
      {"bytes=0-1,4-5", 10, RangeOutcome::None, 0, 0},
      {"bytes=5-2", 10, RangeOutcome::None, 0, 0},
      {"items=0-1", 10, RangeOutcome::None, 0, 0},
      {"bytes=x-1", 10, RangeOutcome::None, 0, 0},
      {"bytes=99999999999999999999-", 10, RangeOutcome::None, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    EXPECT_EQ(ParseRange(c.header, c.size, r), c.outcome) << c.header;
    if (c.outcome == RangeOutcome::Single) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.length, c.length) << c.header;
    }
  }
}

TEST(HttpParts, HttpDates) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), std::optional<std::time_t>(784111777));
  EXPECT_FALSE(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT").has_value());
  EXPECT_FALSE(ParseHttpDate("Sun, 06 Foo 1994 08:49:37 GMT").has_value());
  EXPECT_FALSE(ParseHttpDate("").has_value());
}

TEST(HttpParts, MimeTypes) {
  EXPECT_EQ(MimeType("/a/b/index.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(MimeType("x.png"), "image/png");
  EXPECT_EQ(MimeType("favicon.ico"), "image/x-icon");
  EXPECT_EQ(MimeType("noext"), "application/octet-stream");
  EXPECT_EQ(MimeType("dir.d/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace opsdesk::platform::web
