#pragma once
// Typed table records over the query builder. A record type has one field table (column name,
// JSON name, member, key, JSON rule) and gets from it: the select list, row mapping, JSON
// encoding, write data and binding from request values. The table models of app/model write no
// field table by hand: library/orm/table.h derives the record and its table from one description.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/conv/conv.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mysql/model.h"

namespace opsdesk::library::orm {

namespace mysql = platform::mysql;
using JsonValue = platform::json::Value;

enum class Key { Plain, Primary, Unique };
// What JSON does with an empty text that is no column.
enum class WhenEmpty { Write, Omit };

template <typename E>
struct Field {
  std::string_view column;  // "" for a field that is no column (filled by joins, never stored)
  std::string_view json;
  int64_t E::*int_member = nullptr;
  std::string E::*text_member = nullptr;
  bool omit_empty_json = false;  // left out of JSON when empty
  Key key = Key::Plain;

  bool IsColumn() const { return !column.empty(); }
  bool IsInt() const { return int_member != nullptr; }
  bool IsKey() const { return key != Key::Plain; }

  void Set(E& e, const mysql::Value& v) const {
    if (IsInt()) {
      e.*int_member = v.AsInt();
    } else {
      e.*text_member = v.AsString();
    }
  }
  void Set(E& e, mysql::Value&& v) const {
    if (IsInt()) {
      e.*int_member = v.AsInt();
    } else {
      e.*text_member = std::move(v).AsString();
    }
  }
};

template <typename E>
using Fields = std::vector<Field<E>>;

template <typename E>
Field<E> Column(std::string_view column, std::string_view json, int64_t E::*m, Key key) {
  return Field<E>{column, json, m, nullptr, false, key};
}
template <typename E>
Field<E> Column(std::string_view column, std::string_view json, std::string E::*m, Key key) {
  return Field<E>{column, json, nullptr, m, false, key};
}
// A text that is no column (filled by the joins of a page query, never stored).
template <typename E>
Field<E> NoColumn(std::string_view json, std::string E::*m, WhenEmpty empty) {
  return Field<E>{"", json, nullptr, m, empty == WhenEmpty::Omit, Key::Plain};
}

// Is this JSON value something a scalar field can take (null, Boolean, number, text)?
bool IsScalar(const JsonValue& v);
int64_t ToInt(const JsonValue& v);
// A number field's value: numbers as they are, null and "" as 0, a text by the lenient rule;
// nothing for a text that is no number.
std::optional<int64_t> BoundInt(const JsonValue& v);
std::string ToText(const JsonValue& v);

// The select list: "t.id,t.parent_id as parentId,..." (alias only where the JSON name differs).
template <typename E>
std::string Columns(std::string_view alias = "t") {
  std::string out;
  for (const auto& f : E::Fields()) {
    if (!f.IsColumn()) continue;
    if (!out.empty()) out += ',';
    out.append(alias).append(".").append(f.column);
    if (f.json != f.column) out.append(" as ").append(f.json);
  }
  return out;
}

// A result row onto a record: each field takes the column named like its column or its JSON name.
template <typename E>
E FromRow(const mysql::Row& row) {
  E e;
  for (const auto& f : E::Fields()) {
    const mysql::Value* v = f.IsColumn() ? row.Find(f.column) : nullptr;
    if (!v) v = row.Find(f.json);
    if (v) f.Set(e, *v);
  }
  return e;
}

// The cell index of each field of E in rows named like `first` (-1: none): looked up once per
// result, not once per row.
template <typename E, typename RowT>
std::vector<int> FieldCells(const RowT& first) {
  const auto& fields = E::Fields();
  std::vector<int> at(fields.size(), -1);
  for (size_t f = 0; f < fields.size(); ++f) {
    int i = fields[f].IsColumn() ? first.IndexOf(fields[f].column) : -1;
    if (i < 0) i = first.IndexOf(fields[f].json);
    at[f] = i;
  }
  return at;
}

// One row onto a record by the cells of FieldCells; `take` moves the texts out of the row.
template <typename E, bool take, typename RowT>
E FromCells(RowT& r, const std::vector<int>& at) {
  const auto& fields = E::Fields();
  E e;
  for (size_t f = 0; f < fields.size(); ++f) {
    if (at[f] < 0 || static_cast<size_t>(at[f]) >= r.size()) continue;
    auto& cell = r[static_cast<size_t>(at[f])];
    if constexpr (take) {
      fields[f].Set(e, std::move(cell));
    } else {
      fields[f].Set(e, cell);
    }
  }
  return e;
}

// Every row of one result; from a result passed as an rvalue the texts are moved, not copied.
template <typename E, typename R>
requires std::same_as<std::remove_cvref_t<R>, mysql::Rows> std::vector<E> FromRows(R&& rows) {
  constexpr bool take = !std::is_lvalue_reference_v<R>;
  std::vector<E> out;
  if (rows.empty()) return out;
  out.reserve(rows.size());
  const std::vector<int> at = FieldCells<E>(rows.front());
  for (auto& r : rows) out.push_back(FromCells<E, take>(r, at));
  return out;
}

// The record as one JSON object: JSON names in field order.
template <typename E>
JsonValue ToJson(const E& e) {
  JsonValue out = JsonValue::object();
  for (const auto& f : E::Fields()) {
    if (f.IsInt()) {
      out[std::string(f.json)] = e.*(f.int_member);
    } else {
      const std::string& s = e.*(f.text_member);
      if (f.omit_empty_json && s.empty()) continue;
      out[std::string(f.json)] = s;
    }
  }
  return out;
}

// What is written before each field's value, with the comma that separates it from the field
// before: ",\"realName\":\"" for a text (its opening quote too), ",\"id\":" for a number.
template <typename E>
const std::vector<std::string>& JsonPrefixes() {
  static const std::vector<std::string> prefixes = [] {
    std::vector<std::string> out;
    for (const auto& f : E::Fields()) {
      out.push_back("," + platform::json::Quote(f.json) + ":" + (f.IsInt() ? "" : "\""));
    }
    return out;
  }();
  return prefixes;
}

// The same object written straight into `out`, byte for byte what Write(ToJson(e)) gives, without
// building the value first (a long list is thousands of them).
template <typename E>
void WriteJson(const E& e, std::string& out) {
  const auto& fields = E::Fields();
  const auto& prefixes = JsonPrefixes<E>();
  out.push_back('{');
  bool first = true;
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (!f.IsInt() && f.omit_empty_json && (e.*(f.text_member)).empty()) continue;
    std::string_view prefix = prefixes[i];
    if (first) prefix.remove_prefix(1);
    first = false;
    out.append(prefix);
    if (f.IsInt()) {
      platform::json::WriteInt(e.*(f.int_member), out);
    } else {
      platform::json::WriteQuotedTail(e.*(f.text_member), out);
    }
  }
  out.push_back('}');
}

// The text fields of E to be written empty (what never leaves the server), as a mark per field.
template <typename E>
std::vector<char> BlankedFields(const std::vector<std::string E::*>& members) {
  const auto& fields = E::Fields();
  std::vector<char> out(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    for (auto m : members) {
      if (fields[i].text_member == m) out[i] = 1;
    }
  }
  return out;
}

// Rows of one result written as WriteJson writes the record FromCells makes of each (with the
// fields that have no cell as in `blank`) once the fields marked in `blanked` are emptied: byte for
// byte, without making the record (the texts go from the driver's buffer into the writer's room).
// What each field takes (a cell, a fixed value, nothing) is settled once for the result, not per
// row: a long list is hundreds of thousands of fields. The bytes between two cells' values (the
// names, and the fields whose value is fixed) are one literal, written as one copy.
template <typename E>
class RowWriter {
 public:
  // `cells`: the row size of the result; `at`: FieldCells of its first row.
  RowWriter(size_t cells, const std::vector<int>& at, const E& blank,
            const std::vector<char>& blanked) {
    namespace json = platform::json;
    const auto& fields = E::Fields();
    const auto& prefixes = JsonPrefixes<E>();
    std::string pending;  // the literal so far: fixed fields, and the prefix of the next cell
    auto close_literal = [&](Kind kind, size_t cell) {
      Piece piece;
      piece.kind = kind;
      piece.cell = cell;
      piece.literal_at = arena_.size();
      piece.literal_size = pending.size();
      arena_.append(pending).append(kPad, '\0');
      pieces_.push_back(piece);
      pending.clear();
    };
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto& f = fields[i];
      const bool has_cell = at[i] >= 0 && static_cast<size_t>(at[i]) < cells;
      const size_t cell = has_cell ? static_cast<size_t>(at[i]) : 0;
      if (f.IsInt()) {
        pending.append(prefixes[i]);
        if (has_cell) {
          close_literal(Kind::Int, cell);
        } else {
          json::WriteInt(blank.*(f.int_member), pending);
        }
        continue;
      }
      const bool omit_empty = f.omit_empty_json;
      if (i < blanked.size() && blanked[i] != 0) {  // emptied
        if (!omit_empty) pending.append(prefixes[i]).append("\"");
      } else if (!has_cell) {
        const std::string& text = blank.*(f.text_member);
        if (omit_empty && text.empty()) continue;
        pending.append(prefixes[i]);
        json::WriteQuotedTail(text, pending);
      } else if (omit_empty) {
        // Its name is written only with a text: the literal before it stands alone.
        if (!pending.empty()) close_literal(Kind::None, 0);
        pending.append(prefixes[i]);
        close_literal(Kind::TextOrNothing, cell);
      } else {
        pending.append(prefixes[i]);
        close_literal(Kind::Text, cell);
      }
    }
    pending.append("}");
    close_literal(Kind::None, 0);
  }

  void Write(const mysql::RowView& r, platform::json::ChunkWriter& w) const {
    namespace json = platform::json;
    char* p = w.Room(1);
    *p++ = '{';
    // Every literal but the closing brace begins with the comma before its field, which the
    // first field written goes without.
    bool first = true;
    std::string converted;  // a cell that is no text, as the record's text would hold it
    for (const Piece& piece : pieces_) {
      std::string_view text;
      int64_t number = 0;
      if (piece.kind == Kind::Int) {
        number = r.Int(piece.cell);
      } else if (piece.kind != Kind::None) {
        if (r.IsText(piece.cell)) {
          text = r.Text(piece.cell);
        } else {
          converted = r.Cell(piece.cell).AsString();
          text = converted;
        }
        if (piece.kind == Kind::TextOrNothing && text.empty()) continue;
      }
      const size_t value_room = piece.kind == Kind::Int    ? json::kMaxInt
                                : piece.kind == Kind::None ? 0
                                                           : json::kMaxQuotedTail(text.size());
      p = RoomAt(w, p, kPad + piece.literal_size + value_room);
      const char* literal = arena_.data() + piece.literal_at;
      size_t size = piece.literal_size;
      if (first && size > 0 && literal[0] == ',') {
        ++literal;
        --size;
      }
      if (size > 0) first = false;
      // A short literal is copied as one block of fixed size (its padding after it, overwritten
      // by the value): no call per piece.
      if (size <= kPad) {
        std::memcpy(p, literal, kPad);
      } else {
        std::memcpy(p, literal, size);
      }
      p += size;
      if (piece.kind == Kind::Int) {
        p = json::WriteInt(number, p);
      } else if (piece.kind != Kind::None) {
        p = json::WriteQuotedTail(text, p);
      }
    }
    w.Advance(p);
  }

 private:
  // Int: the literal, then the cell's number; Text: the literal, then the cell's text and its
  // closing quote; TextOrNothing: both only when the text is not empty; None: the literal alone.
  enum class Kind : unsigned char { Int, Text, TextOrNothing, None };
  // Each literal is followed by this many bytes in arena_, so that a block of this size can be
  // copied from it.
  static constexpr size_t kPad = 32;
  struct Piece {
    Kind kind = Kind::None;
    size_t cell = 0;
    size_t literal_at = 0;  // in arena_
    size_t literal_size = 0;
  };
  // Room for n bytes at p, the writer's cursor: the writer hands on its chunk first when it lacks
  // that room (what was written up to p included).
  static char* RoomAt(platform::json::ChunkWriter& w, char* p, size_t n) {
    w.Advance(p);
    return w.Room(n);
  }
  std::string arena_;  // the literals, each followed by kPad bytes
  std::vector<Piece> pieces_;
};

// One row so (RowWriter of that row alone).
template <typename E>
void WriteJson(const mysql::RowView& r, const std::vector<int>& at, const E& blank,
               const std::vector<char>& blanked, platform::json::ChunkWriter& w) {
  RowWriter<E>(r.size(), at, blank, blanked).Write(r, w);
}

// The same, appended to `out`.
template <typename E>
void WriteJson(const mysql::RowView& r, const std::vector<int>& at, const E& blank,
               const std::vector<char>& blanked, std::string& out) {
  platform::json::ChunkWriter w(
      [&out](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      4096);
  WriteJson(r, at, blank, blanked, w);
  w.Flush();
}

template <typename E>
JsonValue ToJson(const std::vector<E>& list) {
  JsonValue out = JsonValue::array();
  for (const auto& e : list) out.push_back(ToJson(e));
  return out;
}

// Column data of the record (fields that are no columns never reach a write).
template <typename E>
mysql::Data ToData(const E& e) {
  mysql::Data out;
  for (const auto& f : E::Fields()) {
    if (!f.IsColumn()) continue;
    if (f.IsInt()) {
      out.emplace_back(std::string(f.column),
                       mysql::Param(static_cast<long long>(e.*(f.int_member))));
    } else {
      out.emplace_back(std::string(f.column), mysql::Param(e.*(f.text_member)));
    }
  }
  return out;
}

// Request values (a JSON object) onto a record by JSON name, ignoring letter case and '_'; a number
// field takes the lenient integer of its value, and 0 from null or the empty text (a form's blank
// field). A value that is an object, a list or a boolean cannot fill a field (true would read as
// the number 1), nor can a text that is no number fill a number field (" 35" would read as 0, a new
// record): the binding fails with the field's name.
template <typename E>
Result<E> Bind(const JsonValue& values, E e = E{}) {
  if (!values.is_object()) return Error{"request values are not an object"};
  for (const auto& f : E::Fields()) {
    const JsonValue* found = nullptr;
    if (auto it = values.find(std::string(f.json)); it != values.end()) {
      found = &*it;
    } else {
      const std::string want = platform::conv::NormaliseKey(f.json);
      for (auto it2 = values.begin(); it2 != values.end(); ++it2) {
        if (platform::conv::NormaliseKey(it2.key()) == want) {
          found = &*it2;
          break;
        }
      }
    }
    if (!found) continue;
    if (!IsScalar(*found) || found->is_boolean())
      return Error{"cannot bind " + std::string(f.json)};
    if (f.IsInt()) {
      auto number = BoundInt(*found);
      if (!number) return Error{"cannot bind " + std::string(f.json) + ": not a number"};
      e.*(f.int_member) = *number;
    } else {
      e.*(f.text_member) = ToText(*found);
    }
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// The typed table model: the builder plus mapping onto records. Chaining returns a new model.

template <typename E>
class ArModel {
 public:
  ArModel() = default;
  explicit ArModel(mysql::Model m) : M(std::move(m)) {}

  mysql::Model M;

  std::string Columns() const { return orm::Columns<E>("t"); }

  ArModel As(std::string a) const { return ArModel(M.As(std::move(a))); }
  ArModel TX(mysql::Tx& tx) const { return ArModel(M.TX(tx)); }
  ArModel Master() const { return ArModel(M.Master()); }
  ArModel Slave() const { return ArModel(M.Slave()); }
  ArModel LeftJoin(std::string t, std::string on) const {
    return ArModel(M.LeftJoin(std::move(t), std::move(on)));
  }
  ArModel RightJoin(std::string t, std::string on) const {
    return ArModel(M.RightJoin(std::move(t), std::move(on)));
  }
  ArModel InnerJoin(std::string t, std::string on) const {
    return ArModel(M.InnerJoin(std::move(t), std::move(on)));
  }
  ArModel InnerJoin(const ArModel& rows, std::string alias, std::string on) const {
    return ArModel(M.InnerJoin(rows.M, std::move(alias), std::move(on)));
  }
  ArModel Fields(std::string f) const { return ArModel(M.Fields(std::move(f))); }
  ArModel FieldsEx(std::string f) const { return ArModel(M.FieldsEx(std::move(f))); }
  ArModel Option(unsigned bits) const { return ArModel(M.Option(bits)); }
  ArModel OmitEmpty() const { return ArModel(M.OmitEmpty()); }
  ArModel Filter() const { return ArModel(M.Filter()); }
  ArModel Where(std::string c, mysql::Params a = {}) const {
    return ArModel(M.Where(std::move(c), std::move(a)));
  }
  ArModel Where(const mysql::Data& d) const { return ArModel(M.Where(d)); }
  ArModel And(std::string c, mysql::Params a = {}) const {
    return ArModel(M.And(std::move(c), std::move(a)));
  }
  ArModel Or(std::string c, mysql::Params a = {}) const {
    return ArModel(M.Or(std::move(c), std::move(a)));
  }
  ArModel Group(std::string g) const { return ArModel(M.Group(std::move(g))); }
  ArModel Order(std::string o) const { return ArModel(M.Order(std::move(o))); }
  ArModel Limit(int64_t n) const { return ArModel(M.Limit(n)); }
  ArModel Limit(int64_t off, int64_t n) const { return ArModel(M.Limit(off, n)); }
  ArModel Offset(int64_t off) const { return ArModel(M.Offset(off)); }
  ArModel Page(int64_t page, int64_t size) const { return ArModel(M.Page(page, size)); }
  ArModel Batch(size_t n) const { return ArModel(M.Batch(n)); }
  ArModel Data(mysql::Data d) const { return ArModel(M.Data(std::move(d))); }
  ArModel Data(const E& e) const { return ArModel(M.Data(ToData(e))); }
  ArModel Data(const std::vector<E>& list) const {
    std::vector<mysql::Data> rows;
    for (const auto& e : list) rows.push_back(ToData(e));
    return ArModel(M.Data(std::move(rows)));
  }

  Result<mysql::ExecResult> Insert() const { return M.Insert(); }
  Result<mysql::ExecResult> Replace() const { return M.Replace(); }
  Result<mysql::ExecResult> Save() const { return M.Save(); }
  Result<mysql::ExecResult> Update() const { return M.Update(); }
  Result<mysql::ExecResult> Delete() const { return M.Delete(); }
  Result<int64_t> Count() const { return M.Count(); }
  Result<mysql::Value> Value(std::string field) const { return M.Value(std::move(field)); }

  // No rows: an empty list and no error (JSON answers write it as null).
  Result<std::vector<E>> All() const {
    // Streamed: each row becomes its record at once, so no result of all the rows is held.
    std::vector<E> out;
    std::vector<int> at;
    Status st = M.Each([&](mysql::Row& r) {
      if (at.empty()) at = FieldCells<E>(r);
      out.push_back(FromCells<E, true>(r, at));
      return true;
    });
    OPSDESK_RETURN_IF_ERROR(st);
    return out;
  }
  // The rows of All as views with the cell of each field (FieldCells), none held after the
  // callback: for writing the records out without making them. `each` answers whether to go on.
  Status EachView(
      const std::function<bool(const mysql::RowView&, const std::vector<int>&)>& each) const {
    std::vector<int> at;
    return M.EachView([&](const mysql::RowView& r) {
      if (at.empty()) at = FieldCells<E>(r);
      return each(r, at);
    });
  }
  // The rows of All through a cursor (mysql::Model::OpenCursor), for writing a result of any
  // length out as it comes; FieldCells of the first row gives the cell of each field.
  Result<std::unique_ptr<mysql::Cursor>> OpenCursor() const { return M.OpenCursor(); }
  // No row: nullopt and no error.
  Result<std::optional<E>> One() const {
    auto row = M.One();
    OPSDESK_RETURN_IF_ERROR(row);
    if (!*row) return std::optional<E>();
    return std::optional<E>(FromRow<E>(**row));
  }

  // The Find forms: one plain number is a value of the primary key; else a condition and values.
  Result<std::optional<E>> FindOne(int64_t id) const { return Where("id = ?", {id}).One(); }
  Result<std::optional<E>> FindOne(std::string c = "", mysql::Params a = {}) const {
    return (c.empty() ? *this : Where(std::move(c), std::move(a))).One();
  }
  Result<std::vector<E>> FindAll(int64_t id) const { return Where("id = ?", {id}).All(); }
  Result<std::vector<E>> FindAll(std::string c = "", mysql::Params a = {}) const {
    return (c.empty() ? *this : Where(std::move(c), std::move(a))).All();
  }
  Result<mysql::Value> FindValue(std::string field, int64_t id) const {
    return Where("id = ?", {id}).Value(std::move(field));
  }
  Result<mysql::Value> FindValue(std::string field, std::string c = "",
                                 mysql::Params a = {}) const {
    return (c.empty() ? *this : Where(std::move(c), std::move(a))).Value(std::move(field));
  }
  Result<int64_t> FindCount(int64_t id) const { return Where("id = ?", {id}).Count(); }
  Result<int64_t> FindCount(std::string c = "", mysql::Params a = {}) const {
    return (c.empty() ? *this : Where(std::move(c), std::move(a))).Count();
  }

  // Walks the selection in chunks; the callback gets each chunk and answers whether to go on.
  Status Chunk(int64_t size,
               const std::function<bool(std::vector<E>&, const std::string&)>& cb) const {
    return M.Chunk(size, [&](mysql::Rows& rows) {
      std::vector<E> list = FromRows<E>(rows);
      return cb(list, std::string());
    });
  }
};

}  // namespace opsdesk::library::orm
