#pragma once
// The game-server register's request reading, shared by its handlers and their tests.
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/mongo/gameinfo/records.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::game {

// The saved record from the request's form fields (urlencoded or multipart body, with the query
// string of such a request); without such a body every value is empty.
library::mongo::gameinfo::ServerInfo ServerFromForm(const platform::web::Request& request);

// The server numbers of the state change's "ids": the member values of a JSON object text, each
// read as a 32-bit integer; any other text gives none.
std::vector<int32_t> StateIds(std::string_view ids);

}  // namespace opsdesk::app::api::game
