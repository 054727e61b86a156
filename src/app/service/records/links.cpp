/*
 * Splits a comma list into link ids; "3,,x" gives 3, 0, 0, each piece read by the lenient ToInt.
 */
#include "app/service/records/links.h"

#include "platform/conv/conv.h"

namespace opsdesk::app::service::records {

std::vector<int64_t> Ids(const std::string& list) {
  std::vector<int64_t> out;
  if (list.empty()) return out;
  for (const auto& piece : platform::conv::Split(list, ',')) {
    out.push_back(platform::conv::ToInt(piece));
  }
  return out;
}

}  // namespace opsdesk::app::service::records
