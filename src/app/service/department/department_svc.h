#pragma once
// The department area over sys_department: its values for the common administration operations
// (records::GetById(Area(), id), records::Page(Area(), form), ...), which are its services, and the
// child lookup.
#include <optional>

#include "app/model/department/department.h"
#include "app/service/records/records.h"

namespace opsdesk::app::service::department {

using Entity = model::department::Entity;
using library::base::BaseForm;

const records::Area<Entity>& Area();

// The first department matching the form's "id" and "parentId" (the child check before Delete).
Result<std::optional<Entity>> GetOne(platform::mysql::Db* db, const BaseForm& form);

}  // namespace opsdesk::app::service::department
