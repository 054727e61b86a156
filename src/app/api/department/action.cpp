#include "app/api/department/action.h"

#include "app/api/admin/handlers.h"
#include "app/constants/pages.h"
#include "app/service/department/department_svc.h"

namespace opsdesk::app::api::department {

using app::Context;
using platform::web::Request;
namespace svc = service::department;
namespace base = library::base;

namespace {

const admin::Handlers<svc::Entity>& H() {
  static const admin::Handlers<svc::Entity> h{&svc::Area, "pages/system/department_index.html",
                                              "save error"};
  return h;
}

// A department that still has a child is not deleted.
void ChildCheck(Request& request, int64_t id) {
  base::BaseForm form = base::NewForm(admin::JsonValue{{"parentId", std::to_string(id)}});
  auto child = svc::GetOne(form);
  if (!child) base::Fail(request, base::AnswerText(child.failure()));
  if (*child && (*child)->Id > 0) base::Fail(request, "请先删除子机构");
}

}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = {
      {"Delete", "delete", &Action::Delete, {pg::Department}, app::IdVariant::Any},
      {"Get", "get", &Action::Get, {pg::Department}, app::IdVariant::Get},
      {"Index", "index", &Action::Index, {pg::Department}},
      {"Jqgrid", "jqgrid", &Action::Jqgrid, {pg::Department}},
      {"List", "list", &Action::List, {pg::Department, pg::User}},
      {"Page", "page", &Action::Page, {pg::Department}},
      {"Save", "save", &Action::Save, {pg::Department}},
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
void Action::Save(Request& request, const Context& ctx) { admin::Save(H(), request, ctx); }

}  // namespace opsdesk::app::api::department
