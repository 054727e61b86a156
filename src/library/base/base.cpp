/*
 * Turns handler results into JSON answers and request values into forms. Every writer ends the
 * request through Exit once the body is written. Send, Fail, Error and Resp move the envelope into
 * the answer, while Write copies it. SuccWritten lets the caller write the data straight into the
 * body between the envelope's opening and closing parts. FormOf gathers values one at a time and
 * works out Page, Rows and OrderBy only in Finish. KeepUser stores the decoded session user on the
 * request, where KeptUser and GetUser read it back.
 */
#include "library/base/base.h"

#include <algorithm>
#include <iterator>
#include <optional>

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

// write_data must append exactly one JSON value to out, because OpenEnvelope and CloseEnvelope
// only wrap whatever it writes.
void SuccWritten(Request& request, const std::function<void(std::string& out)>& write_data) {
  std::string& out = request.Response().JsonBody();
  resp::OpenEnvelope(resp::SUCCESS, "success", out);
  write_data(out);
  resp::CloseEnvelope(out);
  request.Exit();
}

void Succ(Request& request, Value data) { Send(request, resp::Succ(std::move(data))); }
// Store errors are logged in full, and the caller only sees a fixed general message; any other
// error's message is passed through unchanged.
std::string AnswerText(const opsdesk::Error& error) {
  if (!error.from_store()) return error.message;
  platform::log::Error("store error: {}", error.message);
  return "服务异常，请联系管理员";
}

void AnswerFailure(Request& request, const opsdesk::Error& failure, const FailedAnswer& answer) {
  // A message given in the answer overrides the text taken from the error; data is then JSON null
  // or the empty text, as the answer chooses.
  std::string msg = answer.message.empty() ? AnswerText(failure) : std::string(answer.message);
  Send(request,
       resp::Resp{answer.code, std::move(msg), answer.null_data ? Value(nullptr) : Value("")});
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
  // Page and Rows come from the texts here; the Params map is moved in only after they are read.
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

// The request values that carry an object (a date range, a set of ids, a log's state change, the
// logs to send); every other value is read as a text or a number.
constexpr std::string_view kObjectValues[] = {"data", "dataId", "ids", "searchData"};

bool ReadsAsText(const Value& value) {
  return value.is_string() || value.is_number() || value.is_null();
}

[[noreturn]] void BadValue(Request& request, std::string_view key) {
  Fail(request, "参数" + std::string(key) + "的值只能是文本或数字");
}

// A form built from values given one by one, each key once.
class FormOf {
 public:
  void Add(const std::string& key, const Value& value) {
    // insert_or_assign replaces a key that comes again, and the end() hint suits keys that arrive
    // in sorted order.
    form_.Params.insert_or_assign(form_.Params.end(), key, conv::ToText(value));
    if (key == "page") page_ = value;
    if (key == "rows") rows_ = value;
    if (key == "orderBy") order_by_ = value;
    if (key == "sidx") sidx_ = value;
    if (key == "sord") sord_ = value;
  }
  BaseForm Finish() && {
    if (page_) form_.Page = conv::ToInt(*page_);
    if (rows_) form_.Rows = conv::ToInt(*rows_);
    // orderBy wins over sidx; for example sidx "name" with sord "desc" gives "name desc", and a
    // sord without a sidx is ignored.
    if (NotEmpty(order_by_)) {
      form_.OrderBy = conv::ToText(*order_by_);
    } else if (NotEmpty(sidx_)) {
      form_.OrderBy = conv::ToText(*sidx_);
      if (NotEmpty(sord_)) form_.OrderBy += " " + conv::ToText(*sord_);
    }
    return std::move(form_);
  }

 private:
  // Present and not the empty text (a number or any other non-text value counts as present).
  static bool NotEmpty(const std::optional<Value>& value) {
    if (!value || value->is_null()) return false;
    return !(value->is_string() && value->get_ref<const std::string&>().empty());
  }

  BaseForm form_;
  std::optional<Value> page_, rows_, order_by_, sidx_, sord_;
};

}  // namespace

BaseForm NewForm(const Value& values) {
  FormOf form;
  // A value that is not an object yields a form with no params, and Page and Rows keep their
  // defaults.
  if (!values.is_object()) return std::move(form).Finish();
  for (auto it = values.begin(); it != values.end(); ++it) form.Add(it.key(), it.value());
  return std::move(form).Finish();
}

BaseForm NewForm(Request& request) {
  // Read where they stand: a large body's values are not copied once more for the form's texts.
  FormOf form;
  const std::string* bad = nullptr;
  request.VisitValues([&](const std::string& key, const Value& value) {
    // Once a bad key is found, later values are skipped, so only the first bad key is reported.
    if (bad != nullptr) return;
    // Objects and arrays are accepted only under the keys in kObjectValues.
    if (!ReadsAsText(value) && std::find(std::begin(kObjectValues), std::end(kObjectValues), key) ==
                                   std::end(kObjectValues)) {
      bad = &key;
      return;
    }
    form.Add(key, value);
  });
  // The failure is sent after VisitValues returns, so the request exits outside the visitor's
  // callback.
  if (bad != nullptr) BadValue(request, *bad);
  return std::move(form).Finish();
}

std::string ValueText(Request& request, std::string_view key) {
  Value value = request.Get(key);
  if (!ReadsAsText(value)) BadValue(request, key);
  return conv::ToText(value);
}

Value GridPage(const BaseForm& form, Value rows) {
  Value out = Value::object();
  out["page"] = form.Page;
  out["records"] = form.TotalSize;
  // A null rows value becomes an empty array, so the grid always carries a list.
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
  // If the data text does not parse, the kept user is empty and its error holds the parser's
  // message.
  request.Keep(parsed.ok ? bean::FromJson(parsed.value) : bean::DecodedUser{{}, parsed.error});
}

const bean::DecodedUser* KeptUser(const Request& request) {
  return request.Kept<bean::DecodedUser>();
}

bean::SessionUser GetUser(const Request& request) {
  const bean::DecodedUser* kept = KeptUser(request);
  // With no kept user, or one whose decoding failed, the caller gets an empty SessionUser; the
  // error is only logged.
  if (kept == nullptr) return {};
  if (!kept->error.empty()) platform::log::Error("get session user error {}", kept->error);
  return kept->user;
}

}  // namespace opsdesk::library::base
