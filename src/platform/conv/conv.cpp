/*
 * Implements the lenient conversions declared in conv.h. ReadInt removes one sign, then tries
 * hexadecimal, octal and decimal digits through Magnitude, and finally a decimal fraction. Signed
 * turns the saturated magnitude into a bounded int64_t. The json::Value overloads switch on the
 * value's type and send texts back through the text rule, and the 32-bit forms clamp the 64-bit
 * result.
 */
#include "platform/conv/conv.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace opsdesk::platform::conv {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is at least any base used here, so Magnitude's `d >= base` test rejects every non-digit.
  return 99;
}

// Reads all of `digits` in `base`; nullopt when empty or any character is not a digit of the base.
// The magnitude saturates just above INT64_MAX, enough to tell every overflow apart.
std::optional<uint64_t> Magnitude(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  constexpr uint64_t kCap = static_cast<uint64_t>(kMax) + 1;
  uint64_t v = 0;
  for (char c : digits) {
    const int d = DigitValue(c);
    if (d >= base) return std::nullopt;
    // v*base+d <= kCap exactly when v <= (kCap-d)/base, so the product never wraps; once v reaches
    // kCap the test stays false and v stays at kCap.
    if (v <= (kCap - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    } else {
      v = kCap;
    }
  }
  return v;
}

int64_t Signed(uint64_t magnitude, bool negative) {
  constexpr uint64_t kCap = static_cast<uint64_t>(kMax) + 1;
  // kCap is 2^63, so "-9223372036854775808" maps exactly to kMin; every smaller magnitude negates
  // without overflow.
  if (negative) return magnitude >= kCap ? kMin : -static_cast<int64_t>(magnitude);
  return magnitude >= kCap ? kMax : static_cast<int64_t>(magnitude);
}

bool AllDecimal(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t Truncate(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // 2^63 is exactly representable as a double, so every truncated value below it and at or above
  // -2^63 fits the cast.
  if (d >= 9223372036854775808.0) return kMax;
  if (d < -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(d);
}

}  // namespace

std::optional<int64_t> ReadInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // When the hexadecimal digits fail ("0xg"), the text falls through to the later rules, which
  // reject it because of the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (auto m = Magnitude(s.substr(2), 16)) return Signed(*m, negative);
  }
  // "09" fails as octal because 9 >= 8 and then reads as decimal 9.
  if (s.size() > 1 && s[0] == '0') {
    if (auto m = Magnitude(s.substr(1), 8)) return Signed(*m, negative);
  }
  if (auto m = Magnitude(s, 10)) return Signed(*m, negative);
  // A decimal fraction: digits, one point, digits, with at least one digit on either side.
  const size_t dot = s.find('.');
  // The size test rejects "." alone, whose two empty sides would otherwise both pass AllDecimal.
  if (dot == std::string_view::npos || s.size() < 2) return std::nullopt;
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = s.substr(dot + 1);
  if (!AllDecimal(whole) || !AllDecimal(fraction)) return std::nullopt;
  // The sign is dropped here, so "-.5" also gives 0.
  if (whole.empty()) return 0;  // ".5" cut toward zero
  // `whole` is non-empty and all decimal, so Magnitude cannot fail; "010.5" reads as decimal 10,
  // not octal.
  return Signed(*Magnitude(whole, 10), negative);
}

int64_t ToInt(std::string_view s) { return ReadInt(s).value_or(0); }

int32_t ToInt32(std::string_view text) { return Clamp32(ToInt(text)); }

int64_t ToInt(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::number_integer:
      return value.get<int64_t>();
    case json::Value::value_t::number_unsigned: {
      const auto u = value.get<uint64_t>();
      // 2^64-1 read as unsigned gives kMax.
      return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
    }
    case json::Value::value_t::number_float:
      return Truncate(value.get<double>());
    case json::Value::value_t::string:
      return ToInt(value.get_ref<const std::string&>());
    case json::Value::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    default:
      return 0;
  }
}

int32_t ToInt32(const json::Value& value) { return Clamp32(ToInt(value)); }

std::string ToText(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::string:
      return value.get<std::string>();
    case json::Value::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case json::Value::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case json::Value::value_t::number_float:
      return json::FormatDouble(value.get<double>());
    case json::Value::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::Value::value_t::object:
    case json::Value::value_t::array:
    case json::Value::value_t::binary:
      return json::Write(value);
    default:
      return "";
  }
}

std::optional<json::Value> ToMap(const json::Value& value) {
  if (value.is_object()) return value;
  if (!value.is_string()) return std::nullopt;
  auto parsed = json::Parse(value.get_ref<const std::string&>());
  if (!parsed.ok || !parsed.value.is_object()) return std::nullopt;
  return std::move(parsed.value);
}

double ToDouble(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // std::from_chars accepts only '-', so one '+' is removed here and a second one ("++1") gives 0.
  if (s.empty() || s.front() == '+') return 0;
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // Trailing text ("1.5x"), out-of-range values and parsed "inf" or "nan" all give 0.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return 0;
  return d;
}

// The result always has one more piece than the text has separators.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string NormaliseKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '_') continue;
    // The cast to unsigned char keeps bytes from 0x80 up valid arguments for std::tolower.
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace opsdesk::platform::conv
