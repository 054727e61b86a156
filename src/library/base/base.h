#pragma once
// What every request handler uses: the answer operations that write one envelope and end the
// handler, the paging form, the paged grid answer, the signed-in operator, and the shape of the
// handler objects ("Action") of the /system areas.
//
// Handler objects. Each area has src/app/api/<area>/action.h with a class Action whose static
// methods are the endpoints, and one route table, Action::Routes() (app/context/route.h), that
// lists each endpoint as {"UpperCamelName", "segment", &Action::UpperCamelName}. The handlers hold
// no state; a handler reads the request values, checks them with early Fail answers, calls its
// service and answers once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/bean/session_user.h"
#include "library/resp/resp.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::platform::web {
class Request;
}

namespace opsdesk::library::base {

using Value = platform::json::Value;
using platform::web::Request;

// ---- handler objects -------------------------------------------------------------------------

// Embedded by every Action; adds nothing: the area's route table lists its endpoints.
struct BaseRouter {};

// ---- answers: each writes one envelope (application/json) and ends the handler at once --------
// Nothing after the call runs in the handler; middleware that passed the request on resume
// normally.

[[noreturn]] void Succ(Request& request, Value data);
[[noreturn]] void Fail(Request& request, std::string msg);
[[noreturn]] void Error(Request& request, std::string msg);
[[noreturn]] void Resp(Request& request, int code, std::string msg, Value data);
[[noreturn]] void Write(Request& request, const resp::Resp& envelope);
// Succ with data that `write_data` writes straight into the answer (one JSON value, with the
// writer's pieces): a long list goes out without becoming a Value first.
[[noreturn]] void SuccWritten(Request& request,
                              const std::function<void(std::string& out)>& write_data);

// The message an answer carries for a failed service call: the service's own text, or, when a
// store's driver gave the text, "服务异常，请联系管理员"; the driver's text is logged, never
// answered.
std::string AnswerText(const opsdesk::Error& error);

// How an area's envelope answers a failed call: its code, its data ("" as Fail and Error write
// it, or null) and, where the area answers a text of its own, that text in place of the
// failure's (which then goes into no answer).
struct FailedAnswer {
  int code = resp::FAIL;
  bool null_data = false;
  std::string_view message = {};  // empty: the failure's text, as AnswerText gives it
};
inline constexpr FailedAnswer kAsFail{};                   // -1, the failure's text, data ""
inline constexpr FailedAnswer kAsError{resp::ERROR};       // -99, the failure's text, data ""
inline constexpr FailedAnswer kAsInput{resp::FAIL, true};  // -1, the failure's text, data null
inline constexpr FailedAnswer kAsResult{1, true};          // 1, the failure's text, data null
inline constexpr FailedAnswer kQueryFailed{1, true, "查询失败"};  // a list that was not read
inline constexpr FailedAnswer kSaveFailed{resp::FAIL, false, "保存失败"};

// The one answer to a failed call, as `answer` describes it.
[[noreturn]] void AnswerFailure(Request& request, const opsdesk::Error& failure,
                                const FailedAnswer& answer = kAsFail);
template <typename T>
[[noreturn]] void AnswerFailure(Request& request, const opsdesk::Result<T>& failed,
                                const FailedAnswer& answer = kAsFail) {
  AnswerFailure(request, failed.failure(), answer);
}

// ---- paging form -----------------------------------------------------------------------------

struct BaseForm {
  int64_t Page = 0;       // "page", counted from 1; 0 when absent
  int64_t Rows = 0;       // "rows"
  int64_t TotalPage = 0;  // filled by paged services
  int64_t TotalSize = 0;  // filled by paged services
  std::string OrderBy;    // "orderBy", else "sidx" + " " + "sord"; as given (services check it)
  std::map<std::string, std::string> Params;  // every request value as text
  Value Object;                               // attached by the caller; null after NewForm

  BaseForm& SetParam(const std::string& key, std::string value);
  // Page, Rows and OrderBy from the map's "page", "rows", "orderBy" (no sidx/sord fallback);
  // Params becomes the map.
  BaseForm& SetParams(std::map<std::string, std::string> params);
  BaseForm& SetObject(Value value);
};

// From merged request values (a JSON object; other values give an empty form).
BaseForm NewForm(const Value& values);
// From the request's merged values. Every value is read as a text or a number, so a Boolean, an
// object or an array is a bad value: the request is answered as a failed input check (code -1,
// naming the key, data "") and the handler does not go on. The values that carry an object
// ("searchData", "ids", "data", "dataId") are read as objects and stand as their JSON text.
BaseForm NewForm(Request& request);

// One merged request value read as a text (numbers in decimal, absent or null ""); a Boolean, an
// object or an array is answered as NewForm answers it.
std::string ValueText(Request& request, std::string_view key);

// ---- grid answer -----------------------------------------------------------------------------

// {"page":..,"records":..,"rows":[..],"total":..}: Page from the form, total = TotalPage,
// records = TotalSize. Sent as the data of Succ, or bare (Jqgrid handlers, WriteGrid).
Value GridPage(const BaseForm& form, Value rows);
[[noreturn]] void WriteGrid(Request& request, const BaseForm& form, Value rows);

// ---- signed-in operator ----------------------------------------------------------------------

// Resolves the operator from the cache entry of a passed token check (its "data" is the session
// user as written at sign-in) and keeps it on the request, so that the token is decoded and its
// entry read once per request; every later reader takes the operator from the request.
void KeepUser(Request& request, const resp::Resp& entry);
// The operator kept by the token check, with the first problem of its decoding; null when the
// request passed no token check.
const bean::DecodedUser* KeptUser(const Request& request);
// The operator kept by the token check (a decoding problem is logged); the zero user when the
// request passed no token check.
bean::SessionUser GetUser(const Request& request);

}  // namespace opsdesk::library::base
