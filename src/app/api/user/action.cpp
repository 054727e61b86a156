// PLACEHOLDER: replaced by the user area's real handlers.
#include "app/api/user/action.h"

#include <string>

namespace opsdesk::app::api::user {

using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: user.") + method);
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
      {"Menu", &Action::Menu},
      {"Page", &Action::Page},
      {"Password", &Action::Password},
      {"RoleInfo", &Action::RoleInfo},
      {"RoleSave", &Action::RoleSave},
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
void Action::Menu(Request& request) { NotBuilt(request, "Menu"); }
void Action::Page(Request& request) { NotBuilt(request, "Page"); }
void Action::Password(Request& request) { NotBuilt(request, "Password"); }
void Action::RoleInfo(Request& request) { NotBuilt(request, "RoleInfo"); }
void Action::RoleSave(Request& request) { NotBuilt(request, "RoleSave"); }
void Action::Save(Request& request) { NotBuilt(request, "Save"); }

}  // namespace opsdesk::app::api::user
