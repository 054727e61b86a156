#pragma once
// The config area over sys_config: its values for the common administration operations
// (admin::GetById(Area(), id), admin::Page(Area(), form), ...), which are its services.
#include "app/model/config/config.h"
#include "app/service/admin/admin.h"

namespace opsdesk::app::service::config {

using Entity = model::config::Entity;

const admin::Area<Entity>& Area();

}  // namespace opsdesk::app::service::config
