/*
 * Runs the roles' administration area on the common handlers and adds menu grants. Save and
 * MenuSave both replace a role's menu set through SaveRoleMenu, and every change first asks the
 * grant service whether the signed-in operator may make it; a refusal ends the request before
 * anything is written. Info answers the role's linked menus that have no children.
 */
#include "app/api/role/action.h"

#include <string>

#include "app/api/records/handlers.h"
#include "app/api/records/routes.h"
#include "app/constants/pages.h"
#include "app/service/grant/grant.h"
#include "app/service/role/role_svc.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::app::api::role {

using app::Context;
using platform::web::Request;
namespace svc = service::role;
namespace base = library::base;
namespace conv = platform::conv;
namespace log = platform::log;

namespace {

const records::Handlers<svc::Entity>& H() {
  static const records::Handlers<svc::Entity> h{&svc::Area, "pages/system/role_index.html",
                                                "save error"};
  return h;
}

// After the role itself is saved: its menus become exactly "menus" (none when absent).
void ReplaceMenus(Request& request, const Context& ctx, int64_t role_id) {
  // This runs as Save's after-step, so the role row is already written when it fails; the failure
  // is answered as a service error.
  Status st = svc::SaveRoleMenu(ctx.mysql.get(), role_id, conv::ToText(request.Get("menus")));
  if (!st) base::AnswerFailure(request, st, base::kAsError);
}

}  // namespace

// Info and MenuSave join the standard routes, all on the role page, and AreaRoutes sorts the whole
// table by name.
const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = records::AreaRoutes<&H>({
      .pages = {pg::Role},
      .save = &Action::Save,
      .remove = &Action::Delete,
      .own = {{"Info", &Action::Info, {pg::Role}}, {"MenuSave", &Action::MenuSave, {pg::Role}}},
  });
  return routes;
}

void Action::Save(Request& request, const Context& ctx) {
  // The save replaces the role's menus with "menus": the operator must hold both.
  auto may = [&request, &ctx](const svc::Entity& role, const auto&, int64_t acting) {
    return service::grant::MayChangeRole(ctx.mysql.get(), acting, role.Id,
                                         conv::ToText(request.Get("menus")));
  };
  records::Save(
      H(), request, ctx, [&ctx](Request& r, int64_t id) { ReplaceMenus(r, ctx, id); },
      records::MaySave<svc::Entity>(may));
}

void Action::Delete(Request& request, const Context& ctx) {
  // The check runs before the service's delete; empty menu text asks only whether the operator may
  // change the role as it stands.
  records::Delete(H(), request, ctx, [&ctx](Request& r, int64_t id) {
    if (Status may = service::grant::MayChangeRole(ctx.mysql.get(), base::GetUser(r).Id, id, "");
        !may)
      records::AnswerRefusal(r, may.failure());
  });
}

void Action::Info(Request& request, const Context& ctx) {
  // A roleId that is absent or not a number reads as 0 and is refused.
  const int64_t role_id = conv::ToInt(request.Get("roleId"));
  if (role_id == 0) base::Fail(request, "参数错误");
  base::BaseForm form = base::NewForm(request);
  form.SetParam("roleId", std::to_string(role_id));
  auto links = svc::ListRoleMenu(ctx.mysql.get(), form);
  if (!links) {
    log::Error("info error {}", links.error());
    base::AnswerFailure(request, links, base::kAsError);
  }
  platform::json::Value menus = platform::json::Value::array();
  // Only menus with no child are answered, each id as a string; this makes one ChildCount query
  // per linked menu.
  for (const auto& link : *links) {
    if (svc::ChildCount(ctx.mysql.get(), link.MenuId) == 0)
      menus.push_back(std::to_string(link.MenuId));
  }
  platform::json::Value data = platform::json::Value::object();
  data["roleId"] = role_id;
  data["menus"] = std::move(menus);
  base::Succ(request, std::move(data));
}

void Action::MenuSave(Request& request, const Context& ctx) {
  const int64_t role_id = conv::ToInt(request.Get("roleId"));
  const std::string menu_ids = conv::ToText(request.Get("menuIds"));
  // Empty menuIds is refused here, so this route cannot clear a role's menus, while Save with no
  // "menus" does.
  if (role_id == 0 || menu_ids.empty()) base::Fail(request, "参数错误");
  if (Status may = service::grant::MayChangeRole(ctx.mysql.get(), base::GetUser(request).Id,
                                                 role_id, menu_ids);
      !may)
    records::AnswerRefusal(request, may.failure());
  Status st = svc::SaveRoleMenu(ctx.mysql.get(), role_id, menu_ids);
  if (!st) {
    log::Error("MenuSave error {}", st.error());
    base::AnswerFailure(request, st, base::kAsError);
  }
  base::Succ(request, "");
}

}  // namespace opsdesk::app::api::role
