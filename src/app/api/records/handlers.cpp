/*
 * Holds the non-template helpers of the common administration handlers: reading a request's merged
 * values and its id, answering a refused grant check, and rendering an area's index page with the
 * current time.
 */
#include "app/api/records/handlers.h"

#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::api::records {

JsonValue RequestValues(const Request& request) {
  return platform::json::ObjectOf(request.MergedValues());
}

int64_t RequestId(const Request& request) { return platform::conv::ToInt(request.Get("id")); }

void AnswerRefusal(Request& request, const opsdesk::Error& failure) {
  // A failure that came from the store answers as a service error, any other refusal as a plain
  // failure.
  base::AnswerFailure(request, failure, failure.from_store() ? base::kAsError : base::kAsFail);
}

void Index(Request& request, const app::Context& ctx, const std::string& template_name) {
  JsonValue values = JsonValue::object();
  values["now"] = platform::time::NowDateTime(*ctx.clock);
  auto html = ctx.templates->Render(template_name, values, RequestValues(request));
  if (!html) {
    platform::log::Error("{}", html.error());
    return;
  }
  request.Response().WriteHtml(*html);
}

}  // namespace opsdesk::app::api::records
