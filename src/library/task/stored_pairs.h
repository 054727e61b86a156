#pragma once
// The (registration day, day offset) pairs that a statistics collection already holds, read once
// per run: the jobs that fill one record per pair compute only the pairs missing here.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "library/mongo/mgo.h"
#include "platform/core/result.h"

namespace opsdesk::library::task {

class StoredPairs {
 public:
  bool Has(std::string_view creatday, int64_t day) const {
    return pairs_.count(std::make_pair(std::string(creatday), day)) > 0;
  }
  void Add(std::string creatday, int64_t day) { pairs_.emplace(std::move(creatday), day); }
  size_t size() const { return pairs_.size(); }

 private:
  std::set<std::pair<std::string, int64_t>> pairs_;
};

// Every ("creatday", "day") of the collection, streamed through a projected find. A document
// whose "creatday" is not a text or whose "day" is not a whole number names no pair. A failed
// read is a failure (printed), never an empty set.
Result<StoredPairs> LoadStoredPairs(const mongo::Mgo& collection);

}  // namespace opsdesk::library::task
