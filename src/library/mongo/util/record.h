#pragma once
// Records <-> documents and JSON, from one field table per record type.
//
// A record type R declares its fields once, in declaration order, through a free function found by
// argument-dependent lookup:
//
//   inline const auto& RecordFields(const ServerInfo*) {
//     static const auto fields = std::make_tuple(
//         util::Integer("_id", "Id", &ServerInfo::Id), util::Text("name", "Name",
//         &ServerInfo::Name));
//     return fields;
//   }
//
// Writing writes every field under its stored key, in that order, empty text and zeros included.
// Reading fills fields by stored key: a missing key (or null) leaves the field empty, unknown keys
// are ignored, and a value of another kind (text where a number is stored, or the reverse, or a
// fraction where an integer is stored) fails the whole document.
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"

namespace opsdesk::library::mongo::util {

using platform::mongo::Document;
using platform::mongo::ObjectId;
using platform::mongo::Value;

enum class FieldKind {
  Text,      // std::string, BSON string
  Int32,     // int32_t, always int32
  Int64,     // int64_t, always int64
  Integer,   // int64_t, int32 when it fits, else int64
  Float,     // double
  ObjectId,  // ObjectId, JSON as its 24 hex digits
};

template <class R, class M>
struct Field {
  const char* stored;
  const char* json;
  M R::*member;
  FieldKind kind;
};

template <class R>
constexpr Field<R, std::string> Text(const char* stored, const char* json, std::string R::*m) {
  return {stored, json, m, FieldKind::Text};
}
template <class R>
constexpr Field<R, int32_t> Int32(const char* stored, const char* json, int32_t R::*m) {
  return {stored, json, m, FieldKind::Int32};
}
template <class R>
constexpr Field<R, int64_t> Int64(const char* stored, const char* json, int64_t R::*m) {
  return {stored, json, m, FieldKind::Int64};
}
template <class R>
constexpr Field<R, int64_t> Integer(const char* stored, const char* json, int64_t R::*m) {
  return {stored, json, m, FieldKind::Integer};
}
template <class R>
constexpr Field<R, double> Float(const char* stored, const char* json, double R::*m) {
  return {stored, json, m, FieldKind::Float};
}
template <class R>
constexpr Field<R, ObjectId> Oid(const char* stored, const char* json, ObjectId R::*m) {
  return {stored, json, m, FieldKind::ObjectId};
}

namespace detail {

Value EncodeField(const std::string& v, FieldKind k);
Value EncodeField(int32_t v, FieldKind k);
Value EncodeField(int64_t v, FieldKind k);
Value EncodeField(double v, FieldKind k);
Value EncodeField(const ObjectId& v, FieldKind k);

// Empty status on success; an error naming the key otherwise. A null value reads as empty.
Status DecodeField(const Value& v, const char* key, std::string& out);
Status DecodeField(const Value& v, const char* key, int32_t& out);
Status DecodeField(const Value& v, const char* key, int64_t& out);
Status DecodeField(const Value& v, const char* key, double& out);
Status DecodeField(const Value& v, const char* key, ObjectId& out);

platform::json::Value JsonField(const std::string& v);
platform::json::Value JsonField(int32_t v);
platform::json::Value JsonField(int64_t v);
platform::json::Value JsonField(double v);
platform::json::Value JsonField(const ObjectId& v);

template <class R>
const auto& FieldsOf() {
  return RecordFields(static_cast<const R*>(nullptr));
}

}  // namespace detail

template <class R>
Document ToDocument(const R& record) {
  Document d;
  std::apply(
      [&](const auto&... f) {
        (d.Append(f.stored, detail::EncodeField(record.*(f.member), f.kind)), ...);
      },
      detail::FieldsOf<R>());
  return d;
}

template <class R>
Result<R> FromDocument(const Document& doc) {
  R record{};
  std::string error;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (!error.empty()) return;
          const Value* v = doc.Find(field.stored);
          if (v == nullptr) return;
          Status st = detail::DecodeField(*v, field.stored, record.*(field.member));
          if (!st.ok()) error = st.error();
        };
        (one(f), ...);
      },
      detail::FieldsOf<R>());
  if (!error.empty()) return Result<R>::Fail(error);
  return record;
}

// The record as a JSON object under its JSON keys, in declaration order.
template <class R>
platform::json::Value ToJson(const R& record) {
  platform::json::Value out = platform::json::Value::object();
  std::apply(
      [&](const auto&... f) { ((out[f.json] = detail::JsonField(record.*(f.member))), ...); },
      detail::FieldsOf<R>());
  return out;
}

// The stored keys in order (tests and projections).
template <class R>
std::vector<std::string> StoredKeys() {
  std::vector<std::string> keys;
  std::apply([&](const auto&... f) { (keys.emplace_back(f.stored), ...); }, detail::FieldsOf<R>());
  return keys;
}

}  // namespace opsdesk::library::mongo::util
