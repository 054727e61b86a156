#pragma once
// The game-server register's rows, filters and form, shared by its handlers and their tests.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "library/mongo/gameinfo/records.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::game {

using library::mongo::gameinfo::ServerInfo;

// The 20-key row of the list and the detail.
platform::json::Value ServerRow(const ServerInfo& s);
// The 5-key row of the picker list ("serverid" with a lower-case i).
platform::json::Value PickerRow(const ServerInfo& s);

// The list's filter from the form's texts "name", "channel", "state", "isNew", "isBanreg"; an
// absent or empty value sets no condition.
platform::mongo::Document ServerListFilter(const std::map<std::string, std::string>& params);

// The saved record from the request's form fields (urlencoded or multipart body, with the query
// string of such a request); without such a body every value is empty.
ServerInfo ServerFromForm(const platform::web::Request& request);

// The server numbers of the state change's "ids": the member values of a JSON object text, each
// read as a 32-bit integer; any other text gives none.
std::vector<int32_t> StateIds(std::string_view ids);

}  // namespace opsdesk::app::api::game
