#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/writer.h"

namespace opsdesk::platform::json {
namespace {

struct Case {
  const char* name;
  Value value;
  std::string bytes;
};

TEST(JsonWriter, ExactBytes) {
  Value record = Value::object();
  record["code"] = 0;
  record["msg"] = "success";
  record["data"] = nullptr;
  Value nested = Value::object();
  nested["z"] = Value::array({1, "a", true});
  nested["a"] = Value::object();

  const std::vector<Case> cases = {
      {"envelope keeps insertion order", record, R"({"code":0,"msg":"success","data":null})"},
      {"null", Value(), "null"},
      {"empty text", Value(""), R"("")"},
      {"empty list", Value::array(), "[]"},
      {"empty object", Value::object(), "{}"},
      {"nested, no blanks", nested, R"({"z":[1,"a",true],"a":{}})"},
      {"html characters escaped", Value("<a href=\"x\">&</a>"),
       R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"control characters", Value(std::string("a\nb\rc\td\x01\x1f\b\f", 11)),
       R"("a\nb\rc\td\u0001\u001f\b\f")"},
      {"backslash and slash", Value("a\\b/c"), R"("a\\b/c")"},
      {"valid UTF-8 kept as is", Value("请求 é €"), "\"请求 é €\""},
      {"lone continuation byte replaced", Value(std::string("a\x80z")), "\"a\xEF\xBF\xBDz\""},
      {"truncated sequence replaced", Value(std::string("a\xE4\xBDz")),
       "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\""},
      {"overlong form replaced", Value(std::string("\xC0\xAF")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate replaced", Value(std::string("\xED\xA0\x80")),
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"invalid key replaced too", Value::object({{std::string("k\xFF"), 1}}),
       "{\"k\xEF\xBF\xBD\":1}"},
      {"negative integer", Value(-42), "-42"},
      {"int64 bounds",
       Value::array({std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max()}),
       "[-9223372036854775808,18446744073709551615]"},
      {"whole double has no fraction", Value(1.0), "1"},
      {"large whole double", Value(1e20), "100000000000000000000"},
      {"negative whole double", Value(-250.0), "-250"},
      {"fraction shortest", Value(0.1), "0.1"},
      {"two decimals", Value(12.34), "12.34"},
      {"very large uses exponent", Value(1e21), "1e+21"},
      {"very small uses exponent", Value(1e-7), "1e-7"},
      {"small in plain range", Value(0.000001), "0.000001"},
      {"negative zero", Value(-0.0), "0"},
      {"NaN has no JSON form", Value(std::numeric_limits<double>::quiet_NaN()), "null"},
      {"infinity has no JSON form", Value(std::numeric_limits<double>::infinity()), "null"},
      {"booleans", Value::array({true, false}), "[true,false]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(c.value), c.bytes) << c.name;
  }
}

TEST(JsonWriter, WriteToAppends) {
  std::string out = "x=";
  WriteTo(Value::array({1}), out);
  EXPECT_EQ(out, "x=[1]");
}

TEST(JsonWriter, SortedKeysOrdersMapsAtEveryDepth) {
  auto parsed = Parse(R"({"b":1,"a":{"y":[{"d":1,"c":2}],"x":2}})");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(Write(SortedKeys(parsed.value)), R"({"a":{"x":2,"y":[{"c":2,"d":1}]},"b":1})");
}

TEST(JsonWriter, ParseReportsBadInput) {
  const std::vector<std::string> bad = {"",     "{",   "{\"a\":}",
                                        "[1,]", "nul", std::string("\"\xFF\"")};
  for (const auto& text : bad) {
    auto r = Parse(text);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_FALSE(r.error.empty()) << text;
    EXPECT_TRUE(r.value.is_null()) << text;
  }
  auto good = Parse(R"({"z":1,"a":[1.5,"x",null]})");
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(Write(good.value), R"({"z":1,"a":[1.5,"x",null]})");  // text order kept
}

// The values as the library's own parser builds them: texts order kept, a key given twice keeps
// its first place and its last value, at every size of object (small ones are searched, large
// ones indexed).
TEST(JsonWriter, ParseBuildsWhatTheLibraryBuilds) {
  auto object = [](int keys, const std::string& extra) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i)
      text += "\"k" + std::to_string(keys - i) + "\":" + std::to_string(i) + ",";
    return text + extra + "}";
  };
  const std::vector<std::string> texts = {
      R"({"a":1,"b":2,"a":3})",
      R"([{"x":[1,{"y":null}],"x":{"z":true}},"s",-1,18446744073709551615,1.5e300,{}])",
      object(40, R"("k7":"again","n":{"k1":1,"k1":2})"),
      object(3, R"("k2":[],"k3":{})"),
      "  \"text\"  ",
      "7",
  };
  for (const auto& text : texts) {
    auto ours = Parse(text);
    ASSERT_TRUE(ours.ok) << text << ": " << ours.error;
    EXPECT_EQ(Write(ours.value), Write(Value::parse(text))) << text;
  }
  auto bad = Parse(R"({"a":1,"a":})");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.is_null());
  EXPECT_NE(bad.error.find("syntax error"), std::string::npos) << bad.error;
}

// An object's keys cost no more to parse than as many elements of an array: the time grows with
// the text, not with the square of its keys (50,000 keys took seconds when each key was looked
// up by a linear search). Both are measured here in one run, so a loaded machine slows both.
TEST(JsonWriter, ParseOfAnObjectIsLinearInItsKeys) {
  constexpr int kKeys = 50000;
  std::string object = "{", array = "[";
  for (int i = 0; i < kKeys; ++i) {
    const std::string sep = i ? "," : "";
    object += sep + "\"key" + std::to_string(i) + "\":" + std::to_string(i);
    array += sep + "\"key" + std::to_string(i) + "\"," + std::to_string(i);
  }
  object += "}";
  array += "]";
  auto seconds = [](const std::string& text) {
    auto start = std::chrono::steady_clock::now();
    auto r = Parse(text);
    EXPECT_TRUE(r.ok) << r.error;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double for_array = std::max(seconds(array), 1e-3);
  const double for_object = seconds(object);
  EXPECT_LT(for_object, 20 * for_array) << for_object << " s against " << for_array << " s";
}

// Arrays and objects opened `levels` deep around `inner`.
std::string Nested(size_t levels, const std::string& inner = "1") {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += inner;
  for (size_t i = levels; i > 0; --i) text += (i - 1) % 2 ? "}" : "]";
  return text;
}

TEST(JsonWriter, ParseRefusesTextsNestedBeyondTheLimit) {
  struct DepthCase {
    const char* name;
    std::string text;
    bool ok;
  };
  const std::vector<DepthCase> cases = {
      {"at the limit", Nested(kMaxDepth), true},
      {"one past the limit", Nested(kMaxDepth + 1), false},
      {"far past the limit, unclosed", std::string(100000, '['), false},
      {"brackets inside a text do not count", Nested(kMaxDepth, "\"[[[{{{\\\"[[\""), true},
      {"siblings do not add up", "[" + Nested(kMaxDepth - 1) + "," + Nested(kMaxDepth - 1) + "]",
       true},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.too_deep, !c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(r.value.is_null()) << c.name;
      EXPECT_EQ(r.error, "JSON nested deeper than 256 levels") << c.name;
    } else {
      // The deepest accepted value is written and copied back to the same text.
      Value copy = r.value;
      EXPECT_EQ(Write(copy), c.text) << c.name;
    }
  }
}

TEST(JsonWriter, RoundTripOfEscapes) {
  const std::string text = std::string("<>&\"\\\n\x01 ok", 11);
  auto back = Parse(Write(Value(text)));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.value.get<std::string>(), text);
  EXPECT_EQ(Quote("a<b"), R"("a\u003cb")");
}

// The writes into made room give the bytes of the string writes, within their bounds: every byte
// value at every place of an eight-byte word, and the integers' extremes.
TEST(JsonWriter, WritesIntoRoomMatchTheStringWrites) {
  std::vector<std::string> texts = {"", "plain", "请求 é € 😀", std::string("a\x80\xED\xA0\x80z"),
                                    std::string(40, '\x01')};
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {size_t{0}, size_t{3}, size_t{7}, size_t{8}, size_t{12}}) {
      std::string t(17, 'a');
      t[at] = static_cast<char>(c);
      texts.push_back(t);
    }
  }
  for (const auto& t : texts) {
    std::string want;
    WriteQuotedTail(t, want);
    std::string room(kMaxQuotedTail(t.size()), '\0');
    char* end = WriteQuotedTail(t, room.data());
    ASSERT_LE(end - room.data(), static_cast<ptrdiff_t>(room.size()));
    EXPECT_EQ(std::string(room.data(), end), want) << t;
  }
  for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{42}, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max()}) {
    std::string want;
    WriteInt(v, want);
    char room[kMaxInt];
    EXPECT_EQ(std::string(room, WriteInt(v, room)), want);
  }
}

// A chunk writer hands on every byte once, in order, in chunks of its size (a piece larger than
// the chunk in a chunk of its own), and stops taking once the receiver refused.
TEST(JsonWriter, AChunkWriterHandsOnEveryByteOnce) {
  std::string got;
  std::vector<size_t> chunks;
  ChunkWriter w(
      [&](std::string_view bytes) {
        got.append(bytes);
        chunks.push_back(bytes.size());
        return true;
      },
      16);
  std::string want;
  for (size_t n = 0; n < 40; ++n) {
    const std::string piece(n, static_cast<char>('a' + n % 26));
    if (n % 2 == 0) {
      w.Append(piece);
    } else {  // through made room, asked for more than is written
      char* p = w.Room(n + 5);
      w.Advance(std::copy(piece.begin(), piece.end(), p));
    }
    want += piece;
  }
  EXPECT_TRUE(w.Flush());
  EXPECT_EQ(got, want);
  for (size_t c : chunks) EXPECT_LE(c, 44u);
  EXPECT_GT(chunks.size(), 20u);

  size_t calls = 0;
  ChunkWriter refused(
      [&](std::string_view) {
        ++calls;
        return false;
      },
      16);
  refused.Append(std::string(20, 'x'));
  refused.Append(std::string(20, 'y'));
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(refused.Flush());
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace opsdesk::platform::json
