#include "app/api/menu/action.h"

#include <string>

#include "app/api/records/handlers.h"
#include "app/api/records/routes.h"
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

const records::Handlers<svc::Entity>& H() {
  static const records::Handlers<svc::Entity> h{&svc::Area, "pages/system/menu_index.html",
                                                "save error"};
  return h;
}

// A menu that still has a child is not deleted.
void ChildCheck(Request& request, const Context& ctx, int64_t id) {
  base::BaseForm form;
  form.SetParam("parentId", std::to_string(id));
  auto child = svc::GetOne(ctx.mysql.get(), form);
  if (!child) base::AnswerFailure(request, child);
  if (*child && (*child)->Id > 0) base::Fail(request, "请先删除子菜单");
}

}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  // The roles' page lists the menus to grant; Tree answers as List.
  static const std::vector<app::Route> routes = records::AreaRoutes<&H>({
      .pages = {pg::Menu},
      .list_pages = {pg::Menu, pg::Role},
      .save = &Action::Save,
      .remove = &Action::Delete,
      .own = {{"Tree", &records::Standard<&H>::List, {pg::Menu}}},
  });
  return routes;
}

void Action::Delete(Request& request, const Context& ctx) {
  records::Delete(H(), request, ctx, [&ctx](Request& r, int64_t id) {
    Status may = service::grant::MayDeleteMenu(ctx.mysql.get(), base::GetUser(r).Id, id);
    if (!may) records::AnswerRefusal(r, may.failure());
    ChildCheck(r, ctx, id);
  });
}
// A url that is no path of this server, or a parent inside the menu's own subtree, is refused
// before anything is written; after the save the levels below follow the menu's own.
void Action::Save(Request& request, const Context& ctx) {
  auto bound = library::orm::Bind<svc::Entity>(records::RequestValues(request));
  const int64_t parent_id = bound ? bound->ParentId : 0;
  if (bound) {  // a binding failure is answered by the common Save
    if (!svc::IsLocalPath(bound->Url)) base::Fail(request, svc::kUrlNotLocal);
    auto loop = svc::IsOwnDescendant(ctx.mysql.get(), bound->Id, parent_id);
    if (!loop) base::AnswerFailure(request, loop, base::kSaveFailed);
    if (*loop) base::Fail(request, svc::kOwnDescendant);
  }
  records::Save(
      H(), request, ctx,
      [&ctx](Request& r, int64_t id) {
        Status st = svc::SettleTree(ctx.mysql.get(), id);
        if (!st) {
          platform::log::Error("menu tree error {}", st.error());
          base::AnswerFailure(r, st, base::kAsError);
        }
      },
      records::MaySave<svc::Entity>([&ctx](const svc::Entity& posted, const auto&, int64_t acting) {
        return service::grant::MaySaveMenu(ctx.mysql.get(), acting, posted);
      }));
}

}  // namespace opsdesk::app::api::menu
