#include "app/api/menu/action.h"

#include <string>

#include "app/api/admin/handlers.h"
#include "app/constants/pages.h"
#include "app/service/grant/grant.h"
#include "app/service/menu/menu_svc.h"
#include "library/orm/record.h"
#include "platform/log/log.h"

namespace opsdesk::app::api::menu {

using app::Context;
using platform::web::Request;
namespace svc = service::menu;
namespace base = library::base;

namespace {

const admin::Handlers<svc::Entity>& H() {
  static const admin::Handlers<svc::Entity> h{&svc::Area, "pages/system/menu_index.html",
                                              "save error"};
  return h;
}

// A menu that still has a child is not deleted.
void ChildCheck(Request& request, int64_t id) {
  base::BaseForm form;
  form.SetParam("parentId", std::to_string(id));
  auto child = svc::GetOne(form);
  if (!child) base::Fail(request, base::AnswerText(child.failure()));
  if (*child && (*child)->Id > 0) base::Fail(request, "请先删除子菜单");
}

}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = {
      {"Delete", "delete", &Action::Delete, {pg::Menu}, app::IdVariant::Any},
      {"Get", "get", &Action::Get, {pg::Menu}, app::IdVariant::Get},
      {"Index", "index", &Action::Index, {pg::Menu}},
      {"Jqgrid", "jqgrid", &Action::Jqgrid, {pg::Menu}},
      {"List", "list", &Action::List, {pg::Menu, pg::Role}},
      {"Page", "page", &Action::Page, {pg::Menu}},
      {"Save", "save", &Action::Save, {pg::Menu}},
      {"Tree", "tree", &Action::Tree, {pg::Menu}},
  };
  return routes;
}

void Action::Delete(Request& request, const Context& ctx) {
  admin::Delete(H(), request, ctx, ChildCheck);
}
void Action::Get(Request& request) { admin::Get(H(), request); }
void Action::Index(Request& request, const Context& ctx) {
  admin::Index(request, ctx, H().index_template);
}
void Action::Jqgrid(Request& request) { admin::Page(H(), request, true); }
void Action::List(Request& request) { admin::List(H(), request); }
void Action::Page(Request& request) { admin::Page(H(), request); }
// A parent inside the menu's own subtree is refused before anything is written; after the save the
// levels below follow the menu's own.
void Action::Save(Request& request, const Context& ctx) {
  auto bound = library::orm::Bind<svc::Entity>(admin::RequestValues(request));
  const int64_t parent_id = bound ? bound->ParentId : 0;
  if (bound) {  // a binding failure is answered by the common Save
    auto loop = svc::IsOwnDescendant(bound->Id, parent_id);
    if (!loop) base::Fail(request, "保存失败");
    if (*loop) base::Fail(request, svc::kOwnDescendant);
  }
  admin::Save(
      H(), request, ctx,
      [](Request& r, int64_t id) {
        Status st = svc::SettleTree(id);
        if (!st) {
          platform::log::Error("menu tree error {}", st.error());
          base::Error(r, base::AnswerText(st.failure()));
        }
      },
      admin::MaySave<svc::Entity>([](const svc::Entity& posted, const auto&, int64_t acting) {
        return service::grant::MaySaveMenu(acting, posted);
      }));
}
void Action::Tree(Request& request) { List(request); }

}  // namespace opsdesk::app::api::menu
