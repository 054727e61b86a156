#include "library/orm/record.h"

#include "platform/conv/conv.h"

namespace opsdesk::library::orm {

bool IsScalar(const JsonValue& v) { return !v.is_object() && !v.is_array(); }

int64_t ToInt(const JsonValue& v) { return platform::conv::ToInt(v); }

std::string ToText(const JsonValue& v) { return platform::conv::ToText(v); }

}  // namespace opsdesk::library::orm
