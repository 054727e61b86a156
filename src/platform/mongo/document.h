#pragma once
// Our own small, ordered document model for MongoDB data. Keys keep the order in which they were
// appended (filters, sorts and updates depend on it). Conversion to and from BSON lives in
// document.cpp so that no code outside src/platform sees libbson.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/writer.h"

namespace opsdesk::platform::mongo {

// A 12-byte ObjectId. Text that is not exactly 24 hex digits (either case) reads as the all-zero
// id, which no stored document has.
struct ObjectId {
  std::array<uint8_t, 12> bytes{};

  static ObjectId Generate();                      // fresh id: now, process random, counter
  static ObjectId FromHex(std::string_view text);  // invalid text -> all-zero id
  static std::optional<ObjectId> Parse(std::string_view text);  // nullopt when not 24 hex digits
  static ObjectId FromSeconds(int64_t unix_seconds);  // time part only, rest zero (range filters)
  std::string Hex() const;                            // 24 lower-case hex digits
  int64_t Seconds() const;                            // the creation time part
  bool IsZero() const;
  auto operator<=>(const ObjectId&) const = default;
};

// BSON UTC datetime: milliseconds since the Unix epoch.
struct DateTime {
  int64_t millis = 0;
  auto operator<=>(const DateTime&) const = default;
};

struct Null {
  bool operator==(const Null&) const = default;
};

class Value;
class Document;
using Array = std::vector<Value>;

// One BSON value of the kinds this system reads and writes.
class Value {
 public:
  enum class Kind { Null, Bool, Int32, Int64, Double, String, DateTime, ObjectId, Array, Document };

  Value();
  Value(std::nullptr_t);      // NOLINT: implicit by design, like the literals below
  Value(bool b);              // NOLINT
  Value(int32_t i);           // NOLINT
  Value(int64_t i);           // NOLINT
  Value(double d);            // NOLINT
  Value(std::string s);       // NOLINT
  Value(std::string_view s);  // NOLINT
  Value(const char* s);       // NOLINT
  Value(DateTime t);          // NOLINT
  Value(ObjectId id);         // NOLINT
  Value(Array a);             // NOLINT
  Value(Document d);          // NOLINT
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  // A machine-word integer: int32 when it fits, else int64.
  static Value Int(int64_t i);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsNumber() const;  // int32, int64 or double

  // Typed access; nullptr when the value is of another kind.
  const bool* GetBool() const;
  const int32_t* GetInt32() const;
  const int64_t* GetInt64() const;
  const double* GetDouble() const;
  const std::string* GetString() const;
  const DateTime* GetDateTime() const;
  const ObjectId* GetObjectId() const;
  const Array* GetArray() const;
  const Document* GetDocument() const;

  // Numbers of any width as int64 when exact (a double must be whole and in range), else nullopt.
  std::optional<int64_t> ToInt64() const;
  // Numbers of any width as double, else nullopt.
  std::optional<double> ToDouble() const;

  // JSON form for answers and printing: ObjectId as its hex text, DateTime as milliseconds.
  json::Value ToJson() const;

  bool operator==(const Value& other) const;

  static const char* KindName(Kind k);

 private:
  // Arrays and documents are boxed: they hold Values themselves. Copies are deep.
  std::variant<Null, bool, int32_t, int64_t, double, std::string, DateTime, ObjectId,
               std::unique_ptr<Array>, std::unique_ptr<Document>>
      v_;
};

// An ordered list of (key, value) pairs. Duplicate keys are allowed (Append keeps them, Set
// replaces the first); lookups find the first.
class Document {
 public:
  using Field = std::pair<std::string, Value>;
  using const_iterator = std::vector<Field>::const_iterator;

  Document() = default;
  Document(std::initializer_list<Field> fields);

  Document& Append(std::string key, Value value);
  Document& Set(std::string_view key, Value value);
  bool Erase(std::string_view key);  // the first field with that key

  const Value* Find(std::string_view key) const;
  // Dotted path through nested documents ("register.uid"); nullptr when any step is missing.
  const Value* FindPath(std::string_view dotted) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }

  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }
  const Field& operator[](std::size_t i) const { return fields_[i]; }

  // Keys in order (tests, diagnostics).
  std::vector<std::string> Keys() const;

  json::Value ToJson() const;
  std::string ToJsonText() const;  // one line

  bool operator==(const Document& other) const = default;

 private:
  std::vector<Field> fields_;
};

// Regex filters: the literal with every regex metacharacter escaped, so input matches as text.
std::string EscapeRegex(std::string_view literal);
// {"$regex": EscapeRegex(literal)[, "$options": options]}: "contains literal".
Document RegexContains(std::string_view literal, std::string_view options = "");

}  // namespace opsdesk::platform::mongo
