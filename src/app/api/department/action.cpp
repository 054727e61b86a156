// PLACEHOLDER: replaced by the department area's real handlers.
#include "app/api/department/action.h"

#include <string>

namespace opsdesk::app::api::department {

using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: department.") + method);
}
}  // namespace

const library::base::MethodTable& Action::Methods() {
  static const library::base::MethodTable table = {
      {"Delete", &Action::Delete},
      {"Get", &Action::Get},
      {"Index", &Action::Index},
      {"Jqgrid", &Action::Jqgrid},
      {"List", &Action::List},
      {"Page", &Action::Page},
      {"Save", &Action::Save},
  };
  return table;
}

void Action::Delete(Request& request) { NotBuilt(request, "Delete"); }
void Action::Get(Request& request) { NotBuilt(request, "Get"); }
void Action::Index(Request& request) { NotBuilt(request, "Index"); }
void Action::Jqgrid(Request& request) { NotBuilt(request, "Jqgrid"); }
void Action::List(Request& request) { NotBuilt(request, "List"); }
void Action::Page(Request& request) { NotBuilt(request, "Page"); }
void Action::Save(Request& request) { NotBuilt(request, "Save"); }

}  // namespace opsdesk::app::api::department
