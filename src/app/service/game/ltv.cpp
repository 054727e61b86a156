/*
 * Builds the lifetime-value rows by handing DayRows a factory that makes one adder per
 * registration day, so each day's running sum starts again at zero. Each adder decodes a record as
 * LogLTV and, when that fails, reads the same members one by one with StoredWhole, so a damaged
 * record still adds its figures.
 */
#include "app/service/game/ltv.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/service/game/retention.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/util/record.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

using library::mongo::Document;
using platform::json::Value;

// Prints two decimals, then reads the text back: 150 gives "1.50" and then 1.5, and 5 gives "0.05"
// and then 0.05. The result is the double nearest the printed two-decimal text.
double Yuan(int64_t cents) {
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(cents) / 100);
  return std::strtod(text, nullptr);
}

Result<Value> LtvRows(const library::mongo::Mgo& handle,
                      const std::vector<platform::time::Date>& days, std::string_view server_id) {
  // DayRows calls the outer lambda once per day, so the captured sum never carries from one day to
  // the next.
  return DayRows(handle, days, server_id, [] {
    // The running sum of one day; it adds the rounded amounts and is not rounded again.
    return [sum = 0.0](const Document& doc, Value& row) mutable {
      auto record = library::mongo::util::FromDocument<library::mongo::gameinfo::LogLTV>(doc);
      int64_t newuser = 0, k = 0, cents = 0;
      if (record.ok()) {
        newuser = record->NewUser;
        k = record->Day;
        cents = record->DayAmount;
      } else {
        newuser = StoredWhole(doc, "newuser");
        k = StoredWhole(doc, "day");
        cents = StoredWhole(doc, "dayamount");
      }
      const double amount = Yuan(cents);
      sum += amount;
      row["new"] = newuser;
      // A later record with the same offset k overwrites both keys. With amounts 1.5 at k=1 and
      // then 0.05 at k=2, daysum1 is 1.5 and daysum2 is 1.55.
      row["day" + std::to_string(k)] = amount;
      row["daysum" + std::to_string(k)] = sum;
      // Logged only after the row is filled, so a record that does not decode still counts.
      if (!record.ok()) platform::log::Stderr(record.error());
    };
  });
}

}  // namespace opsdesk::app::service::game
