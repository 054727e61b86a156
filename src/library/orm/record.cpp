#include "library/orm/record.h"

#include <cctype>

#include "platform/conv/conv.h"

namespace opsdesk::library::orm {

std::string NormaliseKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool IsScalar(const JsonValue& v) { return !v.is_object() && !v.is_array(); }

int64_t ToInt(const JsonValue& v) { return platform::conv::ToInt(v); }

std::string ToText(const JsonValue& v) { return platform::conv::ToText(v); }

}  // namespace opsdesk::library::orm
