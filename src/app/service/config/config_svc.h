#pragma once
// The config area's services over sys_config: the common administration operations with this
// area's filters.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/model/config/config.h"
#include "app/service/admin/admin.h"

namespace opsdesk::app::service::config {

using Entity = model::config::Entity;
using library::base::BaseForm;

// The input of Save: the record plus the acting operator.
struct Request : Entity {
  int64_t UserId = 0;
};

const admin::Area<Entity>& Area();

Result<std::optional<Entity>> GetById(int64_t id);
Result<int64_t> Delete(int64_t id, int64_t user_id);
Result<int64_t> Save(const Request& request);
Result<std::vector<Entity>> List(const BaseForm& form);
Result<std::optional<std::vector<Entity>>> Page(BaseForm& form);

}  // namespace opsdesk::app::service::config
