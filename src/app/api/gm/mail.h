#pragma once
// Mail to players: the pieces of the saved logs, the command arguments and the list rows, shared
// by the mail handlers and their tests.
#include <string>
#include <string_view>
#include <vector>

#include "library/mongo/gm/records.h"
#include "platform/json/writer.h"

namespace opsdesk::app::api::gm {

// The player ids of one save: split at every "#", empty pieces kept ("" gives one empty piece).
std::vector<std::string> SplitUserIds(std::string_view userid);

// The mail's one argument part: param "@#" title "@#" content.
std::string MailArgs(std::string_view param, std::string_view title, std::string_view content);

// The row of the mail list.
platform::json::Value MailRow(const library::mongo::gm::SendMailLog& log);

}  // namespace opsdesk::app::api::gm
