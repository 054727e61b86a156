#pragma once
// Sets of player ids as the statistics queries need them.
//
// DistinctValues counts the different values found at a path, comparing by stored type and value:
// an int32 5 and an int64 5 are two values, and a missing value is one value of its own.
//
// IdList is the operand of an "$in" / "$nin" over player ids. A list of up to the queried handle's
// inline id count (Mgo::inline_ids()) is sent to the server as the condition itself. A longer one
// is never sent: the query runs without that condition and the process applies it with the server's
// matching rule (numbers compare by numeric value, an array matches when one of its elements does,
// a dotted path runs through arrays of sub-documents). Both ways give the same documents, no
// command can outgrow the server's size limit, and the test server, which scans an "$in" list
// linearly for every document, keeps the cost of a plain scan.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/mongo/document.h"

namespace opsdesk::library::mongo::gamedao {

using platform::mongo::Array;
using platform::mongo::Document;
using platform::mongo::Value;

class DistinctValues {
 public:
  // value nullptr: the path was missing.
  void Add(const Value* value);
  int64_t size() const;

 private:
  std::unordered_set<int32_t> int32_;
  std::unordered_set<int64_t> int64_;
  std::unordered_set<uint64_t> double_bits_;
  std::unordered_set<std::string> strings_;
  std::unordered_set<std::string> others_;  // kind tag + JSON text
  bool missing_ = false;
  bool null_ = false;
};

class IdList {
 public:
  IdList() = default;
  explicit IdList(std::vector<int64_t> ids);

  const std::vector<int64_t>& ids() const { return ids_; }
  std::size_t size() const { return ids_.size(); }
  // Sent as the condition (true) or applied in the process (false), for a handle that sends up to
  // limit ids.
  bool Inline(std::size_t limit) const { return ids_.size() <= limit; }
  // The operand as sent: every id in the given order, duplicates kept, each an int32 when it fits
  // and an int64 otherwise.
  Array ToArray() const;
  // The server's "$in" rule for one stored value (nullptr: missing, which no id matches).
  bool Matches(const Value* value) const;
  // The same rule at a dotted path of a document ("loginTime.uid"): each step goes into an
  // embedded document or into every sub-document of an array, as the server's filters do.
  bool MatchesAt(const Document& doc, std::string_view path) const;

 private:
  std::vector<int64_t> ids_;
  std::unordered_set<int64_t> lookup_;
};

// A stored value read as an integer, the way the statistics add figures up: integers as they are,
// doubles cut toward zero (saturating), texts by the lenient text rule, true 1; anything else, and
// a missing value, 0.
int64_t AsInt64(const Value* value);

// Player ids of any stored kind as integers (AsInt64 each).
std::vector<int64_t> ToIds(const std::vector<Value>& values);

}  // namespace opsdesk::library::mongo::gamedao
