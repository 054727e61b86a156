#pragma once
// Payments: "pay <player> <pay id>" to one game server, and the pay log.
#include <cstdint>
#include <string>

#include "app/context/context.h"
#include "app/service/gm/gm_common.h"
#include "library/mongo/gm/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

inline constexpr const char* kPay = "pay";

// One payment as the operator entered it (player and pay id checked as one token each by the
// handler).
struct Payment {
  std::string serverid;  // the register number of the server (lenient, "01" is 1)
  std::string userid, payid;
  std::string operator_name;
};

// Sends the payment unless the same one (same server, player and pay id) is on its way in another
// request of this process; a payment that reached the game server is logged, whatever it answered.
SendOutcome Pay(const Context& ctx, const Payment& payment);

}  // namespace opsdesk::app::service::gm
