#pragma once
// One connection: reads requests, hands them to the router, writes the answers.
#include <memory>

#include "platform/web/server_core.h"

namespace opsdesk::platform::web {

class Session;

// Starts serving a connection just accepted; the session keeps itself alive while it has work.
void StartSession(tcp::socket socket, ServerCore& server);

// Near the connection bound: ends the oldest connection that has sent nothing yet (on its own
// loop); false when there is none.
bool EndOldestFresh(ServerCore& server);
// With none of those left: ends the kept-alive connection that has waited longest for its next
// request; false when none waits.
bool EndLongestIdle(ServerCore& server);

// At shutdown: an idle connection is closed at once, a busy one after its answer.
void PostCloseIfIdle(const std::shared_ptr<Session>& session);

// When the shutdown grace is over and the loops have stopped: a spooled answer still being sent is
// cut off with a reset.
void CutOffSpool(const std::shared_ptr<Session>& session);

}  // namespace opsdesk::platform::web
