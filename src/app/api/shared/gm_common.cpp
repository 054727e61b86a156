#include "app/api/shared/gm_common.h"

#include <utility>

#include "library/base/base.h"
#include "platform/conv/conv.h"

namespace opsdesk::app::api::shared {

platform::json::Value ObjectOfText(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    auto parsed = platform::json::Parse(text);
    if (parsed.ok && parsed.value.is_object()) return std::move(parsed.value);
  }
  return platform::json::Value::object();
}

platform::json::Value ObjectOfValue(const platform::json::Value& value) {
  if (value.is_object()) return value;
  if (value.is_string()) return ObjectOfText(value.get_ref<const std::string&>());
  return platform::json::Value::object();
}

std::string MemberText(const platform::json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  return platform::conv::ToText(*it);
}

std::string Operator(platform::web::Request& request, const Context& ctx) {
  return library::base::GetUser(request, ctx.token.get()).Username;
}

}  // namespace opsdesk::app::api::shared
