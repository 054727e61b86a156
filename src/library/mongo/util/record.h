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
// A field that the console shows or edits also has a wire name (`.Wire("openId")`): rows list such
// fields in declaration order, or in an order named by their wire names (a Row, or the record's
// RecordRowOrder); a save's $set is the list that RecordSetOrder names.
//
// Writing writes every field under its stored key, in that order, empty text and zeros included.
// Reading fills fields by stored key: a missing key (or null) leaves the field empty, unknown keys
// are ignored, and a value of another kind (text where a number is stored, or the reverse, or a
// fraction where an integer is stored) fails the whole document.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/conv/conv.h"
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
  // The field's name in the answer rows and forms of the console (null: in neither).
  const char* wire = nullptr;

  constexpr Field Wire(const char* name) const {
    Field f = *this;
    f.wire = name;
    return f;
  }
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

namespace detail {

// Calls fn with the field at index i of the table.
template <class R, class Fn>
void AtField(std::size_t i, Fn&& fn) {
  std::size_t k = 0;
  std::apply([&](const auto&... f) { ((k++ == i ? fn(f) : void()), ...); }, FieldsOf<R>());
}

// The index of the field whose wire name is name; a name no field has is a fault of the program.
template <class R>
std::size_t WireIndex(std::string_view name) {
  std::size_t i = 0, found = std::numeric_limits<std::size_t>::max();
  auto one = [&](const auto& f) {
    if (f.wire != nullptr && name == f.wire) found = i;
    ++i;
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, FieldsOf<R>());
  if (found == std::numeric_limits<std::size_t>::max()) {
    throw std::invalid_argument("no field of the record is named " + std::string(name));
  }
  return found;
}

// The indexes of the fields with a wire name, in declaration order.
template <class R>
std::vector<std::size_t> WiredFields() {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  auto one = [&](const auto& f) {
    if (f.wire != nullptr) out.push_back(i);
    ++i;
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, FieldsOf<R>());
  return out;
}

template <class R>
concept HasRowOrder = requires {
  RecordRowOrder(static_cast<const R*>(nullptr));
};

inline void FromText(const std::string& text, std::string& out) { out = text; }
inline void FromText(const std::string& text, int64_t& out) { out = platform::conv::ToInt(text); }
inline void FromText(const std::string& text, int32_t& out) { out = platform::conv::ToInt32(text); }

}  // namespace detail

// A field's JSON value written in another form in a row (a time as local date-time text).
using Format = platform::json::Value (*)(const platform::json::Value&);

// One answer row of the console for records of type R: fields by wire name, each under it. Built
// once (a view's description holds it); a name that no field has throws at construction.
template <class R>
class Row {
 public:
  // Every field with a wire name, in the record's row order: its RecordRowOrder where it names
  // one, else declaration order.
  Row() {
    if constexpr (detail::HasRowOrder<R>) {
      for (std::string_view name : RecordRowOrder(static_cast<const R*>(nullptr))) Add(name);
    } else {
      for (std::size_t i : detail::WiredFields<R>()) columns_.push_back({i, nullptr});
    }
  }
  // The named fields, in the order named.
  Row(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) Add(name);
  }

  // The same row with the named field written by format (a field the row does not show throws).
  Row With(std::string_view name, Format format) const {
    Row out = *this;
    const std::size_t index = detail::WireIndex<R>(name);
    bool shown = false;
    for (auto& c : out.columns_) {
      if (c.index != index) continue;
      c.format = format;
      shown = true;
    }
    if (!shown) throw std::invalid_argument("the row does not show " + std::string(name));
    return out;
  }

  platform::json::Value operator()(const R& record) const {
    platform::json::Value out = platform::json::Value::object();
    for (const Column& c : columns_) {
      detail::AtField<R>(c.index, [&](const auto& f) {
        platform::json::Value v = detail::JsonField(record.*(f.member));
        out[f.wire] = c.format ? c.format(v) : std::move(v);
      });
    }
    return out;
  }

 private:
  struct Column {
    std::size_t index;
    Format format;
  };
  void Add(std::string_view name) { columns_.push_back({detail::WireIndex<R>(name), nullptr}); }
  std::vector<Column> columns_;
};

// The record's row in its row order (see Row()).
template <class R>
platform::json::Value ToRow(const R& record) {
  static const Row<R> row;
  return row(record);
}

// A record from a form: each field with a wire name gets value(wire) (a text), integers by the
// lenient conversion; the other fields stay empty.
template <class R, class Lookup>
R FromForm(Lookup&& value) {
  R record{};
  std::apply(
      [&](const auto&... f) {
        ((f.wire ? detail::FromText(value(f.wire), record.*(f.member)) : void()), ...);
      },
      detail::FieldsOf<R>());
  return record;
}

// The $set of a save: the fields that the record's RecordSetOrder names (wire names), in that
// order, each under its stored key, as the text of the member of json named by the field's JSON
// key ("" when absent).
template <class R>
Document SetDocument(const platform::json::Value& json) {
  static const std::vector<std::size_t> order = [] {
    std::vector<std::size_t> out;
    for (std::string_view name : RecordSetOrder(static_cast<const R*>(nullptr))) {
      out.push_back(detail::WireIndex<R>(name));
    }
    return out;
  }();
  Document set;
  for (std::size_t i : order) {
    detail::AtField<R>(i, [&](const auto& f) {
      std::string text;
      if (json.is_object()) {
        auto it = json.find(f.json);
        if (it != json.end()) text = platform::conv::ToText(*it);
      }
      set.Append(f.stored, std::move(text));
    });
  }
  return set;
}

// The stored keys in order (tests and projections).
template <class R>
std::vector<std::string> StoredKeys() {
  std::vector<std::string> keys;
  std::apply([&](const auto&... f) { (keys.emplace_back(f.stored), ...); }, detail::FieldsOf<R>());
  return keys;
}

}  // namespace opsdesk::library::mongo::util
