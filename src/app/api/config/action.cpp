/*
 * Serves the settings area. H() builds one handler description on first use, and both the standard
 * routes from records::AreaRoutes and the extra Type listing share it. Type reuses records::List
 * with a fixed parent filter and a fixed order, so its answer has the same shape as the area's
 * ordinary list.
 */
#include "app/api/config/action.h"

#include "app/api/records/handlers.h"
#include "app/api/records/routes.h"
#include "app/constants/pages.h"
#include "app/service/config/config_svc.h"

namespace opsdesk::app::api::config {

using app::Context;
using platform::web::Request;
namespace svc = service::config;
namespace base = library::base;

namespace {
// Function-local static: it is built once, and every route and Type share the same Handlers
// object.
const records::Handlers<svc::Entity>& H() {
  static const records::Handlers<svc::Entity> h{&svc::Area, "pages/system/config_index.html",
                                                "获取参数异常"};
  return h;
}
}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = records::AreaRoutes<&H>({
      .pages = {pg::Config},
      .own = {{"Type", &Action::Type, {pg::Config}}},
  });
  return routes;
}

void Action::Type(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  // Set after NewForm has read the request, so any parentId the client sent is overwritten with
  // "0".
  form.SetParam("parentId", "0");
  form.OrderBy = "sort asc,create_time desc";
  records::List(H(), request, ctx, std::move(form), "type error");
}

}  // namespace opsdesk::app::api::config
