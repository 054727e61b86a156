/*
 * Exposes the operation log through the common administration handlers: H holds the log area's
 * service, index template and bind-failure message, and Routes builds the standard route table
 * from it once, every route serving the log page.
 */
#include "app/api/log/action.h"

#include "app/api/records/handlers.h"
#include "app/api/records/routes.h"
#include "app/constants/pages.h"
#include "app/service/log/log_svc.h"

namespace opsdesk::app::api::log {

using app::Context;
using platform::web::Request;
namespace svc = service::log;
namespace base = library::base;

namespace {
const records::Handlers<svc::Entity>& H() {
  static const records::Handlers<svc::Entity> h{&svc::Area, "pages/system/log_index.html",
                                                "save error"};
  return h;
}
}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = records::AreaRoutes<&H>({.pages = {pg::Log}});
  return routes;
}

}  // namespace opsdesk::app::api::log
