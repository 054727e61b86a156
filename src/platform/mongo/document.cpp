/*
 * Converts between a small driver-neutral value model and libbson's bson_t. It also provides
 * ObjectId hex and time helpers, the Value variant, an ordered Document and regex escaping. A
 * Value holds nested Arrays and Documents through unique_ptr, so copying a Value deep-copies the
 * whole tree. Writing walks a Document recursively and appends each Value by its kind. Reading
 * steps a bson_iter over each field, recursing into sub-documents and arrays up to a depth limit,
 * and maps BSON types the model lacks onto the nearest kind or null.
 */
#include "platform/mongo/document.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/mongo/bson_codec.h"

namespace opsdesk::platform::mongo {

// ---------------------------------------------------------------- ObjectId

namespace {

// Gives 0–15 for a hex digit of either case and -1 for any other char, so Parse rejects bad text
// with one sign check.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// libbson builds the 12 bytes, and FromOid copies them into an ObjectId.
ObjectId ObjectId::Generate() {
  bson_oid_t oid;
  bson_oid_init(&oid, nullptr);  // the default context is thread-safe
  return internal::FromOid(oid);
}

// Needs exactly 24 hex digits of either case; each pair becomes one byte with the high digit
// first, so "0a" gives 10. Any other length or a non-hex char gives nullopt, never a partly filled
// id.
std::optional<ObjectId> ObjectId::Parse(std::string_view text) {
  if (text.size() != 24) return std::nullopt;
  ObjectId id;
  for (std::size_t i = 0; i < 12; ++i) {
    int hi = HexDigit(text[2 * i]);
    int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return id;
}

// Text that does not parse yields a default-constructed ObjectId instead of an error; call Parse
// when the two must be told apart.
ObjectId ObjectId::FromHex(std::string_view text) { return Parse(text).value_or(ObjectId{}); }

// Writes the low 32 bits of the seconds big-endian into the first four bytes and leaves the other
// eight default-constructed, so 1 gives 00 00 00 01. Values outside uint32 wrap: -1 becomes ff ff
// ff ff.
ObjectId ObjectId::FromSeconds(int64_t unix_seconds) {
  ObjectId id;
  auto s = static_cast<uint32_t>(unix_seconds);
  id.bytes[0] = static_cast<uint8_t>(s >> 24);
  id.bytes[1] = static_cast<uint8_t>(s >> 16);
  id.bytes[2] = static_cast<uint8_t>(s >> 8);
  id.bytes[3] = static_cast<uint8_t>(s);
  return id;
}

// Lowercase, with the high nibble first, so a Parse of mixed-case text comes back from Hex in
// lowercase.
std::string ObjectId::Hex() const {
  static const char* digits = "0123456789abcdef";
  std::string out(24, '0');
  for (std::size_t i = 0; i < 12; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0xf];
  }
  return out;
}

// Reads the first four bytes back big-endian as an unsigned count, so the result lies in 0..2^32-1
// and is never negative; for seconds in that range it inverts FromSeconds.
int64_t ObjectId::Seconds() const {
  return (int64_t{bytes[0]} << 24) | (int64_t{bytes[1]} << 16) | (int64_t{bytes[2]} << 8) |
         int64_t{bytes[3]};
}

bool ObjectId::IsZero() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

// ---------------------------------------------------------------- Value

Value::Value() : v_(Null{}) {}
Value::Value(std::nullptr_t) : v_(Null{}) {}
Value::Value(bool b) : v_(b) {}
Value::Value(int32_t i) : v_(i) {}
Value::Value(int64_t i) : v_(i) {}
Value::Value(double d) : v_(d) {}
Value::Value(std::string s) : v_(std::move(s)) {}
Value::Value(std::string_view s) : v_(std::string(s)) {}
Value::Value(const char* s) : v_(std::string(s ? s : "")) {}
Value::Value(DateTime t) : v_(t) {}
Value::Value(ObjectId id) : v_(id) {}
Value::Value(Array a) : v_(std::make_unique<Array>(std::move(a))) {}
Value::Value(Document d) : v_(std::make_unique<Document>(std::move(d))) {}

// Starts as Null and delegates to copy assignment, so the deep copy of arrays and documents lives
// in one place.
Value::Value(const Value& o) : v_(Null{}) { *this = o; }
Value::Value(Value&& o) noexcept = default;
Value& Value::operator=(Value&& o) noexcept = default;
Value::~Value() = default;

// A variant holding unique_ptr cannot be copied as is, so the Array and Document cases allocate a
// fresh pointee copied from the source; the other cases copy the scalar directly.
Value& Value::operator=(const Value& o) {
  if (this == &o) return *this;
  switch (o.kind()) {
    case Kind::Array:
      v_ = std::make_unique<Array>(*std::get<std::unique_ptr<Array>>(o.v_));
      break;
    case Kind::Document:
      v_ = std::make_unique<Document>(*std::get<std::unique_ptr<Document>>(o.v_));
      break;
    case Kind::Null:
      v_ = Null{};
      break;
    case Kind::Bool:
      v_ = std::get<bool>(o.v_);
      break;
    case Kind::Int32:
      v_ = std::get<int32_t>(o.v_);
      break;
    case Kind::Int64:
      v_ = std::get<int64_t>(o.v_);
      break;
    case Kind::Double:
      v_ = std::get<double>(o.v_);
      break;
    case Kind::String:
      v_ = std::get<std::string>(o.v_);
      break;
    case Kind::DateTime:
      v_ = std::get<DateTime>(o.v_);
      break;
    case Kind::ObjectId:
      v_ = std::get<ObjectId>(o.v_);
      break;
  }
  return *this;
}

// Picks the narrowest kind that fits: 5 becomes Int32 and 3000000000 becomes Int64.
Value Value::Int(int64_t i) {
  if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
    return Value(static_cast<int32_t>(i));
  return Value(i);
}

bool Value::IsNumber() const {
  auto k = kind();
  return k == Kind::Int32 || k == Kind::Int64 || k == Kind::Double;
}

const bool* Value::GetBool() const { return std::get_if<bool>(&v_); }
const int32_t* Value::GetInt32() const { return std::get_if<int32_t>(&v_); }
const int64_t* Value::GetInt64() const { return std::get_if<int64_t>(&v_); }
const double* Value::GetDouble() const { return std::get_if<double>(&v_); }
const std::string* Value::GetString() const { return std::get_if<std::string>(&v_); }
const DateTime* Value::GetDateTime() const { return std::get_if<DateTime>(&v_); }
const ObjectId* Value::GetObjectId() const { return std::get_if<ObjectId>(&v_); }
const Array* Value::GetArray() const {
  auto p = std::get_if<std::unique_ptr<Array>>(&v_);
  return p ? p->get() : nullptr;
}
const Document* Value::GetDocument() const {
  auto p = std::get_if<std::unique_ptr<Document>>(&v_);
  return p ? p->get() : nullptr;
}

// The integer kinds always convert. A double converts only when it is finite, whole and in range:
// 3.0 gives 3, while 3.5 and 1e19 give nullopt. Every other kind gives nullopt.
std::optional<int64_t> Value::ToInt64() const {
  if (auto p = GetInt32()) return *p;
  if (auto p = GetInt64()) return *p;
  if (auto p = GetDouble()) {
    double d = *p;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0)
      return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// Int64 values beyond 2^53 round to the nearest double; non-numeric kinds give nullopt.
std::optional<double> Value::ToDouble() const {
  if (auto p = GetInt32()) return static_cast<double>(*p);
  if (auto p = GetInt64()) return static_cast<double>(*p);
  if (auto p = GetDouble()) return *p;
  return std::nullopt;
}

// A DateTime becomes its millisecond count and an ObjectId its 24-char hex string. The JSON
// therefore cannot tell them apart from a plain integer or string.
json::Value Value::ToJson() const {
  switch (kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return *GetBool();
    case Kind::Int32:
      return *GetInt32();
    case Kind::Int64:
      return *GetInt64();
    case Kind::Double:
      return *GetDouble();
    case Kind::String:
      return *GetString();
    case Kind::DateTime:
      return GetDateTime()->millis;
    case Kind::ObjectId:
      return GetObjectId()->Hex();
    case Kind::Array: {
      json::Value out = json::Value::array();
      for (const auto& v : *GetArray()) out.push_back(v.ToJson());
      return out;
    }
    case Kind::Document:
      return GetDocument()->ToJson();
  }
  return nullptr;
}

// Kinds must match, so Int32 1 and Int64 1 are unequal. Nested values compare their pointees,
// because comparing the unique_ptrs would compare addresses. Doubles use ==, so NaN never equals
// itself.
bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::Array:
      return *GetArray() == *o.GetArray();
    case Kind::Document:
      return *GetDocument() == *o.GetDocument();
    default:
      return v_ == o.v_;
  }
}

const char* Value::KindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Int32:
      return "int32";
    case Kind::Int64:
      return "int64";
    case Kind::Double:
      return "double";
    case Kind::String:
      return "string";
    case Kind::DateTime:
      return "datetime";
    case Kind::ObjectId:
      return "objectId";
    case Kind::Array:
      return "array";
    case Kind::Document:
      return "document";
  }
  return "?";
}

// ---------------------------------------------------------------- Document

Document::Document(std::initializer_list<Field> fields) : fields_(fields) {}

// Does not look for an existing key, so duplicates can arise; Find, Set and Erase only ever see
// the first of them.
Document& Document::Append(std::string key, Value value) {
  fields_.emplace_back(std::move(key), std::move(value));
  return *this;
}

// Overwrites the first field with this key in place, keeping its position; otherwise it appends
// the field at the end.
Document& Document::Set(std::string_view key, Value value) {
  for (auto& f : fields_) {
    if (f.first == key) {
      f.second = std::move(value);
      return *this;
    }
  }
  return Append(std::string(key), std::move(value));
}

// Removes only the first field with the key and reports whether one was found.
bool Document::Erase(std::string_view key) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->first == key) {
      fields_.erase(it);
      return true;
    }
  }
  return false;
}

const Value* Document::Find(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.first == key) return &f.second;
  return nullptr;
}

// Walks "a.b.c" one segment per pass: it finds "a", requires that value to be a Document, then
// continues with "b.c". Segments are not array indexes, so a path through an array gives nullptr.
// An empty segment, as in "a..b", looks up the key "".
const Value* Document::FindPath(std::string_view dotted) const {
  const Document* doc = this;
  while (true) {
    auto dot = dotted.find('.');
    const Value* v = doc->Find(dotted.substr(0, dot));
    if (v == nullptr || dot == std::string_view::npos) return v;
    doc = v->GetDocument();
    if (doc == nullptr) return nullptr;
    dotted.remove_prefix(dot + 1);
  }
}

std::vector<std::string> Document::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(fields_.size());
  for (const auto& f : fields_) keys.push_back(f.first);
  return keys;
}

json::Value Document::ToJson() const {
  json::Value out = json::Value::object();
  for (const auto& f : fields_) out[f.first] = f.second.ToJson();
  return out;
}

// Compact output (indent -1); the replace handler substitutes invalid UTF-8 in strings instead of
// throwing.
std::string Document::ToJsonText() const {
  return ToJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---------------------------------------------------------------- regex

std::string EscapeRegex(std::string_view literal) {
  // Puts a backslash before each listed metacharacter so the text matches itself, so "a.b" becomes
  // a\.b. The reserve covers the case where every char is escaped.
  static constexpr std::string_view kMeta = R"(\^$.|?*+()[]{}-/)";
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    if (kMeta.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Gives {$regex: escaped literal} plus $options only when options is non-empty, for use as a
// field's match condition.
Document RegexContains(std::string_view literal, std::string_view options) {
  Document d{{"$regex", EscapeRegex(literal)}};
  if (!options.empty()) d.Append("$options", std::string(options));
  return d;
}

// ---------------------------------------------------------------- BSON

namespace internal {

// Copies the 12 raw bytes as they are; FromOid below does the reverse.
bson_oid_t ToOid(const ObjectId& id) {
  bson_oid_t oid;
  std::memcpy(oid.bytes, id.bytes.data(), 12);
  return oid;
}

ObjectId FromOid(const bson_oid_t& oid) {
  ObjectId id;
  std::memcpy(id.bytes.data(), oid.bytes, 12);
  return id;
}

namespace {

void AppendDocument(bson_t* out, const Document& doc);
void AppendArray(bson_t* out, const Array& arr);

// Each case appends one typed element under the given key and length. Arrays and documents open a
// child, fill it recursively and close it; the begin and end calls must pair.
void AppendValue(bson_t* out, const char* key, int key_len, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      bson_append_null(out, key, key_len);
      break;
    case Value::Kind::Bool:
      bson_append_bool(out, key, key_len, *v.GetBool());
      break;
    case Value::Kind::Int32:
      bson_append_int32(out, key, key_len, *v.GetInt32());
      break;
    case Value::Kind::Int64:
      bson_append_int64(out, key, key_len, *v.GetInt64());
      break;
    case Value::Kind::Double:
      bson_append_double(out, key, key_len, *v.GetDouble());
      break;
    case Value::Kind::String: {
      const auto& s = *v.GetString();
      bson_append_utf8(out, key, key_len, s.data(), static_cast<int>(s.size()));
      break;
    }
    case Value::Kind::DateTime:
      bson_append_date_time(out, key, key_len, v.GetDateTime()->millis);
      break;
    case Value::Kind::ObjectId: {
      bson_oid_t oid = ToOid(*v.GetObjectId());
      bson_append_oid(out, key, key_len, &oid);
      break;
    }
    case Value::Kind::Array: {
      bson_t child;
      bson_append_array_begin(out, key, key_len, &child);
      AppendArray(&child, *v.GetArray());
      bson_append_array_end(out, &child);
      break;
    }
    case Value::Kind::Document: {
      bson_t child;
      bson_append_document_begin(out, key, key_len, &child);
      AppendDocument(&child, *v.GetDocument());
      bson_append_document_end(out, &child);
      break;
    }
  }
}

// Fields are written in document order, duplicates included.
void AppendDocument(bson_t* out, const Document& doc) {
  for (const auto& [k, v] : doc) AppendValue(out, k.data(), static_cast<int>(k.size()), v);
}

// A BSON array is a document keyed "0", "1", and so on. bson_uint32_to_string sets key to the
// decimal index text, using buf if it needs to, and returns its length.
void AppendArray(bson_t* out, const Array& arr) {
  for (std::size_t i = 0; i < arr.size(); ++i) {
    const char* key;
    char buf[16];
    auto len = bson_uint32_to_string(static_cast<uint32_t>(i), &key, buf, sizeof buf);
    AppendValue(out, key, static_cast<int>(len), arr[i]);
  }
}

Status ReadValue(bson_iter_t* it, Value& out, int depth);

// Fields are appended in the order read. The first value that fails stops the loop, leaving out
// partly filled.
Status ReadDocument(bson_iter_t* it, Document& out, int depth) {
  while (bson_iter_next(it)) {
    uint32_t key_len = bson_iter_key_len(it);
    std::string key(bson_iter_key(it), key_len);
    Value v;
    Status st = ReadValue(it, v, depth);
    if (!st.ok()) return st;
    out.Append(std::move(key), std::move(v));
  }
  return Ok();
}

// Top-level fields read at depth 0 and each nested level adds one, so a tree more than 100 levels
// deep fails instead of recursing further.
Status ReadValue(bson_iter_t* it, Value& out, int depth) {
  if (depth > 100) return Status::Fail("document nested too deeply");
  switch (bson_iter_type(it)) {
    case BSON_TYPE_DOUBLE:
      out = bson_iter_double(it);
      break;
    case BSON_TYPE_UTF8:
    // A symbol is read as a plain string.
    case BSON_TYPE_SYMBOL: {
      uint32_t len = 0;
      const char* s = bson_iter_type(it) == BSON_TYPE_UTF8 ? bson_iter_utf8(it, &len)
                                                           : bson_iter_symbol(it, &len);
      out = std::string(s, len);
      break;
    }
    case BSON_TYPE_DOCUMENT:
    // Both kinds are read as a document. For an array the "0", "1" keys are then dropped and the
    // values kept in order.
    case BSON_TYPE_ARRAY: {
      bson_iter_t child;
      if (!bson_iter_recurse(it, &child)) return Status::Fail("corrupt BSON");
      Document d;
      Status st = ReadDocument(&child, d, depth + 1);
      if (!st.ok()) return st;
      if (bson_iter_type(it) == BSON_TYPE_DOCUMENT) {
        out = std::move(d);
      } else {
        Array a;
        a.reserve(d.size());
        for (const auto& f : d) a.push_back(f.second);
        out = std::move(a);
      }
      break;
    }
    case BSON_TYPE_OID:
      out = FromOid(*bson_iter_oid(it));
      break;
    case BSON_TYPE_BOOL:
      out = bson_iter_bool(it);
      break;
    case BSON_TYPE_DATE_TIME:
      out = DateTime{bson_iter_date_time(it)};
      break;
    case BSON_TYPE_INT32:
      out = bson_iter_int32(it);
      break;
    case BSON_TYPE_INT64:
      out = bson_iter_int64(it);
      break;
    // Keeps only the seconds part as milliseconds; the increment is dropped.
    case BSON_TYPE_TIMESTAMP: {
      uint32_t t = 0, inc = 0;
      bson_iter_timestamp(it, &t, &inc);
      out = DateTime{int64_t{t} * 1000};
      break;
    }
    // Converts through its decimal text and strtod, so precision beyond a double is lost.
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t dec;
      bson_iter_decimal128(it, &dec);
      char buf[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&dec, buf);
      out = std::strtod(buf, nullptr);
      break;
    }
    default:  // null, undefined, binary, regex, code, min/max key: nothing this system reads
      out = Value();
      break;
  }
  return Ok();
}

}  // namespace

// The returned BsonPtr owns the new bson_t.
BsonPtr ToBson(const Document& doc) {
  BsonPtr b(bson_new());
  AppendDocument(b.get(), doc);
  return b;
}

BsonPtr ArrayToBson(const Array& array) {
  BsonPtr b(bson_new());
  AppendArray(b.get(), array);
  return b;
}

// Fails on a bad header or on any nested read failure; otherwise it returns the fields in BSON
// order.
Result<Document> FromBson(const bson_t* bson) {
  bson_iter_t it;
  if (!bson_iter_init(&it, bson)) return Result<Document>::Fail("corrupt BSON document");
  Document d;
  Status st = ReadDocument(&it, d, 0);
  OPSDESK_RETURN_IF_ERROR(st);
  return d;
}

}  // namespace internal

}  // namespace opsdesk::platform::mongo
