// PLACEHOLDER: replaced by the role area's real handlers.
#include "app/api/role/action.h"

#include <string>

namespace opsdesk::app::api::role {

using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: role.") + method);
}
}  // namespace

const library::base::MethodTable& Action::Methods() {
  static const library::base::MethodTable table = {
      {"Delete", &Action::Delete},
      {"Get", &Action::Get},
      {"Index", &Action::Index},
      {"Info", &Action::Info},
      {"Jqgrid", &Action::Jqgrid},
      {"List", &Action::List},
      {"MenuSave", &Action::MenuSave},
      {"Page", &Action::Page},
      {"Save", &Action::Save},
  };
  return table;
}

void Action::Delete(Request& request) { NotBuilt(request, "Delete"); }
void Action::Get(Request& request) { NotBuilt(request, "Get"); }
void Action::Index(Request& request) { NotBuilt(request, "Index"); }
void Action::Info(Request& request) { NotBuilt(request, "Info"); }
void Action::Jqgrid(Request& request) { NotBuilt(request, "Jqgrid"); }
void Action::List(Request& request) { NotBuilt(request, "List"); }
void Action::MenuSave(Request& request) { NotBuilt(request, "MenuSave"); }
void Action::Page(Request& request) { NotBuilt(request, "Page"); }
void Action::Save(Request& request) { NotBuilt(request, "Save"); }

}  // namespace opsdesk::app::api::role
