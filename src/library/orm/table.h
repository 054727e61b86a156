#pragma once
// One description per MySQL table, from which the record, its field table and the table model are
// derived. C++ has no reflection, so the description is a list macro that names each field once:
//
//   #define OPSDESK_SYS_ROLE_MENU(COLUMN, NO_COLUMN) (one line a field, joined by backslashes)
//     COLUMN(Int, Id, "id", "id", Primary)
//     COLUMN(Int, RoleId, "role_id", "roleId", Plain)
//     COLUMN(Int, MenuId, "menu_id", "menuId", Plain)
//   namespace opsdesk::app::model::role_menu {
//   OPSDESK_ORM_TABLE("sys_role_menu", OPSDESK_SYS_ROLE_MENU)
//   }
//
// COLUMN(kind, member, column, JSON name, key): kind Int (64-bit) or Text; key Plain, Primary or
// Unique. NO_COLUMN(member, JSON name, WhenEmpty): a text filled by page joins, never stored; Omit
// leaves it out of JSON when empty, Write always writes it. Columns come first, in schema order.
//
// OPSDESK_ORM_TABLE declares, in the package's namespace: `Entity` (the record, an IModel with its
// write operations), `arModel`, `Table`, `Model(db)` and `Columns()`.
#include <cstdint>
#include <string>
#include <string_view>

#include "library/base/imodel.h"
#include "library/orm/record.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::library::orm {

// The model of E's table on db (null: every statement fails with an error); every chained call
// works on a copy.
template <typename E>
ArModel<E> TableModel(mysql::Db* db) {
  return ArModel<E>(mysql::Model(db ? db->shared_from_this() : nullptr, std::string(E::kTable)));
}

// The first column marked primary or unique: the row that a record's Update and Delete address.
template <typename E>
const Field<E>& KeyField() {
  static const Field<E>& key = [] {
    for (const auto& f : E::Fields())
      if (f.IsColumn() && f.IsKey()) return f;
    return E::Fields().front();
  }();
  return key;
}

// What every record of a described table offers: the two operations of IModel and the writes of
// the record through its table model.
template <typename E>
struct Record : base::IModel {
  int64_t PkVal() const override { return Self().*(KeyField<E>().int_member); }
  std::string TableName() const override { return std::string(E::kTable); }

  // The model on db with the record as data and zero numbers and empty texts left out.
  ArModel<E> OmitEmpty(mysql::Db* db) const { return TableModel<E>(db).Data(Self()).OmitEmpty(); }
  Result<mysql::ExecResult> Insert(mysql::Db* db) const {
    return TableModel<E>(db).Data(Self()).Insert();
  }
  Result<mysql::ExecResult> Replace(mysql::Db* db) const {
    return TableModel<E>(db).Data(Self()).Replace();
  }
  Result<mysql::ExecResult> Save(mysql::Db* db) const {
    return TableModel<E>(db).Data(Self()).Save();
  }
  // Every column of the record into the row of its key.
  Result<mysql::ExecResult> Update(mysql::Db* db) const {
    return ByKey(TableModel<E>(db).Data(Self())).Update();
  }
  Result<mysql::ExecResult> Delete(mysql::Db* db) const {
    return ByKey(TableModel<E>(db)).Delete();
  }

 private:
  const E& Self() const { return static_cast<const E&>(*this); }
  ArModel<E> ByKey(const ArModel<E>& m) const {
    return m.Where(std::string(KeyField<E>().column) + " = ?", {PkVal()});
  }
};

}  // namespace opsdesk::library::orm

// The audit columns and names that every administered table ends with (enable first).
#define OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)                      \
  COLUMN(Int, Enable, "enable", "enable", Plain)               \
  COLUMN(Text, UpdateTime, "update_time", "updateTime", Plain) \
  COLUMN(Int, UpdateId, "update_id", "updateId", Plain)        \
  COLUMN(Text, CreateTime, "create_time", "createTime", Plain) \
  COLUMN(Int, CreateId, "create_id", "createId", Plain)
#define OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)  \
  NO_COLUMN(UpdateName, "updateName", Omit) \
  NO_COLUMN(CreateName, "createName", Omit)

#define OPSDESK_ORM_TYPE_Int int64_t
#define OPSDESK_ORM_TYPE_Text std::string
#define OPSDESK_ORM_MEMBER(kind, member, column, json, key) OPSDESK_ORM_TYPE_##kind member{};
#define OPSDESK_ORM_NO_COLUMN_MEMBER(member, json, empty) std::string member;
#define OPSDESK_ORM_FIELD(kind, member, column, json, key)               \
  ::opsdesk::library::orm::Column<Entity>(column, json, &Entity::member, \
                                          ::opsdesk::library::orm::Key::key),
#define OPSDESK_ORM_NO_COLUMN_FIELD(member, json, empty)           \
  ::opsdesk::library::orm::NoColumn<Entity>(json, &Entity::member, \
                                            ::opsdesk::library::orm::WhenEmpty::empty),

#define OPSDESK_ORM_TABLE(table, DESCRIPTION)                           \
  struct Entity;                                                        \
  using arModel = ::opsdesk::library::orm::ArModel<Entity>;             \
  inline const std::string Table = table;                               \
  struct Entity : ::opsdesk::library::orm::Record<Entity> {             \
    static constexpr std::string_view kTable = table;                   \
    DESCRIPTION(OPSDESK_ORM_MEMBER, OPSDESK_ORM_NO_COLUMN_MEMBER)       \
    static const ::opsdesk::library::orm::Fields<Entity>& Fields() {    \
      static const ::opsdesk::library::orm::Fields<Entity> fields = {   \
          DESCRIPTION(OPSDESK_ORM_FIELD, OPSDESK_ORM_NO_COLUMN_FIELD)}; \
      return fields;                                                    \
    }                                                                   \
  };                                                                    \
  /* The table model on db; every chained call works on a copy. */      \
  inline arModel Model(::opsdesk::platform::mysql::Db* db) {            \
    return ::opsdesk::library::orm::TableModel<Entity>(db);             \
  }                                                                     \
  /* The select list with the table aliased "t". */                     \
  inline std::string Columns() { return ::opsdesk::library::orm::Columns<Entity>("t"); }
