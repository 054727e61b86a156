#pragma once
// The log area over sys_log: its values for the common administration operations
// (admin::GetById(Area(), id), admin::Page(Area(), form), ...), which are its services.
#include "app/model/log/log.h"
#include "app/service/admin/admin.h"

namespace opsdesk::app::service::log {

using Entity = model::log::Entity;

const admin::Area<Entity>& Area();

}  // namespace opsdesk::app::service::log
