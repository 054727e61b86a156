/*
 * Converts a Value's variant between its forms and looks up a Row's cells by column name.
 * Alternative 1 is an integer, 2 a double and 3 text; any other alternative gives the empty, zero
 * or empty-text result.
 */
#include "platform/mysql/value.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace opsdesk::platform::mysql {

bool Value::IsEmpty() const {
  switch (v_.index()) {
    case 1:
      return std::get<1>(v_) == 0;
    case 2:
      return std::get<2>(v_) == 0.0;
    case 3:
      return std::get<3>(v_).empty();
    default:
      return true;
  }
}

int64_t Value::NonIntAsInt() const {
  switch (v_.index()) {
    case 2: {
      double d = std::trunc(std::get<2>(v_));
      // Truncation goes toward zero, so -3.7 becomes -3. NaN fails both comparisons, and
      // magnitudes from 9.2e18 up fall outside the range, so both give 0 instead of an overflowing
      // cast.
      if (!(d > -9.2e18 && d < 9.2e18)) return 0;
      return static_cast<int64_t>(d);
    }
    case 3: {
      const std::string& s = std::get<3>(v_);
      int64_t out = 0;
      // Whole-integer text is read first. Other text must read whole as a double: "12.9" gives 12,
      // while "12abc" and "" give 0.
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      if (ec == std::errc() && p == s.data() + s.size()) return out;
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      if (end == s.c_str() || *end != '\0' || !(d > -9.2e18 && d < 9.2e18)) return 0;
      return static_cast<int64_t>(std::trunc(d));
    }
    default:
      return 0;
  }
}

double Value::AsDouble() const {
  switch (v_.index()) {
    case 1:
      return static_cast<double>(std::get<1>(v_));
    case 2:
      return std::get<2>(v_);
    case 3:
      // No end check is made here, so "12abc" gives 12 and "abc" gives 0.
      return std::strtod(std::get<3>(v_).c_str(), nullptr);
    default:
      return 0;
  }
}

std::string Value::AsString() && {
  if (IsText()) return std::move(std::get<3>(v_));
  return AsString();
}

std::string Value::AsString() const& {
  switch (v_.index()) {
    case 1:
      return std::to_string(std::get<1>(v_));
    case 2: {
      char buf[64];
      // to_chars writes the shortest text that reads back as the same double, so 0.1 becomes
      // "0.1".
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, std::get<2>(v_));
      return ec == std::errc() ? std::string(buf, p) : std::string();
    }
    case 3:
      return std::get<3>(v_);
    default:
      return "";
  }
}

// An exact match wins over an ASCII case-insensitive one, and the first hit in column order is
// returned. Names beyond the number of cells are never matched.
int Row::IndexOf(std::string_view name) const {
  const auto& names = *names_;
  for (size_t i = 0; i < names.size() && i < cells_.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  for (size_t i = 0; i < names.size() && i < cells_.size(); ++i) {
    if (names[i].size() == name.size() &&
        strncasecmp(names[i].data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const Value* Row::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &cells_[static_cast<size_t>(i)];
}

int64_t Row::Int(std::string_view name) const {
  const Value* v = Find(name);
  // A missing column gives 0, the same result as a stored zero.
  return v ? v->AsInt() : 0;
}

std::string Row::Text(std::string_view name) const {
  const Value* v = Find(name);
  return v ? v->AsString() : std::string();
}

}  // namespace opsdesk::platform::mysql
