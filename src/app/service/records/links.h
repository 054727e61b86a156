#pragma once
// The link tables of the administration areas (an operator's roles, a role's menus): each is an
// Area for the common List, and an owner's links are replaced as a whole from a comma list.
#include <cstdint>
#include <string>
#include <vector>

#include "app/service/records/records.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::records {

// The ids between the commas of a list, an empty or non-numeric piece giving 0; none for "".
std::vector<int64_t> Ids(const std::string& list);

// Replaces the links of `owner` (the rows where `owner_where`, " user_id = ?") with one link for
// each id of `ids` (owner in the field `owner_field`, the id in `id_field`), in one transaction:
// on any failure the former links stay. An owner below 1: the error "参数错误".
template <typename L>
Status ReplaceLinks(mysql::Db* db, const Area<L>& area, const char* owner_where,
                    int64_t L::*owner_field, int64_t L::*id_field, int64_t owner,
                    const std::string& ids) {
  if (owner < 1) return InvalidError("参数错误");
  if (!db) return Status(Error{"database not configured"});
  return db->Transaction([&](mysql::Tx& tx) -> Status {
    OPSDESK_RETURN_IF_ERROR(area.model(db).TX(tx).Where(owner_where, {owner}).Delete());
    for (int64_t id : Ids(ids)) {
      L link;
      link.*owner_field = owner;
      link.*id_field = id;
      OPSDESK_RETURN_IF_ERROR(area.model(db).TX(tx).Data(link).Insert());
    }
    return Ok();
  });
}

}  // namespace opsdesk::app::service::records
