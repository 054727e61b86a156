#pragma once
// The game console's list views: one description each (views.cpp), whose routes join the area's
// table.
#include <vector>

#include "app/context/route.h"

namespace opsdesk::app::api::game {

// The routes of the area's list views.
std::vector<app::Route> ListViews();

}  // namespace opsdesk::app::api::game
