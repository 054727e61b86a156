#include "app/service/grant/grant.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "app/constants/constants.h"
#include "app/service/menu/menu_svc.h"
#include "app/service/records/links.h"
#include "app/service/role/role_svc.h"
#include "app/service/user/user_svc.h"
#include "library/base/base.h"

namespace opsdesk::app::service::grant {

namespace mysql = platform::mysql;

namespace {

Status Refused() {
  return Status(Error{std::string(constants::kNoPermission), ErrorKind::kRefused});
}

// The acting operator's user type; an operator that cannot be found holds nothing (0).
Result<int64_t> TypeOf(mysql::Db* db, int64_t acting) {
  OPSDESK_ASSIGN_OR_RETURN(auto found, user::StandingOf(db, acting));
  if (!found || found->Enable != constants::EnableYes) return int64_t{0};
  return found->UserType;
}

bool IsAdmin(int64_t user_type) { return user_type == constants::UserTypeAdmin; }

// The menus the operator holds through its roles.
Result<std::vector<model::menu::Entity>> Held(mysql::Db* db, int64_t acting, int64_t user_type) {
  return menu::ListUser(db, acting, user_type);
}

Status MenusHeld(mysql::Db* db, int64_t acting, int64_t user_type,
                 const std::vector<int64_t>& menu_ids) {
  OPSDESK_ASSIGN_OR_RETURN(auto held, Held(db, acting, user_type));
  std::set<int64_t> ids;
  for (const auto& m : held) ids.insert(m.Id);
  for (int64_t id : menu_ids) {
    // A link to no menu (0) grants nothing.
    if (id != 0 && !ids.count(id)) return Refused();
  }
  return Ok();
}

// Whether the acting operator (not an administrator) holds every menu that operator `target`
// holds now, before the change: changing its record, password, enable or roles, or deleting it,
// would otherwise let the acting one reach, through it or in two steps, what it lacks. An
// administrator target is refused; an id that names no operator changes nothing.
Status OperatorWithin(mysql::Db* db, int64_t acting, int64_t type, int64_t target) {
  if (target < 1) return Ok();
  OPSDESK_ASSIGN_OR_RETURN(auto stored, user::StandingOf(db, target));
  if (!stored) return Ok();
  if (IsAdmin(stored->UserType)) return Refused();
  OPSDESK_ASSIGN_OR_RETURN(auto targets, Held(db, target, stored->UserType));
  std::vector<int64_t> menus;
  for (const auto& m : targets) menus.push_back(m.Id);
  return MenusHeld(db, acting, type, menus);
}

// The menus a role's links name (also links to menus that no longer exist: a menu made later may
// take such an id).
Result<std::vector<int64_t>> MenusOfRole(mysql::Db* db, int64_t role_id) {
  library::base::BaseForm form;
  form.SetParam("roleId", std::to_string(role_id));
  OPSDESK_ASSIGN_OR_RETURN(auto links, role::ListRoleMenu(db, form));
  std::vector<int64_t> menus;
  for (const auto& link : links) menus.push_back(link.MenuId);
  return menus;
}

}  // namespace

Status MaySaveUser(mysql::Db* db, int64_t acting, const model::user::Entity& posted,
                   const records::Given& given) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t type, TypeOf(db, acting));
  if (IsAdmin(type)) return Ok();
  if (posted.Id < 1) return IsAdmin(posted.UserType) ? Refused() : Ok();
  OPSDESK_RETURN_IF_ERROR(OperatorWithin(db, acting, type, posted.Id));
  OPSDESK_ASSIGN_OR_RETURN(auto target, user::StandingOf(db, posted.Id));
  if (!target) return Ok();  // the save finds no record and changes nothing
  // The update leaves a zero out, so only another type would change the stored one.
  if (given.Has("userType") && posted.UserType != 0 && posted.UserType != target->UserType)
    return Refused();
  return Ok();
}

Status MayDeleteUser(mysql::Db* db, int64_t acting, int64_t target) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t type, TypeOf(db, acting));
  if (IsAdmin(type)) return Ok();
  return OperatorWithin(db, acting, type, target);
}

Status MaySetRoles(mysql::Db* db, int64_t acting, int64_t target, const std::string& role_ids) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t type, TypeOf(db, acting));
  if (IsAdmin(type)) return Ok();
  OPSDESK_RETURN_IF_ERROR(OperatorWithin(db, acting, type, target));
  std::vector<int64_t> menus;
  for (int64_t role : records::Ids(role_ids)) {
    if (role < 1) continue;
    OPSDESK_ASSIGN_OR_RETURN(auto granted, MenusOfRole(db, role));
    menus.insert(menus.end(), granted.begin(), granted.end());
  }
  return MenusHeld(db, acting, type, menus);
}

Status MayChangeRole(mysql::Db* db, int64_t acting, int64_t role_id, const std::string& menu_ids) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t type, TypeOf(db, acting));
  if (IsAdmin(type)) return Ok();
  if (role_id > 0) {
    OPSDESK_ASSIGN_OR_RETURN(auto held, MenusOfRole(db, role_id));
    OPSDESK_RETURN_IF_ERROR(MenusHeld(db, acting, type, held));
  }
  return MenusHeld(db, acting, type, records::Ids(menu_ids));
}

namespace {

// Whether the operator holds the page: a held menu names the same url (the same text then names
// the same page under any url-path).
bool HoldsPage(const std::vector<model::menu::Entity>& held, const std::string& url) {
  if (url.empty()) return false;
  for (const auto& m : held) {
    if (m.Url == url) return true;
  }
  return false;
}

// Whether the stored menu `id` is within the operator's reach: it holds that menu, or the page the
// menu points at. An id that names no menu is (its save or delete changes nothing).
Status StoredMenuWithin(mysql::Db* db, const std::vector<model::menu::Entity>& held, int64_t id) {
  if (id < 1) return Ok();
  OPSDESK_ASSIGN_OR_RETURN(auto stored, menu::GetById(db, id));
  if (!stored) return Ok();
  for (const auto& m : held) {
    if (m.Id == id) return Ok();
  }
  return HoldsPage(held, stored->Url) ? Ok() : Refused();
}

}  // namespace

Status MaySaveMenu(mysql::Db* db, int64_t acting, const model::menu::Entity& posted) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t type, TypeOf(db, acting));
  if (IsAdmin(type)) return Ok();
  if (posted.Id < 1 && posted.Url.empty()) return Ok();  // a new menu that points at no page
  OPSDESK_ASSIGN_OR_RETURN(auto held, Held(db, acting, type));
  // An update that posts no url keeps the stored one, so the stored menu is judged as well: its
  // name, parent and switches are not the operator's to change unless it holds the menu.
  OPSDESK_RETURN_IF_ERROR(StoredMenuWithin(db, held, posted.Id));
  if (!posted.Url.empty() && !HoldsPage(held, posted.Url)) return Refused();
  return Ok();
}

Status MayDeleteMenu(mysql::Db* db, int64_t acting, int64_t id) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t type, TypeOf(db, acting));
  if (IsAdmin(type)) return Ok();
  OPSDESK_ASSIGN_OR_RETURN(auto held, Held(db, acting, type));
  return StoredMenuWithin(db, held, id);
}

}  // namespace opsdesk::app::service::grant
