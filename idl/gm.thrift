// The GM interface that every game server offers; the back-office is only a client of it.
namespace cpp opsdesk.idl.gm
namespace go common

// The outcome of one command. resultCode 0 means the game server accepted it.
struct Result {
  1: optional i32 resultCode,
  2: optional string resultMsg,
}

exception InvalidOperException {
  1: i32 errorCode,
  2: string errorMessage,
}

service RPCRequestGMIFace {
  // reserved carries the command word, cmd the whole command line.
  Result idipGm(1: string reserved, 2: string cmd) throws (1: InvalidOperException ouch)
}
