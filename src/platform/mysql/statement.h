#pragma once
// Running one statement on one connection: prepared (or, without values, over the text protocol),
// rows handed to a sink, the statement log. Included only by the sources of this folder.
#include <optional>
#include <string>

#include "platform/core/result.h"
#include "platform/mysql/connection.h"
#include "platform/mysql/mysql.h"
#include "platform/mysql/sql_text.h"

namespace opsdesk::platform::mysql {

struct StmtError {
  std::string message;
  unsigned code = 0;
  bool before_execute = false;  // nothing reached the server's tables: safe to retry elsewhere
};

// Runs a statement on one connection, with the statement log when it is on. Rows go to on_row or
// on_view (which may stop the walk); otherwise the write result is stored in *exec.
std::optional<StmtError> RunLogged(RawConn& conn, const Expanded& ex, bool debug,
                                   const RowSink* on_row, ExecResult* exec,
                                   const ViewSink* on_view = nullptr);

// A statement of the connection's own (START TRANSACTION, COMMIT, ROLLBACK) over the text protocol.
Status RunText(RawConn& conn, const char* sql, bool debug);

}  // namespace opsdesk::platform::mysql
