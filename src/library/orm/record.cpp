/*
 * Converts JSON request values to the integers and texts that record fields hold, through the
 * platform conversion helpers; only BoundInt treats texts on their own.
 */
#include "library/orm/record.h"

#include "platform/conv/conv.h"

namespace opsdesk::library::orm {

bool IsScalar(const JsonValue& v) { return !v.is_object() && !v.is_array(); }

int64_t ToInt(const JsonValue& v) { return platform::conv::ToInt(v); }

std::optional<int64_t> BoundInt(const JsonValue& v) {
  if (!v.is_string()) return platform::conv::ToInt(v);
  const auto& text = v.get_ref<const std::string&>();
  // An empty text, such as a form's blank field, binds as 0 without being passed to ReadInt.
  if (text.empty()) return 0;
  return platform::conv::ReadInt(text);
}

std::string ToText(const JsonValue& v) { return platform::conv::ToText(v); }

}  // namespace opsdesk::library::orm
