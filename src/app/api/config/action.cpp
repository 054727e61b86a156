#include "app/api/config/action.h"

#include "app/api/admin/handlers.h"
#include "app/api/admin/routes.h"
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
  static const std::vector<app::Route> routes = admin::AreaRoutes<&H>({
      .pages = {pg::Config},
      .own = {{"Type", "type", &Action::Type, {pg::Config}}},
  });
  return routes;
}

void Action::Type(Request& request) {
  base::BaseForm form = base::NewForm(request);
  form.SetParam("parentId", "0");
  form.OrderBy = "sort asc,create_time desc";
  admin::List(H(), request, std::move(form), "type error");
}

}  // namespace opsdesk::app::api::config
