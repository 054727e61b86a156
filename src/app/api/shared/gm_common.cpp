/*
 * Helpers the GM handlers share for reading JSON objects out of request values, checking
 * command-line tokens and numbers, and turning a send outcome or a list page into the answer. The
 * Require and Answer functions write their answer through library::base, so a handler calls them
 * in the order its checks must run.
 */
#include "app/api/shared/gm_common.h"

#include <utility>

#include "library/base/base.h"
#include "library/netutil/gmcmd.h"
#include "platform/conv/conv.h"

namespace opsdesk::app::api::shared {

platform::json::Value ObjectOfText(std::string_view text) {
  // The shape test keeps Parse off texts that cannot be an object: "[1]", "abc" and " {}" (leading
  // blank) all give the empty object.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    auto parsed = platform::json::Parse(text);
    // A braced text that fails to parse falls through to the empty object.
    if (parsed.ok && parsed.value.is_object()) return std::move(parsed.value);
  }
  return platform::json::Value::object();
}

platform::json::Value ObjectOfValue(const platform::json::Value& value) {
  if (value.is_object()) return value;
  // A string is read as object text, so a form value holding {"a":1} and that object itself give
  // the same result.
  if (value.is_string()) return ObjectOfText(value.get_ref<const std::string&>());
  return platform::json::Value::object();
}

std::string MemberText(const platform::json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  return platform::conv::ToText(*it);
}

void RequireToken(platform::web::Request& request, std::string_view value,
                  std::string_view empty_msg, std::string_view bad_msg) {
  // Emptiness is tested first, so an empty value is answered with empty_msg rather than bad_msg.
  if (value.empty()) library::base::Fail(request, std::string(empty_msg));
  if (!library::netutil::IsGmcmdToken(value)) library::base::Fail(request, std::string(bad_msg));
}

void RequireNumber(platform::web::Request& request, std::string_view value,
                   std::string_view bad_msg) {
  if (!platform::conv::ReadInt(value)) library::base::Fail(request, std::string(bad_msg));
}

void AnswerSend(platform::web::Request& request, const service::gm::SendOutcome& sent,
                std::string_view request_server, std::string_view accepted,
                std::string_view refused) {
  using Kind = service::gm::SendOutcome::Kind;
  namespace base = library::base;
  if (sent.kind == Kind::NoServer)
    base::Fail(request, service::gm::ServerLookupFailed(request_server));
  // Outcomes are tested in a fixed order: missing server, a command already on its way, a sender
  // failure message (refused is passed as its fallback), and only then acceptance.
  if (sent.kind == Kind::BeingSent) {
    base::Resp(request, library::resp::FAIL, std::string(service::gm::kBeingSent), nullptr);
  }
  // SenderFailure yields a message only when the result is a failure; nullopt lets control reach
  // the success answer.
  if (auto msg = service::gm::SenderFailure(sent.result, refused))
    base::Resp(request, 1, *msg, nullptr);
  base::Resp(request, library::resp::SUCCESS, std::string(accepted), nullptr);
}

void AnswerList(platform::web::Request& request, Result<platform::json::Value> page) {
  if (!page) library::base::AnswerFailure(request, page, library::base::kQueryFailed);
  library::base::Succ(request, std::move(*page));
}

int64_t MemberInteger(const platform::json::Value& object, const char* key) {
  auto it = object.find(key);
  // Booleans, arrays, objects and null give 0 without reaching ToInt.
  if (it == object.end() || !(it->is_number() || it->is_string())) return 0;
  return platform::conv::ToInt(*it);
}

std::string Operator(platform::web::Request& request) {
  return library::base::GetUser(request).Username;
}

}  // namespace opsdesk::app::api::shared
