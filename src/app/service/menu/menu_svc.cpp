/*
 * Wires the menu area into the common record services and adds two hooks. Before each write,
 * SetLevel refuses a parent that lies below the menu and derives the level from that parent. After
 * an update, StoreMoveToTop stores a zero parent that the update left out. IsOwnDescendant walks
 * up from a parent through GetById, SettleTree walks down and re-levels children, and ListUser
 * reaches menus through the role-menu and user-role links.
 */
#include "app/service/menu/menu_svc.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::menu {

namespace mysql = platform::mysql;

namespace {

// An update without "parentId" leaves the parent and the level as stored (both stay zero in the
// record, so the update leaves them out).
Status SetLevel(mysql::Db* db, Entity& record, const records::Given& given) {
  // Zeroing both fields lets the OmitEmpty update skip them, so the stored parent and level stay.
  if (record.Id > 0 && !given.Has("parentId")) {
    record.ParentId = 0;
    record.Level = 0;
    return Ok();
  }
  // The loop check comes first, so a parent that is the menu itself or lies below it stops the
  // save with kOwnDescendant before any level is derived.
  OPSDESK_ASSIGN_OR_RETURN(const bool loop, IsOwnDescendant(db, record.Id, record.ParentId));
  if (loop) return InvalidError(kOwnDescendant);
  if (record.ParentId == 0) {
    record.Level = 1;
    return Ok();
  }
  // Parent 5 stored at level 2 gives this record level 3; a parent id with no row stops the save
  // and nothing is written.
  BaseForm form;
  form.SetParam("id", std::to_string(record.ParentId));
  OPSDESK_ASSIGN_OR_RETURN(auto parent, GetOne(db, form));
  if (!parent) return NotFoundError("上级菜单不存在");
  record.Level = parent->Level + 1;
  return Ok();
}

// The update leaves a zero parent out; a menu that the request put at the top is stored there.
Status StoreMoveToTop(mysql::Db* db, const Entity& record, const records::Given& given) {
  // Runs only for a request that carried parentId 0; "parent_id <> 0" leaves a row already at the
  // top untouched.
  if (record.ParentId != 0 || !given.Has("parentId")) return Ok();
  OPSDESK_RETURN_IF_ERROR(model::menu::Model(db)
                              .Data(mysql::Data{{"parent_id", 0LL}})
                              .Where(" id = ? and parent_id <> 0", {record.Id})
                              .Update());
  return Ok();
}

}  // namespace

const records::Area<Entity>& Area() {
  static const records::Area<Entity> area{
      .model = [](platform::mysql::Db* db) { return model::menu::Model(db); },
      .list_filters = {{"name", " and name like ? ", records::FilterKind::Like},
                       {"level", " and level in (?) ", records::FilterKind::TextList}},
      .page_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
      .default_list_order = " sort,id desc",
      .before_write = SetLevel,
      .after_update = StoreMoveToTop,
  };
  return area;
}

bool IsLocalPath(std::string_view url) {
  if (url.empty()) return true;
  // "/a" and "/" pass, while "//host" and "https:..." fail here; the second-character test needs a
  // length above 1.
  if (url.front() != '/' || (url.size() > 1 && url[1] == '/')) return false;
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes at or below 0x20 take in space, tab and line breaks, and 0x7f is DEL.
    if (c == '\\' || b <= 0x20 || b == 0x7f) return false;
  }
  return true;
}

Result<std::optional<Entity>> GetById(mysql::Db* db, int64_t id) {
  return records::GetById(db, Area(), id);
}
Result<std::vector<Entity>> List(mysql::Db* db, const BaseForm& form) {
  return records::List(db, Area(), form);
}
Result<std::optional<Entity>> GetOne(mysql::Db* db, const BaseForm& form) {
  return records::GetOne(db, Area(), form);
}

Result<bool> IsOwnDescendant(mysql::Db* db, int64_t id, int64_t parent_id) {
  if (id <= 0 || parent_id == 0) return false;
  // Up from the new parent to the top; a loop left by older data ends the walk.
  std::set<int64_t> seen;
  // A failed insert into seen means a row met before, so a stored cycle that misses `id` ends the
  // walk with false instead of looping.
  for (int64_t cur = parent_id; cur > 0 && seen.insert(cur).second;) {
    if (cur == id) return true;
    OPSDESK_ASSIGN_OR_RETURN(auto above, GetById(db, cur));
    // A missing ancestor ends the chain without reaching `id`.
    if (!above) break;
    cur = above->ParentId;
  }
  return false;
}

Status SettleTree(mysql::Db* db, int64_t id) {
  if (id <= 0) return Ok();
  OPSDESK_ASSIGN_OR_RETURN(auto self, GetById(db, id));
  if (!self) return Ok();
  // Down the tree, each child one level below its parent; a row met twice is not walked again.
  std::set<int64_t> seen{id};
  // A stack of (menu, level) pairs: under a menu at level 2, the children get 3, their children 4,
  // depth-first, and only the rows whose level differs are written.
  std::vector<std::pair<int64_t, int64_t>> todo{{id, self->Level}};
  while (!todo.empty()) {
    const auto [parent, level] = todo.back();
    todo.pop_back();
    OPSDESK_ASSIGN_OR_RETURN(auto children,
                             model::menu::Model(db).Where(" parent_id = ?", {parent}).All());
    for (const auto& child : children) {
      if (!seen.insert(child.Id).second) continue;
      if (child.Level != level + 1) {
        OPSDESK_RETURN_IF_ERROR(model::menu::Model(db)
                                    .Data(mysql::Data{{"level", static_cast<long long>(level + 1)}})
                                    .Where(" id = ?", {child.Id})
                                    .Update());
      }
      todo.emplace_back(child.Id, level + 1);
    }
  }
  return Ok();
}

Result<std::vector<Entity>> ListUser(mysql::Db* db, int64_t user_id, int64_t user_type) {
  // Type 1 gets List with an empty form, so it uses the area's default " sort,id desc" order; the
  // joined rows for others come in no set order.
  if (user_type == 1) return List(db, BaseForm{});
  return model::menu::Model(db)
      .As("t")
      .Fields(model::menu::Columns())
      .LeftJoin("sys_role_menu rm", "rm.menu_id = t.id ")
      .LeftJoin("sys_user_role ur", "ur.role_id = rm.role_id ")
      .Where("ur.user_id = ? ", {user_id})
      .All();
}

}  // namespace opsdesk::app::service::menu
