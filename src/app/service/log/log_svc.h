#pragma once
// The log area over sys_log: its values for the common administration operations
// (records::GetById(Area(), id), records::Page(Area(), form), ...), which are its services.
#include "app/model/log/log.h"
#include "app/service/records/records.h"

namespace opsdesk::app::service::log {

using Entity = model::log::Entity;

const records::Area<Entity>& Area();

}  // namespace opsdesk::app::service::log
