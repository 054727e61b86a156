#pragma once
// The system's own middleware, in chain order: CORS on every path, then the request log and the
// common values on the paths under url-path; the token check follows them.
#include "platform/web/router.h"

namespace opsdesk::app::component::middle {

using platform::web::Next;
using platform::web::Request;

// The default CORS headers; an OPTIONS request ends here with 200 and an empty body.
void MiddlewareCors(Request& request, Next next);
// While the debug switch is on: refuses methods other than GET and POST (-99 envelope), logs the
// request when it enters and its answer when the chain has finished (WARN above 1000 ms).
void MiddlewareLog(Request& request, Next next);
// Sets the request value "BASE_PATH" to "" for the page templates.
void MiddlewareCommon(Request& request, Next next);

}  // namespace opsdesk::app::component::middle
