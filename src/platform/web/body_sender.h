#pragma once
// Who sends a request's body, as its head shows before the body is read: how much body it may
// send and which part of the body budget it draws on (ServerOptions::body_sender).
#include <functional>
#include <string>

#include "platform/web/request.h"

namespace opsdesk::platform::web {

struct BodySender {
  enum class Kind {
    Outsider,  // no token, or one that does not open: the outsiders' limit and share
    Refused,   // a token the token check would refuse: no better than an outsider, and its body
               // is never parsed where the check answers first
    Operator,  // a token the check accepts: the full limit, within one holder's share
    Unknown,   // only a test that may wait can tell (the token cache is elsewhere)
  };
  Kind kind = Kind::Outsider;
  std::string holder;    // of an operator: whose share of the budget it draws on
  bool sign_in = false;  // the request is for the sign-in route (the reserve is for it)
  static BodySender Is(Kind kind) {
    BodySender sender;
    sender.kind = kind;
    return sender;
  }
};

// Decides on the network thread (may_wait false: it must not block; one that would have to
// answers Unknown) or, asked again, on a worker (may_wait true).
using BodySenderTest = std::function<BodySender(const RequestHead& head, bool may_wait)>;

}  // namespace opsdesk::platform::web
