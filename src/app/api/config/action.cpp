#include "app/api/config/action.h"

#include "app/api/admin/handlers.h"
#include "app/constants/pages.h"
#include "app/service/config/config_svc.h"

namespace opsdesk::app::api::config {

using app::Context;
using platform::web::Request;
namespace svc = service::config;
namespace base = library::base;

namespace {
const admin::Handlers<svc::Entity>& H() {
  static const admin::Handlers<svc::Entity> h{&svc::Area, "pages/system/config_index.html",
                                              "获取参数异常"};
  return h;
}
}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = {
      {"Delete", "delete", &Action::Delete, {pg::Config}, app::IdVariant::Any},
      {"Get", "get", &Action::Get, {pg::Config}, app::IdVariant::Get},
      {"Index", "index", &Action::Index, {pg::Config}},
      {"Jqgrid", "jqgrid", &Action::Jqgrid, {pg::Config}},
      {"List", "list", &Action::List, {pg::Config}},
      {"Page", "page", &Action::Page, {pg::Config}},
      {"Save", "save", &Action::Save, {pg::Config}},
      {"Type", "type", &Action::Type, {pg::Config}},
  };
  return routes;
}

void Action::Delete(Request& request, const Context& ctx) { admin::Delete(H(), request, ctx); }
void Action::Get(Request& request) { admin::Get(H(), request); }
void Action::Index(Request& request, const Context& ctx) {
  admin::Index(request, ctx, H().index_template);
}
void Action::Jqgrid(Request& request) { admin::Page(H(), request, true); }
void Action::List(Request& request) { admin::List(H(), request); }
void Action::Page(Request& request) { admin::Page(H(), request); }
void Action::Save(Request& request, const Context& ctx) { admin::Save(H(), request, ctx); }

void Action::Type(Request& request) {
  base::BaseForm form = base::NewForm(request);
  form.SetParam("parentId", "0");
  form.OrderBy = "sort asc,create_time desc";
  admin::List(H(), request, std::move(form), "type error");
}

}  // namespace opsdesk::app::api::config
