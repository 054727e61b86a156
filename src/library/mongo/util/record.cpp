/*
 * The out-of-line conversions that the field-table templates of record.h pick by member type.
 * Encoding maps each member straight to a Value, except that an Integer-kind int64 goes through
 * Value::Int. Decoding reads null as the empty value (cleared text, zero, default ObjectId),
 * accepts only a value of the matching kind, and otherwise returns an error naming the stored key,
 * which FromDocument turns into a failure of the whole document. JSON conversion passes values
 * through, with ObjectIds as hex text.
 */
#include "library/mongo/util/record.h"

#include <limits>

namespace opsdesk::library::mongo::util::detail {

namespace {

// Shared wrong-kind error, e.g. `decoding key "name": cannot decode <kind> into a string`.
Status KindError(const Value& v, const char* key, const char* want) {
  return Status::Fail(std::string("decoding key \"") + key + "\": cannot decode " +
                      Value::KindName(v.kind()) + " into " + want);
}

}  // namespace

Value EncodeField(const std::string& v, FieldKind) { return Value(v); }
Value EncodeField(int32_t v, FieldKind) { return Value(v); }
// Only the Integer kind goes through Value::Int; the Int64 kind keeps the plain int64 constructor.
Value EncodeField(int64_t v, FieldKind k) {
  return k == FieldKind::Integer ? Value::Int(v) : Value(v);
}
Value EncodeField(double v, FieldKind) { return Value(v); }
Value EncodeField(const ObjectId& v, FieldKind) { return Value(v); }

Status DecodeField(const Value& v, const char* key, std::string& out) {
  if (v.IsNull()) {
    out.clear();
    return Ok();
  }
  if (auto s = v.GetString()) {
    out = *s;
    return Ok();
  }
  return KindError(v, key, "a string");
}

Status DecodeField(const Value& v, const char* key, int32_t& out) {
  if (v.IsNull()) {
    out = 0;
    return Ok();
  }
  if (!v.IsNumber()) return KindError(v, key, "an int32");
  // ToInt64 can give no value, and a value outside int32 range (3000000000 > 2147483647) fails
  // here instead of wrapping in the cast below.
  auto i = v.ToInt64();
  if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max())
    return Status::Fail(std::string("decoding key \"") + key + "\": value does not fit an int32");
  out = static_cast<int32_t>(*i);
  return Ok();
}

Status DecodeField(const Value& v, const char* key, int64_t& out) {
  if (v.IsNull()) {
    out = 0;
    return Ok();
  }
  if (!v.IsNumber()) return KindError(v, key, "an int64");
  auto i = v.ToInt64();
  if (!i) return Status::Fail(std::string("decoding key \"") + key + "\": value is not an integer");
  out = *i;
  return Ok();
}

Status DecodeField(const Value& v, const char* key, double& out) {
  if (v.IsNull()) {
    out = 0;
    return Ok();
  }
  auto d = v.ToDouble();
  if (!d) return KindError(v, key, "a double");
  out = *d;
  return Ok();
}

Status DecodeField(const Value& v, const char* key, ObjectId& out) {
  if (v.IsNull()) {
    out = ObjectId{};
    return Ok();
  }
  if (auto id = v.GetObjectId()) {
    out = *id;
    return Ok();
  }
  return KindError(v, key, "an ObjectId");
}

platform::json::Value JsonField(const std::string& v) { return v; }
platform::json::Value JsonField(int32_t v) { return v; }
platform::json::Value JsonField(int64_t v) { return v; }
platform::json::Value JsonField(double v) { return v; }
platform::json::Value JsonField(const ObjectId& v) { return v.Hex(); }

}  // namespace opsdesk::library::mongo::util::detail
