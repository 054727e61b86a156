#include "platform/json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/escape_scan.h"

namespace opsdesk::platform::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes copied as they are: printable ASCII other than the quote, the backslash and < > &.
constexpr text::PlainBytes kPlain = [] {
  text::PlainBytes t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

// The same bytes, and whole well-formed UTF-8 sequences, sixteen at a time where the processor can.
using PlainBlocks = text::PrintableUtf8Blocks<'"', '\\', '<', '>', '&'>;
constexpr bool SameAsTable() {
  for (int c = 0; c < 256; ++c) {
    if (PlainBlocks::Plain(static_cast<unsigned char>(c)) != kPlain[static_cast<size_t>(c)])
      return false;
  }
  return true;
}
static_assert(SameAsTable(), "the block test and the table must hold the same bytes plain");

// Output into room the caller made beforehand (kMaxQuotedTail): no check of room per piece.
struct RoomOut {
  char* p;
  void append(const char* s, size_t n) {
    std::memcpy(p, s, n);
    p += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) { *p++ = c; }
};

// The text's escaped bytes and the closing quote, to a string or into made room.
template <typename Out>
void WriteStringTail(std::string_view s, Out& out) {
  if (PlainBlocks::AllPlain(s)) {
    out.append(s.data(), s.size());
    out.push_back('"');
    return;
  }
  size_t run = 0;  // start of the bytes not yet appended, which all go out unchanged
  for (size_t i = text::NextToEscape<true>(s, 0, kPlain, PlainBlocks{}); i < s.size();
       i = text::NextToEscape<true>(s, i + 1, kPlain, PlainBlocks{})) {
    const auto c = static_cast<unsigned char>(s[i]);
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default:
        if (c >= 0x80) {  // not well-formed UTF-8
          out.append(kReplacement);
        } else {
          // Control characters, and < > & so that an answer embedded in an HTML page cannot open
          // or close a tag.
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        }
    }
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void WriteString(std::string_view s, std::string& out) {
  out.push_back('"');
  WriteStringTail(s, out);
}

template <typename Int>
void WriteInteger(Int v, std::string& out) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  (void)ec;
  out.append(buf.data(), end);
}

}  // namespace

void WriteDouble(double v, std::string& out) {
  if (!std::isfinite(v)) {  // JSON has no form for these
    out.append("null");
    return;
  }
  if (v == 0) {
    out.append("0");
    return;
  }
  std::array<char, 64> buf{};
  const double a = std::fabs(v);
  // Plain decimal notation in the usual range (whole values then carry no fraction), exponent
  // notation for very large and very small magnitudes; both the shortest text that reads back.
  const bool plain = a >= 1e-6 && a < 1e21;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
  (void)ec;
  std::string_view text(buf.data(), static_cast<size_t>(end - buf.data()));
  if (plain) {
    out.append(text);
    return;
  }
  // "1e-07" -> "1e-7", "1e+21" stays.
  const size_t e = text.find('e');
  out.append(text.substr(0, e + 2));
  std::string_view digits = text.substr(e + 2);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  out.append(digits);
}

void WriteTo(const Value& value, std::string& out) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out.append("null");
      return;
    case Value::value_t::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return;
    case Value::value_t::number_integer:
      WriteInteger(value.get<int64_t>(), out);
      return;
    case Value::value_t::number_unsigned:
      WriteInteger(value.get<uint64_t>(), out);
      return;
    case Value::value_t::number_float:
      WriteDouble(value.get<double>(), out);
      return;
    case Value::value_t::string:
      WriteString(value.get_ref<const std::string&>(), out);
      return;
    case Value::value_t::binary: {
      out.push_back('[');
      bool first = true;
      for (auto b : value.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        WriteInteger(static_cast<unsigned>(b), out);
      }
      out.push_back(']');
      return;
    }
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        WriteTo(item, out);
      }
      out.push_back(']');
      return;
    }
    case Value::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(it.key(), out);
        out.push_back(':');
        WriteTo(it.value(), out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string Write(const Value& value) {
  std::string out;
  WriteTo(value, out);
  return out;
}

std::string FormatDouble(double v) {
  std::string out;
  WriteDouble(v, out);
  return out;
}

void WriteQuoted(std::string_view text, std::string& out) { WriteString(text, out); }
void WriteQuotedTail(std::string_view text, std::string& out) { WriteStringTail(text, out); }
char* WriteQuotedTail(std::string_view text, char* room) {
  RoomOut out{room};
  WriteStringTail(text, out);
  return out.p;
}

void WriteInt(int64_t value, std::string& out) { WriteInteger(value, out); }
char* WriteInt(int64_t value, char* room) { return std::to_chars(room, room + kMaxInt, value).ptr; }

ChunkWriter::ChunkWriter(Receiver receiver, size_t chunk)
    : receiver_(std::move(receiver)),
      size_(chunk),
      buffer_(std::make_unique_for_overwrite<char[]>(chunk)),
      cursor_(buffer_.get()),
      end_(buffer_.get() + chunk) {}

bool ChunkWriter::Flush() {
  if (cursor_ != buffer_.get()) {
    if (ok_ && !receiver_(std::string_view(buffer_.get(), cursor_ - buffer_.get()))) ok_ = false;
    cursor_ = buffer_.get();
  }
  return ok_;
}

void ChunkWriter::Grow(size_t n) {
  Flush();
  if (n > size_) {  // a piece larger than a chunk: a buffer that holds it
    size_ = n;
    buffer_ = std::make_unique_for_overwrite<char[]>(n);
    cursor_ = buffer_.get();
    end_ = buffer_.get() + n;
  }
}

std::string Quote(std::string_view text) {
  std::string out;
  WriteString(text, out);
  return out;
}

Value ObjectOf(const std::map<std::string, Value>& members) {
  Value out = Value::object();
  auto& object = out.get_ref<Value::object_t&>();
  object.reserve(members.size());
  for (const auto& [key, value] : members) object.Container::emplace_back(key, value);
  return out;
}

Value ObjectOf(std::map<std::string, Value>&& members) {
  Value out = Value::object();
  auto& object = out.get_ref<Value::object_t&>();
  object.reserve(members.size());
  for (auto& [key, value] : members) object.Container::emplace_back(key, std::move(value));
  return out;
}

Value SortedKeys(const Value& value) {
  if (value.is_array()) {
    Value out = Value::array();
    for (const auto& item : value) out.push_back(SortedKeys(item));
    return out;
  }
  if (!value.is_object()) return value;
  // The keys are unique: appended without the object's linear search for each.
  std::vector<std::pair<const std::string*, const Value*>> members;
  members.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &*it);
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  Value out = Value::object();
  auto& sorted = out.get_ref<Value::object_t&>();
  sorted.reserve(members.size());
  for (const auto& [key, member] : members)
    sorted.Container::emplace_back(*key, SortedKeys(*member));
  return out;
}

namespace {

// One pass over the text, brackets and commas inside strings not counting: whether it opens more
// than kMaxDepth arrays and objects at once (for a well-formed text, its nesting depth), and how
// many values it holds at most (1 + commas + openings), counted up to max_values + 1.
struct Shape {
  bool too_deep = false;
  size_t values = 1;
};
Shape ScanShape(std::string_view text, size_t max_values) {
  Shape shape;
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        shape.too_deep = true;
        return shape;
      }
      if (shape.values <= max_values) ++shape.values;
    } else if (c == ',') {
      if (shape.values <= max_values) ++shape.values;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return shape;
}

// Builds the value of a text as the library's own parser does (of a key given twice, the first
// place and the last value), but finds an object's keys by a hash index once it has more than a
// few: the object's own lookup is a linear search, which made a large object quadratic.
class Builder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit Builder(Value& root) : root_(root) {}

  bool null() { return Put(Value(nullptr)); }
  bool boolean(bool v) { return Put(Value(v)); }
  bool number_integer(number_integer_t v) { return Put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return Put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return Put(Value(v)); }
  bool string(string_t& v) { return Put(Value(std::move(v))); }
  bool binary(binary_t& v) { return Put(Value::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(Value::object()); }
  bool start_array(std::size_t) { return Open(Value::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& key) {
    Open_& top = open_.back();
    auto& members = top.value->get_ref<Value::object_t&>();
    if (auto found = Find(top, members, key); found != kNone) {
      slot_ = &(members.begin() + static_cast<std::ptrdiff_t>(found))->second;
      return true;
    }
    if (!top.index.empty() || members.size() >= kLinearKeys) {
      if (top.index.empty()) {
        size_t i = 0;
        for (const auto& member : members) top.index.emplace(member.first, i++);
      }
      top.index.emplace(key, members.size());
    }
    // Appended without the object's own search: the key is known to be new.
    members.Container::emplace_back(std::move(key), nullptr);
    slot_ = &members.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    error_ = e.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kLinearKeys = 16;  // below this a search is cheaper than an index
  static constexpr size_t kNone = SIZE_MAX;
  struct Open_ {
    Value* value;
    std::unordered_map<std::string, size_t> index;  // key -> member, once the object is large
  };

  static size_t Find(const Open_& top, const Value::object_t& members, const std::string& key) {
    if (!top.index.empty()) {
      auto it = top.index.find(key);
      return it == top.index.end() ? kNone : it->second;
    }
    size_t i = 0;
    for (const auto& member : members) {
      if (member.first == key) return i;
      ++i;
    }
    return kNone;
  }

  // Only the innermost open container grows, so the pointers to the outer ones stay valid.
  Value* Place(Value&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = open_.back().value;
    if (top->is_array()) {
      top->get_ref<Value::array_t&>().push_back(std::move(v));
      return &top->get_ref<Value::array_t&>().back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool Put(Value&& v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Value&& v) {
    open_.push_back({Place(std::move(v)), {}});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  Value& root_;
  std::vector<Open_> open_;
  Value* slot_ = nullptr;  // the member whose value comes next
  std::string error_;
};

}  // namespace

ParseResult Parse(std::string_view text, size_t max_values) {
  ParseResult r;
  const Shape shape = ScanShape(text, max_values);
  if (shape.too_deep) {
    r.too_deep = true;
    r.error = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
    return r;
  }
  if (shape.values > max_values) {
    r.too_many = true;
    r.error = "JSON holds more than " + std::to_string(max_values) + " values";
    return r;
  }
  try {
    Builder builder(r.value);
    r.ok = Value::sax_parse(text.begin(), text.end(), &builder);
    if (!r.ok) r.error = builder.error();
  } catch (const Value::exception& e) {
    r.ok = false;
    r.error = e.what();
  }
  if (!r.ok) r.value = Value();
  return r;
}

}  // namespace opsdesk::platform::json
