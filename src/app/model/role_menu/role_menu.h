#pragma once
// The record of table sys_role_menu and its table model.
#include <cstdint>
#include <string>

#include "library/base/imodel.h"
#include "library/orm/record.h"

namespace opsdesk::app::model::role_menu {

namespace mysql = platform::mysql;

struct Entity;
using arModel = library::orm::ArModel<Entity>;

extern const std::string Table;  // "sys_role_menu"

// The table model of the group "default"; every chained call works on a copy.
arModel Model();

struct Entity : library::base::IModel {
  int64_t Id = 0;
  int64_t RoleId = 0;
  int64_t MenuId = 0;

  static const library::orm::Fields<Entity>& Fields();

  int64_t PkVal() const override { return Id; }
  std::string TableName() const override { return Table; }

  // Writes of this record: OmitEmpty gives the model with the record as data and zero numbers and
  // empty texts left out; Update and Delete address the row whose id is Id.
  arModel OmitEmpty() const;
  Result<mysql::ExecResult> Insert() const;
  Result<mysql::ExecResult> Replace() const;
  Result<mysql::ExecResult> Save() const;
  Result<mysql::ExecResult> Update() const;
  Result<mysql::ExecResult> Delete() const;
};

// The select list with the table aliased "t".
std::string Columns();

}  // namespace opsdesk::app::model::role_menu
