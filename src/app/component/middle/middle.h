#pragma once
// The system's own middleware, in chain order: CORS on every path, then the request log and the
// common values on the paths under url-path; the token check follows them.
#include "app/context/context.h"
#include "platform/web/router.h"

namespace opsdesk::veskel {
class TokenAuth;
}

namespace opsdesk::app::component::middle {

using platform::web::Next;
using platform::web::Request;

// The default CORS headers; an OPTIONS request ends here with 200 and an empty body.
void MiddlewareCors(Request& request, Next next);
// While the context's debug switch is on: refuses methods other than GET and POST (-99 envelope),
// logs the request when it enters and its answer when the chain has finished (WARN above 1000 ms
// by the context's clock).
void MiddlewareLog(Request& request, Next next, const app::Context& ctx);
// The same, knowing the token module: a request that the token check does not accept gets tighter
// bounds (its parts cut at the log's unsigned part limit, its lines within the unsigned rate). A
// request without a token that opens, or on a path the check does not test, is bounded at once;
// for one whose token opens, the request line waits for the check's decision (TokenDecided).
void LogRequest(Request& request, Next next, const app::Context& ctx,
                const veskel::TokenAuth* token);
// Called by the step that acts on the token check's result, for every request the check tested:
// whether it accepted the request's token. It writes the request line that waited for it.
void TokenDecided(Request& request, bool accepted);
// Called by a handler whose answer hands its client a token: the request log's response line
// leaves that answer's data out, as it does for the sign-in's.
void KeepAnswerOutOfLog(Request& request);
// Sets the request value "BASE_PATH" to "" for the page templates.
void MiddlewareCommon(Request& request, Next next);

}  // namespace opsdesk::app::component::middle
