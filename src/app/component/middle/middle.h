#pragma once
// The system's own middleware, in chain order: CORS on every path, then the request log and the
// common values on the paths under url-path; the token check follows them.
#include "platform/web/router.h"

namespace opsdesk::veskel {
class TokenAuth;
}

namespace opsdesk::app::component::middle {

using platform::web::Next;
using platform::web::Request;

// The default CORS headers; an OPTIONS request ends here with 200 and an empty body.
void MiddlewareCors(Request& request, Next next);
// While the debug switch is on: refuses methods other than GET and POST (-99 envelope), logs the
// request when it enters and its answer when the chain has finished (WARN above 1000 ms).
void MiddlewareLog(Request& request, Next next);
// The same, knowing the token module: a request that carries no token it can read gets tighter
// bounds (its parts cut at the log's unsigned part limit, its lines within the unsigned rate).
void LogRequest(Request& request, Next next, const veskel::TokenAuth* token);
// Sets the request value "BASE_PATH" to "" for the page templates.
void MiddlewareCommon(Request& request, Next next);

}  // namespace opsdesk::app::component::middle
