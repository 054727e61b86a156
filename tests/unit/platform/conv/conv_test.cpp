#include "platform/conv/conv.h"

#include <gtest/gtest.h>

#include <limits>

namespace opsdesk::platform::conv {
namespace {

// The bounds that overflowing input clamps to: "9223372036854775808" is one past kMax and still
// gives kMax, never a wrapped negative number.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A leading zero picks octal only when every digit is octal: "019" holds a 9, so it reads as
// decimal 19. A fraction also forces decimal, so "010.5" gives 10, cut toward zero. Any stray
// character, blank, doubled sign or exponent makes the whole text 0.
TEST(Conv, LenientIntegerFromText) {
  struct Case {
    std::string text;
    int64_t want;
  };
  const std::vector<Case> cases = {
      // decimal and signs
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"-0", 0},
      // hexadecimal
      {"0x1f", 31},
      {"0X1F", 31},
      {"-0x10", -16},
      {"+0xff", 255},
      {"0x", 0},
      {"0xg", 0},
      // a leading zero means octal; digits that are not octal fall back to decimal
      {"010", 8},
      {"-010", -8},
      {"0777", 511},
      {"00", 0},
      {"08", 8},
      {"019", 19},
      // decimal fractions cut toward zero
      {"3.9", 3},
      {"-3.9", -3},
      {"0.5", 0},
      {"5.", 5},
      {".5", 0},
      {"010.5", 10},
      {"-0.9", 0},
      // garbage
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"abc", 0},
      {"12abc", 0},
      {" 12", 0},
      {"12 ", 0},
      {"1.2.3", 0},
      {"--1", 0},
      {"+-1", 0},
      {"1e3", 0},
      {"0x1.5", 0},
      {".", 0},
      {"NaN", 0},
      // overflow saturates
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"99999999999999999999999", kMax},
      {"0xffffffffffffffffff", kMax},
      {"-0x8000000000000000", kMin},
      {"07777777777777777777777", kMax},
      {"123456789012345678901234.5", kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToInt(c.text), c.want) << '"' << c.text << '"';
  }
}

// ToInt32 clamps to the int32 range for text and values alike: 3000000000 exceeds 2147483647 and
// gives the int32 maximum.
TEST(Conv, Int32Saturates) {
  EXPECT_EQ(ToInt32("2147483647"), 2147483647);
  EXPECT_EQ(ToInt32("2147483648"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ToInt32("-2147483649"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ToInt32("010"), 8);
  EXPECT_EQ(ToInt32(json::Value(3000000000LL)), std::numeric_limits<int32_t>::max());
}

// Doubles cut toward zero (-2.7 gives -2), and values above kMax, including 1e300, clamp to it.
// NaN, null, objects and arrays give 0, and text follows the text rules.
TEST(Conv, IntegerFromValues) {
  struct Case {
    const char* name;
    json::Value value;
    int64_t want;
  };
  const std::vector<Case> cases = {
      {"integer", json::Value(-7), -7},
      {"unsigned above int64", json::Value(std::numeric_limits<uint64_t>::max()), kMax},
      {"double cut toward zero", json::Value(-2.7), -2},
      {"huge double saturates", json::Value(1e300), kMax},
      {"NaN", json::Value(std::numeric_limits<double>::quiet_NaN()), 0},
      {"text lenient", json::Value("0x10"), 16},
      {"true", json::Value(true), 1},
      {"false", json::Value(false), 0},
      {"null", json::Value(), 0},
      {"object", json::Value::object({{"a", 1}}), 0},
      {"array", json::Value::array({1}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ToInt(c.value), c.want) << c.name;
}

TEST(Conv, TextFromValues) {
  json::Value map = json::Value::object();
  map["b"] = "<x>";
  map["a"] = 1;
  struct Case {
    const char* name;
    json::Value value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"text unchanged", json::Value("a b"), "a b"},
      {"integer", json::Value(-12), "-12"},
      {"unsigned", json::Value(18446744073709551615ULL), "18446744073709551615"},
      {"whole double", json::Value(3.0), "3"},
      {"double", json::Value(2.5), "2.5"},
      {"true", json::Value(true), "true"},
      {"false", json::Value(false), "false"},
      {"null", json::Value(), ""},
      {"map as JSON", map, R"({"b":"\u003cx\u003e","a":1})"},
      {"list as JSON", json::Value::array({1, "x"}), R"([1,"x"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToText(c.value), c.want) << c.name;
}

// ToMap parses text as JSON and keeps it only if it is an object; an object value comes back
// equal, and anything else gives nothing.
TEST(Conv, MapFromValues) {
  auto m = ToMap(json::Value(R"({"a":1,"b":"x"})"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)["a"], 1);
  EXPECT_EQ((*m)["b"], "x");
  json::Value obj = json::Value::object({{"k", true}});
  ASSERT_TRUE(ToMap(obj).has_value());
  EXPECT_EQ(*ToMap(obj), obj);
  EXPECT_FALSE(ToMap(json::Value("")).has_value());
  EXPECT_FALSE(ToMap(json::Value("[1,2]")).has_value());
  EXPECT_FALSE(ToMap(json::Value("{bad")).has_value());
  EXPECT_FALSE(ToMap(json::Value(5)).has_value());
  EXPECT_FALSE(ToMap(json::Value()).has_value());
}

// n separators always give n+1 pieces, so even empty input yields one empty piece.
TEST(Conv, SplitKeepsEmptyPieces) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(Split("", '#'), Pieces{""});
  EXPECT_EQ(Split("7", '#'), Pieces{"7"});
  EXPECT_EQ(Split("1#2#", '#'), (Pieces{"1", "2", ""}));
  EXPECT_EQ(Split("#1##2", '#'), (Pieces{"", "1", "", "2"}));
}

TEST(Conv, DoubleFromText) {
  EXPECT_DOUBLE_EQ(ToDouble("12.50"), 12.5);
  EXPECT_DOUBLE_EQ(ToDouble("-0.25"), -0.25);
  EXPECT_DOUBLE_EQ(ToDouble("+3"), 3);
  EXPECT_DOUBLE_EQ(ToDouble("1e2"), 100);
  EXPECT_DOUBLE_EQ(ToDouble(""), 0);
  EXPECT_DOUBLE_EQ(ToDouble("abc"), 0);
  EXPECT_DOUBLE_EQ(ToDouble("1.5x"), 0);
  EXPECT_DOUBLE_EQ(ToDouble("inf"), 0);
  EXPECT_DOUBLE_EQ(ToDouble("1e999"), 0);
}

}  // namespace
}  // namespace opsdesk::platform::conv
