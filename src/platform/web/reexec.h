#pragma once
// The admin restart's default action.
#include <string>

namespace opsdesk::platform::web {

// Executes new_exe (or this program again) with this process's arguments; every descriptor but
// stdio is closed on exec.
void ReExec(const std::string& new_exe);

}  // namespace opsdesk::platform::web
