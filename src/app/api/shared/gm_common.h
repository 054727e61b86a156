#pragma once
// What the console and GM handlers share when they read a request: request values that carry a
// JSON object, and the signed-in operator who stamps a log.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "app/service/gm/gm_common.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::shared {

// ---- request values that carry a JSON object -------------------------------------------------

// The object of a text that begins with "{", ends with "}" and decodes as a JSON object; an
// empty object for any other text.
platform::json::Value ObjectOfText(std::string_view text);
// A value that is an object, or a text holding one (as above); an empty object otherwise.
platform::json::Value ObjectOfValue(const platform::json::Value& value);
// The text of the member ("" when absent; numbers in decimal).
std::string MemberText(const platform::json::Value& object, const char* key);
// The integer of a member given as a number or as a text (lenient conversion); 0 when absent or
// of any other kind.
int64_t MemberInteger(const platform::json::Value& object, const char* key);

// ---- values that stand as one token of a command line ----------------------------------------

// A player id is one token of the command line, so it can hold no blank or control character.
inline constexpr const char* kBadUserId = "用户uid不能包含空格或控制字符";

// ---- values of a GM command line --------------------------------------------------------------

// A value that stands as one token of a command line (a player id, a ban type, a pay id): not
// empty, and no blank or control character that would split the line or leave a hole in it.
// Otherwise the input check's failure (code -1, data ""): empty_msg or bad_msg.
void RequireToken(platform::web::Request& request, std::string_view value,
                  std::string_view empty_msg, std::string_view bad_msg);

// The failures of the token checks that the ban and payment handlers share.
inline constexpr std::string_view kBadPlayerId = "用户id不能包含空格或控制字符";
inline constexpr std::string_view kBadBanType = "禁言类型不能包含空格或控制字符";

// A player id that the ban's log keeps as a number must be one (by the lenient rule, "0123"
// included): a text such as "abc" would go out as it is and be logged as 0. Otherwise the input
// check's failure kPlayerIdNotNumber.
inline constexpr std::string_view kPlayerIdNotNumber = "用户id只能是数字";
void RequireNumber(platform::web::Request& request, std::string_view value,
                   std::string_view bad_msg);

// The answer to a command sent for the operator: a failed lookup of the server named by
// request_server as the input check's failure; the same command already on its way as -1 with
// its message; -100, -101 and every other failure as code 1 with the sender's message or refused;
// an accepted command as code 0 with accepted. Data null but for the lookup.
[[noreturn]] void AnswerSend(platform::web::Request& request, const service::gm::SendOutcome& sent,
                             std::string_view request_server, std::string_view accepted,
                             std::string_view refused);

// ---- lists ------------------------------------------------------------------------------------

// A list's answer: its page with code 0 "success", or code 1 "查询失败" when the store could not be
// read.
[[noreturn]] void AnswerList(platform::web::Request& request, Result<platform::json::Value> page);

// ---- operator --------------------------------------------------------------------------------

// The signed-in operator's user name ("" without a valid token).
std::string Operator(platform::web::Request& request);

}  // namespace opsdesk::app::api::shared
