/*
 * Checks the JSON envelope built by Succ, Fail and Error, with codes 0, -1 and -99, and the
 * accessors that read its data as a map, as text holding an object, or as a number. It also
 * round-trips a session user through JSON and shows that a bad member is reported while the good
 * ones are still read.
 */
#include "library/resp/resp.h"

#include <gtest/gtest.h>

#include "library/bean/session_user.h"

namespace opsdesk::library {
namespace {

using resp::Value;

TEST(Envelope, ConstructorsWriteTheWireForm) {
  struct Case {
    const char* name;
    resp::Resp envelope;
    const char* wire;
  };
  const Case cases[] = {
      {"succ of null", resp::Succ(Value()), R"({"code":0,"msg":"success","data":null})"},
      {"fail", resp::Fail("用户名或密码为空"), R"({"code":-1,"msg":"用户名或密码为空","data":""})"},
      {"error", resp::Error("boom"), R"({"code":-99,"msg":"boom","data":""})"},
      {"escapes", resp::Fail("a<b>&c"), R"({"code":-1,"msg":"a\u003cb\u003e\u0026c","data":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.envelope.Json(), c.wire) << c.name;
}

// GetInt reads texts by the lenient rule: "0x1f" is hex, giving 31, and "010" is octal, giving 8.
// GetString gives a number's digits.
TEST(Envelope, AccessorsConvertData) {
  Value map = Value::object();
  map["n"] = "0x1f";
  map["t"] = 7;
  resp::Resp with_map = resp::Succ(map);
  EXPECT_TRUE(with_map.Success());
  EXPECT_EQ(with_map.GetInt("n"), 31);
  EXPECT_EQ(with_map.GetString("t"), "7");
  EXPECT_TRUE(with_map.Get("absent").is_null());
  EXPECT_EQ(with_map.DataString(), R"({"n":"0x1f","t":7})");

  resp::Resp with_text = resp::Fail("x");
  EXPECT_FALSE(with_text.Success());
  EXPECT_EQ(with_text.Get("k"), Value(""));  // data "" is no map
  EXPECT_EQ(resp::Succ(Value("010")).DataInt(), 8);
  // Data that is a text holding a JSON object is parsed before Get looks up the key.
  EXPECT_EQ(resp::Succ(Value(R"({"a":"b"})")).GetString("a"), "b");  // a text holding an object
}

TEST(SessionUser, RoundTripsAndReportsBadMembers) {
  bean::SessionUser u{5, "u-1", "admin", "Ad Min"};
  auto v = bean::ToJson(u);
  EXPECT_EQ(platform::json::Write(v),
            R"({"id":5,"uuid":"u-1","username":"admin","real_name":"Ad Min"})");
  auto back = bean::FromJson(v);
  EXPECT_TRUE(back.error.empty());
  EXPECT_EQ(back.user.Id, 5);
  EXPECT_EQ(back.user.RealName, "Ad Min");

  Value bad = Value::object();
  bad["id"] = "seven";
  bad["username"] = "x";
  // FromJson goes on past a bad member: id "seven" leaves Id at 0 and sets error, while username
  // is still read.
  auto partial = bean::FromJson(bad);
  EXPECT_FALSE(partial.error.empty());
  EXPECT_EQ(partial.user.Id, 0);
  EXPECT_EQ(partial.user.Username, "x");
}

}  // namespace
}  // namespace opsdesk::library
