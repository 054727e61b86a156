#pragma once
// The one JSON writer of every answer. The value model is nlohmann::ordered_json: objects keep the
// order in which keys were inserted (records: declaration order; maps: insert in ascending key
// order). Output: no blanks; '<' '>' '&' as \u003c \u003e \u0026; invalid UTF-8 replaced by U+FFFD;
// doubles that are whole written without a fraction (1.0 -> 1), others in the shortest form that
// reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace opsdesk::platform::json {

using Value = nlohmann::ordered_json;

std::string Write(const Value& value);
void WriteTo(const Value& value, std::string& out);

// The deepest nesting of arrays and objects that Parse accepts. Writing, copying and sorting a
// value recurse once per level, so every value must stay well above a thread's stack: values come
// from Parse (request bodies, request values holding JSON text, stored texts), from BSON documents
// (read at most 100 levels deep, platform/mongo), from bracketed form keys (at most 64 parts,
// platform/web) or from our own code, which nests a few levels around them.
inline constexpr size_t kMaxDepth = 256;

// Parses request or stored JSON; on bad input `ok` is false, `value` null and `error` the parser's
// text. A text nested deeper than kMaxDepth is refused before it is parsed (`too_deep`). Objects
// keep the key order of the text. Every JSON text from outside goes through here.
struct ParseResult {
  bool ok = false;
  bool too_deep = false;
  bool too_many = false;  // more values than max_values
  Value value;
  std::string error;
};
// A text that may hold more than max_values values (members and elements, containers included) is
// refused before it is parsed (`too_many`): each costs a node. Parsing takes time linear in the
// text, objects with many keys included (the value model's own key lookup is a linear search, so
// the parser indexes the keys of a large object while it builds it).
ParseResult Parse(std::string_view text, size_t max_values = SIZE_MAX);

// A double in the writer's number form: 1.0 -> "1", 0.1 -> "0.1", 1e21 -> "1e+21"; NaN and
// infinities, which JSON cannot hold, become "null".
std::string FormatDouble(double value);
void WriteDouble(double value, std::string& out);

// One text as a JSON string literal, with the writer's escapes ("a<b" -> "\"a\\u003cb\"").
std::string Quote(std::string_view text);

// The same pieces appended to `out`, for answers written straight from their data (a long list
// need not become a Value first): bytes equal to what WriteTo gives for the same value.
void WriteQuoted(std::string_view text, std::string& out);
// WriteQuoted after its opening quote, which the caller has written (with what came before it).
void WriteQuotedTail(std::string_view text, std::string& out);
void WriteInt(int64_t value, std::string& out);
// The same two into room the caller made: at most kMaxQuotedTail(text.size()) and kMaxInt bytes.
// They answer the end of what they wrote.
constexpr size_t kMaxInt = 20;
constexpr size_t kMaxQuotedTail(size_t text_size) { return text_size * 6 + 1; }
char* WriteQuotedTail(std::string_view text, char* room);
char* WriteInt(int64_t value, char* room);

// A long answer written into a buffer of fixed size that is handed on each time it fills (to a
// string, or to a socket while the rest is being produced): the writer asks for room up to a
// bound once per piece and writes without checks.
class ChunkWriter {
 public:
  // Receives each full chunk and the last one; false once nobody takes the bytes any more.
  using Receiver = std::function<bool(std::string_view)>;
  explicit ChunkWriter(Receiver receiver, size_t chunk = 64 * 1024);
  // Room for at least n bytes at the cursor; hands on the chunk first when it lacks that room.
  // Then Advance to the end of what was written there.
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - cursor_) < n) Grow(n);
    return cursor_;
  }
  void Advance(char* written_end) { cursor_ = written_end; }
  void Append(std::string_view text) {
    char* p = Room(text.size());
    std::copy(text.begin(), text.end(), p);
    cursor_ = p + text.size();
  }
  // Hands on what was written since the last chunk; false when the receiver refused one.
  bool Flush();
  bool ok() const { return ok_; }

 private:
  void Grow(size_t n);
  Receiver receiver_;
  size_t size_;
  std::unique_ptr<char[]> buffer_;
  char* cursor_;
  char* end_;
  bool ok_ = true;
};

// An object of a map's members (unique keys, ascending), appended as they come: the object's own
// insertion searches its keys one by one, which made a large map quadratic.
Value ObjectOf(const std::map<std::string, Value>& members);
Value ObjectOf(std::map<std::string, Value>&& members);

// A copy whose objects, at every depth, hold their keys in ascending byte order: the wire order of
// maps (a decoded object keeps the order of its text until sorted).
Value SortedKeys(const Value& value);

}  // namespace opsdesk::platform::json
