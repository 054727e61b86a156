/*
 * Gives the role record its write operations. Each hands the sys_role model on the group
 * "default", together with the record, to the matching EntityOps function, so none of them takes a
 * Db.
 */
#include "app/model/role/role.h"

namespace opsdesk::app::model::role {

using Ops = library::orm::EntityOps<Entity>;

arModel Entity::OmitEmpty() const { return Ops::OmitEmpty(Model(), *this); }
Result<mysql::ExecResult> Entity::Insert() const { return Ops::Insert(Model(), *this); }
Result<mysql::ExecResult> Entity::Replace() const { return Ops::Replace(Model(), *this); }
Result<mysql::ExecResult> Entity::Save() const { return Ops::Save(Model(), *this); }
Result<mysql::ExecResult> Entity::Update() const { return Ops::Update(Model(), *this); }
Result<mysql::ExecResult> Entity::Delete() const { return Ops::Delete(Model(), *this); }

}  // namespace opsdesk::app::model::role
