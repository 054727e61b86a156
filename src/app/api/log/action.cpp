#include "app/api/log/action.h"

#include "app/api/admin/handlers.h"
#include "app/service/log/log_svc.h"

namespace opsdesk::app::api::log {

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

const base::MethodTable& Action::Methods() {
  static const base::MethodTable table = {
      {"Delete", &Action::Delete}, {"Get", &Action::Get},   {"Index", &Action::Index},
      {"Jqgrid", &Action::Jqgrid}, {"List", &Action::List}, {"Page", &Action::Page},
      {"Save", &Action::Save},
  };
  return table;
}

void Action::Delete(Request& request) { admin::Delete(H(), request); }
void Action::Get(Request& request) { admin::Get(H(), request); }
void Action::Index(Request& request) { admin::Index(request, H().index_template); }
void Action::Jqgrid(Request& request) { admin::Page(H(), request, true); }
void Action::List(Request& request) { admin::List(H(), request); }
void Action::Page(Request& request) { admin::Page(H(), request); }
void Action::Save(Request& request) { admin::Save(H(), request); }

}  // namespace opsdesk::app::api::log
