/*
 * Provides the value helpers used when player documents are filtered and counted in the process.
 * DistinctValues counts the distinct values of a field across documents and keeps one set per
 * value kind, so values of different kinds never merge. IdList keeps a list of integer ids in two
 * forms: as given, for a query array, and as a hash set, for matching values read from documents.
 * AsInt64 and ToIds turn loosely typed values into ids.
 */
#include "library/mongo/gamedao/player_sets.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/conv/conv.h"

namespace opsdesk::library::mongo::gamedao {

namespace {

// A double as a whole number when it is one within the 64-bit range.
std::optional<int64_t> WholeDouble(double d) {
  // NaN, infinities and fractions such as 3.5 are rejected, so only an exact whole number can
  // match an id.
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // The bounds are -2^63 and 2^63, and 2^63 itself is excluded, so the cast below stays within
  // int64.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace

// ---------------------------------------------------------------- DistinctValues

void DistinctValues::Add(const Value* v) {
  if (v == nullptr) {
    // An absent field counts as one distinct value, apart from an explicit null.
    missing_ = true;
    return;
  }
  switch (v->kind()) {
    case Value::Kind::Null:
      null_ = true;
      return;
    case Value::Kind::Int32:
      // Int32 and Int64 values go into separate sets, so a 5 stored as Int32 and a 5 stored as
      // Int64 count as two values.
      int32_.insert(*v->GetInt32());
      return;
    case Value::Kind::Int64:
      int64_.insert(*v->GetInt64());
      return;
    case Value::Kind::Double: {
      double d = *v->GetDouble();
      if (d == 0) d = 0;                                                // -0 and 0 are equal
      if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();  // one NaN
      uint64_t bits = 0;
      // Doubles are compared by bit pattern after the normalisation above, so every NaN counts
      // once, and 0.0 and -0.0 count once together.
      std::memcpy(&bits, &d, sizeof bits);
      double_bits_.insert(bits);
      return;
    }
    case Value::Kind::String:
      strings_.insert(*v->GetString());
      return;
    default:
      // Other kinds are keyed by kind name plus JSON text, so equal JSON text of different kinds
      // stays distinct.
      others_.insert(std::string(Value::KindName(v->kind())) + ":" + v->ToJson().dump());
      return;
  }
}

int64_t DistinctValues::size() const {
  // Missing and null each add at most one to the sum of the per-kind sets.
  return static_cast<int64_t>(int32_.size() + int64_.size() + double_bits_.size() +
                              strings_.size() + others_.size()) +
         (missing_ ? 1 : 0) + (null_ ? 1 : 0);
}

// ---------------------------------------------------------------- IdList

IdList::IdList(std::vector<int64_t> ids) : ids_(std::move(ids)) {
  // ids_ keeps the caller's order and any duplicates for ToArray, while lookup_ only answers
  // whether an id is present.
  lookup_.reserve(ids_.size());
  lookup_.insert(ids_.begin(), ids_.end());
}

Array IdList::ToArray() const {
  Array a;
  a.reserve(ids_.size());
  for (int64_t id : ids_) a.push_back(Value::Int(id));
  return a;
}

bool IdList::Matches(const Value* v) const {
  if (v == nullptr) return false;
  switch (v->kind()) {
    case Value::Kind::Int32:
      return lookup_.count(*v->GetInt32()) > 0;
    case Value::Kind::Int64:
      return lookup_.count(*v->GetInt64()) > 0;
    case Value::Kind::Double: {
      // A double matches only when it is a whole number, e.g. 7.0 matches id 7 and 7.5 matches
      // nothing.
      auto whole = WholeDouble(*v->GetDouble());
      return whole && lookup_.count(*whole) > 0;
    }
    case Value::Kind::Array:
      // An array matches when any of its non-array elements matches; arrays nested inside it are
      // not searched.
      for (const Value& e : *v->GetArray())
        if (e.kind() != Value::Kind::Array && Matches(&e)) return true;
      return false;
    default:
      return false;
  }
}

bool IdList::MatchesAt(const Document& doc, std::string_view path) const {
  // The path is split at its first dot, e.g. "a.b.c" looks up "a", then looks up "b.c" in the
  // value found.
  const auto dot = path.find('.');
  const Value* v = doc.Find(path.substr(0, dot));
  if (dot == std::string_view::npos) return Matches(v);
  if (v == nullptr) return false;
  const std::string_view rest = path.substr(dot + 1);
  if (const Document* sub = v->GetDocument()) return MatchesAt(*sub, rest);
  if (const Array* elements = v->GetArray()) {
    // Only sub-documents are searched (the paths used here have no array-index steps).
    for (const Value& e : *elements)
      if (const Document* sub = e.GetDocument(); sub && MatchesAt(*sub, rest)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- conversions

int64_t AsInt64(const Value* v) {
  if (v == nullptr) return 0;
  switch (v->kind()) {
    case Value::Kind::Int32:
      return *v->GetInt32();
    case Value::Kind::Int64:
      return *v->GetInt64();
    case Value::Kind::Double: {
      double d = *v->GetDouble();
      // NaN gives 0, and values at or beyond the int64 range clamp to its limits, e.g. 1e30 gives
      // the maximum.
      if (std::isnan(d)) return 0;
      if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
      if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d);
    }
    case Value::Kind::String:
      return platform::conv::ToInt(std::string_view(*v->GetString()));
    case Value::Kind::Bool:
      return *v->GetBool() ? 1 : 0;
    default:
      // Any other kind gives 0, as a null pointer does.
      return 0;
  }
}

std::vector<int64_t> ToIds(const std::vector<Value>& values) {
  std::vector<int64_t> out;
  out.reserve(values.size());
  // Each value becomes one id in the same order, and a value that does not convert becomes 0.
  for (const Value& v : values) out.push_back(AsInt64(&v));
  return out;
}

}  // namespace opsdesk::library::mongo::gamedao
