/*
 * Turns the signed-in operator into its JSON object and back, and compares two such objects by who
 * they name. FromJson decodes each key on its own, keeps what decodes and records the first
 * problem. SameOperator decodes both sides with it and accepts only results without a problem.
 */
#include "library/bean/session_user.h"

namespace opsdesk::library::bean {

platform::json::Value ToJson(const SessionUser& user) {
  platform::json::Value v = platform::json::Value::object();
  v["id"] = user.Id;
  v["uuid"] = user.Uuid;
  v["username"] = user.Username;
  v["real_name"] = user.RealName;
  return v;
}

DecodedUser FromJson(const platform::json::Value& value) {
  DecodedUser out;
  if (!value.is_object()) {
    out.error = "session user is not a JSON object";
    return out;
  }
  auto text = [&](const char* key, std::string& field) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return;
    if (it->is_string()) {
      field = it->get<std::string>();
    } else if (out.error.empty()) {
      out.error = std::string("session user: ") + key + " is not a text";
    }
  };
  if (auto it = value.find("id"); it != value.end() && !it->is_null()) {
    if (it->is_number_integer()) {
      out.user.Id = it->get<int64_t>();
    } else if (it->is_number_float()) {
      // A floating id such as 42.0 is truncated to 42.
      out.user.Id = static_cast<int64_t>(it->get<double>());
    } else {
      out.error = "session user: id is not a number";
    }
  }
  text("uuid", out.user.Uuid);
  text("username", out.user.Username);
  text("real_name", out.user.RealName);
  return out;
}

bool SameOperator(const platform::json::Value& a, const platform::json::Value& b) {
  const DecodedUser x = FromJson(a);
  const DecodedUser y = FromJson(b);
  // Requiring a positive id keeps two users with a zero id, such as ones without an id, from
  // counting as the same.
  return x.error.empty() && y.error.empty() && x.user.Id > 0 && x.user.Id == y.user.Id &&
         x.user.Uuid == y.user.Uuid;
}

}  // namespace opsdesk::library::bean
