#include "app/api/log/action.h"

#include "app/api/admin/handlers.h"
#include "app/constants/pages.h"
#include "app/service/log/log_svc.h"

namespace opsdesk::app::api::log {

using app::Context;
using platform::web::Request;
namespace svc = service::log;
namespace base = library::base;

namespace {
const admin::Handlers<svc::Entity>& H() {
  static const admin::Handlers<svc::Entity> h{&svc::Area, "pages/system/log_index.html",
                                              "save error"};
  return h;
}
}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = {
      {"Delete", "delete", &Action::Delete, {pg::Log}, app::IdVariant::Any},
      {"Get", "get", &Action::Get, {pg::Log}, app::IdVariant::Get},
      {"Index", "index", &Action::Index, {pg::Log}},
      {"Jqgrid", "jqgrid", &Action::Jqgrid, {pg::Log}},
      {"List", "list", &Action::List, {pg::Log}},
      {"Page", "page", &Action::Page, {pg::Log}},
      {"Save", "save", &Action::Save, {pg::Log}},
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

}  // namespace opsdesk::app::api::log
