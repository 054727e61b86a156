#include "library/base/base.h"

#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/web/request.h"

namespace opsdesk::library::base {

namespace conv = platform::conv;

namespace {

// The envelope's data goes into the answer without a copy (a long list is megabytes of values).
[[noreturn]] void Send(Request& request, resp::Resp&& envelope) {
  request.Response().WriteJson(std::move(envelope).ToValue());
  request.Exit();
}

}  // namespace

void Write(Request& request, const resp::Resp& envelope) {
  request.Response().WriteJson(envelope.ToValue());
  request.Exit();
}

void SuccWritten(Request& request, const std::function<void(std::string& out)>& write_data) {
  std::string& out = request.Response().JsonBody();
  resp::OpenEnvelope(resp::SUCCESS, "success", out);
  write_data(out);
  resp::CloseEnvelope(out);
  request.Exit();
}

void Succ(Request& request, Value data) { Send(request, resp::Succ(std::move(data))); }
std::string AnswerText(const opsdesk::Error& error) {
  if (!error.from_store) return error.message;
  platform::log::Error("store error: {}", error.message);
  return "服务异常，请联系管理员";
}

void Fail(Request& request, std::string msg) { Send(request, resp::Fail(std::move(msg))); }
void Error(Request& request, std::string msg) { Send(request, resp::Error(std::move(msg))); }
void Resp(Request& request, int code, std::string msg, Value data) {
  Send(request, resp::Resp{code, std::move(msg), std::move(data)});
}

BaseForm& BaseForm::SetParam(const std::string& key, std::string value) {
  Params[key] = std::move(value);
  return *this;
}

BaseForm& BaseForm::SetParams(std::map<std::string, std::string> params) {
  auto text = [&](const char* key) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  };
  Page = conv::ToInt(text("page"));
  Rows = conv::ToInt(text("rows"));
  OrderBy = text("orderBy");
  Params = std::move(params);
  return *this;
}

BaseForm& BaseForm::SetObject(Value value) {
  Object = std::move(value);
  return *this;
}

namespace {

// Present and not the empty text (a number or any other non-text value counts as present).
bool NotEmpty(const Value& values, const char* key) {
  auto it = values.find(key);
  if (it == values.end() || it->is_null()) return false;
  return !(it->is_string() && it->get<std::string>().empty());
}

}  // namespace

BaseForm NewForm(const Value& values) {
  BaseForm form;
  if (!values.is_object()) return form;
  for (auto it = values.begin(); it != values.end(); ++it)
    form.Params[it.key()] = conv::ToText(it.value());
  if (values.contains("page")) form.Page = conv::ToInt(values["page"]);
  if (values.contains("rows")) form.Rows = conv::ToInt(values["rows"]);
  if (NotEmpty(values, "orderBy")) {
    form.OrderBy = conv::ToText(values["orderBy"]);
  } else if (NotEmpty(values, "sidx")) {
    form.OrderBy = conv::ToText(values["sidx"]);
    if (NotEmpty(values, "sord")) form.OrderBy += " " + conv::ToText(values["sord"]);
  }
  return form;
}

BaseForm NewForm(Request& request) {
  // The merged values are unique and sorted already: appended as they come, without the
  // object's lookup of each key, which is linear and made a large form quadratic.
  auto merged = request.MergedValues();
  Value values = Value::object();
  auto& members = values.get_ref<Value::object_t&>();
  members.reserve(merged.size());
  for (auto& [key, value] : merged) members.Container::emplace_back(key, std::move(value));
  return NewForm(values);
}

Value GridPage(const BaseForm& form, Value rows) {
  Value out = Value::object();
  out["page"] = form.Page;
  out["records"] = form.TotalSize;
  out["rows"] = rows.is_null() ? Value::array() : std::move(rows);
  out["total"] = form.TotalPage;
  return out;
}

void WriteGrid(Request& request, const BaseForm& form, Value rows) {
  request.Response().WriteJson(GridPage(form, std::move(rows)));
  request.Exit();
}

void KeepUser(Request& request, const resp::Resp& entry) {
  auto parsed = platform::json::Parse(entry.GetString("data"));
  request.Keep(parsed.ok ? bean::FromJson(parsed.value) : bean::DecodedUser{{}, parsed.error});
}

const bean::DecodedUser* KeptUser(const Request& request) {
  return request.Kept<bean::DecodedUser>();
}

bean::SessionUser GetUser(const Request& request) {
  const bean::DecodedUser* kept = KeptUser(request);
  if (kept == nullptr) return {};
  if (!kept->error.empty()) platform::log::Error("get session user error {}", kept->error);
  return kept->user;
}

}  // namespace opsdesk::library::base
