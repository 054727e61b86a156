#pragma once
// The GM area's list views: one description each (views.cpp), whose routes join the area's table.
#include <vector>

#include "app/context/route.h"
#include "app/service/shared/list_view.h"
#include "library/mongo/gm/records.h"

namespace opsdesk::app::api::gm {

// The routes of the area's list views.
std::vector<app::Route> ListViews();

// The list of mail to players (its row is pinned by the unit tests).
extern const service::shared::ListView<library::mongo::gm::SendMailLog> kMailList;

}  // namespace opsdesk::app::api::gm
