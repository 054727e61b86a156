/*
 * Builds and encodes the answer envelope. Resp holds code, message and data, and its getters read
 * Data through the lenient conversions of platform/conv. ToValue assembles the ordered object that
 * Json writes. OpenEnvelope and CloseEnvelope write the same bytes around data that the caller
 * streams in itself.
 */
#include "library/resp/resp.h"

#include "platform/conv/conv.h"

namespace opsdesk::library::resp {

namespace conv = platform::conv;

std::string Resp::DataString() const { return conv::ToText(Data); }
int64_t Resp::DataInt() const { return conv::ToInt(Data); }

Value Resp::Get(std::string_view key) const {
  auto m = conv::ToMap(Data);
  // A Data that is not a map gives "", while a missing key gives null, so callers can tell the two
  // cases apart.
  if (!m) return Value("");
  auto it = m->find(key);
  if (it == m->end()) return Value();
  return *it;
}

std::string Resp::GetString(std::string_view key) const { return conv::ToText(Get(key)); }
int64_t Resp::GetInt(std::string_view key) const { return conv::ToInt(Get(key)); }

Value Resp::ToValue() const& {
  Value out = Value::object();
  out["code"] = Code;
  out["msg"] = Msg;
  out["data"] = Data;
  return out;
}

// Only Msg and Data are moved out; Code is copied, and this Resp's Msg and Data are left
// moved-from.
Value Resp::ToValue() && {
  Value out = Value::object();
  out["code"] = Code;
  out["msg"] = std::move(Msg);
  out["data"] = std::move(Data);
  return out;
}

std::string Resp::Json() const {
  try {
    return platform::json::Write(ToValue());
  } catch (const std::exception&) {
    // Any exception thrown while encoding is turned into the empty text, which callers read as
    // "cannot be encoded".
    return "";
  }
}

void OpenEnvelope(int code, std::string_view msg, std::string& out) {
  out.append("{\"code\":");
  platform::json::WriteInt(code, out);
  out.append(",\"msg\":");
  platform::json::WriteQuoted(msg, out);
  // The envelope is left open after "data":. The caller must write exactly one JSON value and then
  // call CloseEnvelope.
  out.append(",\"data\":");
}

void CloseEnvelope(std::string& out) { out.push_back('}'); }

Resp Succ(Value data) { return Resp{SUCCESS, "success", std::move(data)}; }
Resp Fail(std::string msg) { return Resp{FAIL, std::move(msg), Value("")}; }
Resp Error(std::string msg) { return Resp{ERROR, std::move(msg), Value("")}; }

}  // namespace opsdesk::library::resp
