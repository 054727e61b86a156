/*
 * Reads the (creatday, day) pairs a statistics collection already holds into a StoredPairs set,
 * through a projected find whose failures are printed.
 */
#include "library/task/stored_pairs.h"

#include "platform/log/log.h"

namespace opsdesk::library::task {

Result<StoredPairs> LoadStoredPairs(const mongo::Mgo& collection) {
  mongo::FindOptions options;
  options.projection = mongo::Document{{"creatday", 1}, {"day", 1}, {"_id", 0}};
  mongo::Cursor cursor = collection.Find(mongo::Document{}, options, mongo::Report::Print);
  OPSDESK_RETURN_IF_ERROR(cursor);
  StoredPairs pairs;
  mongo::Document doc;
  while (cursor.Next(doc)) {
    const auto* creatday = doc.Find("creatday");
    const auto* day = doc.Find("day");
    if (creatday == nullptr || day == nullptr || creatday->GetString() == nullptr) continue;
    // A "day" that ToInt64 cannot convert is skipped, and repeated pairs collapse in the set.
    if (auto k = day->ToInt64()) pairs.Add(*creatday->GetString(), *k);
  }
  // A cursor that ends in error fails the whole load, so a partial set is never returned.
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(cursor));
  return pairs;
}

}  // namespace opsdesk::library::task
