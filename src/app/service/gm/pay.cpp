/*
 * Sends one payment to a game server and logs it. The server is found by its register number. A
 * claim keyed on the server's number, the player and the pay id refuses a second identical request
 * while the first is sending. Only a send that reached the game server gets a pay log and a
 * printed line.
 */
#include "app/service/gm/pay.h"

#include "app/service/shared/record_list.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

using library::mongo::gm::PayLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

SendOutcome Pay(const Context& ctx, const Payment& payment) {
  auto server = FindServer(ctx.game.ModelServer, payment.serverid);
  if (!server) return SendOutcome::Missing();

  // A payment sent twice pays twice: while one request is sending it, another one (a double
  // click) is refused. "1" and "01" name the same server, so the key takes the record's number.
  auto claim =
      SendClaim::Take(ctx.send_claims, std::string(kPay) + " " + std::to_string(server->Id) + " " +
                                           payment.userid + " " + payment.payid);
  if (!claim) return SendOutcome::Busy();

  library::netutil::Gmcmd command = CommandFor(ctx, *server, kPay, payment.userid, payment.payid);
  const int32_t result = command.SendGM();
  // A send that never reached the server writes no log. Its raw result goes back to the caller.
  if (!Reached(result)) return SendOutcome::Done(result);

  PayLog log;
  log.Id = ObjectId::Generate();
  log.UserId = payment.userid;
  log.PayId = payment.payid;
  // The log keeps serverid as the operator typed it, for example "01", while the claim used the
  // record's number.
  log.ServerId = payment.serverid;
  log.ServerName = server->Name;
  log.Cmd = kPay;
  log.GMIp = server->GMIp;
  log.GMPort = server->GMPort;
  log.UpdateUser = payment.operator_name;
  log.UpdateTime = StampNow(ctx);
  LogSent(ctx.gm.ModelPayLog, log, command,
          std::string(kPay) + " " + payment.userid + " " + payment.payid);
  // This line repeats the log's fields. Its time comes from a second StampNow call, not from the
  // log.
  platform::log::PrintLine(payment.userid + " " + payment.serverid + " " + server->Name + " " +
                           server->GMIp + " " + server->GMPort + " " + payment.payid + " " + kPay +
                           " " + payment.operator_name + " " + std::to_string(StampNow(ctx)));
  return SendOutcome::Done(result);
}

}  // namespace opsdesk::app::service::gm
