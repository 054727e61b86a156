#pragma once
// Pure text helpers of the MySQL layer: placeholder expansion, identifier quoting, literal "like"
// patterns and the order-text check. No Connector/C here, so all of it is unit-testable.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/mysql/value.h"

namespace opsdesk::platform::mysql {

// The statement as sent: list parameters expanded, one flat value per "?".
struct Expanded {
  std::string sql;
  Values values;
  std::vector<bool> masked;  // per value: keep out of the statement log
};

// Counts "?" outside quotes and comments; the number of parameters must match. A value bound right
// after a password or salt column ("password = ?", "`t`.`salt`=?") is masked as well.
Result<Expanded> Expand(std::string_view sql, const Params& params);

// True for the column names whose values never reach a log line.
bool IsSecretColumn(std::string_view column);

// `name`, `t`.`name` for "t.name"; a backtick inside is doubled. "*" and "t.*" stay unquoted.
std::string QuoteIdent(std::string_view name);

// True for a plain identifier: letters, digits, '_' (not starting with a digit), optionally "a.b".
bool IsPlainIdent(std::string_view name);

// "%" + value with '\', '%' and '_' escaped + "%": matches the value literally anywhere.
std::string LikeContains(std::string_view value);

// Checks an order text: items separated by ',', each a name of `allowed` (matched ignoring letter
// case) optionally followed by asc or desc (any case), blanks around each part. Returns the order
// as SQL (each name replaced by its mapped expression, directions upper case), or nullopt when the
// text is empty or anything in it is not of that form. `used`, when given, receives the mapped
// expression of each item, in order (complete when the text passes).
std::optional<std::string> CheckOrder(std::string_view order,
                                      const std::map<std::string, std::string>& allowed,
                                      std::vector<std::string>* used = nullptr);

}  // namespace opsdesk::platform::mysql
