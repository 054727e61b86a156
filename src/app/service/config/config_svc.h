#pragma once
// The config area over sys_config: its values for the common administration operations
// (records::GetById(Area(), id), records::Page(Area(), form), ...), which are its services.
#include "app/model/config/config.h"
#include "app/service/records/records.h"

namespace opsdesk::app::service::config {

using Entity = model::config::Entity;

const records::Area<Entity>& Area();

}  // namespace opsdesk::app::service::config
