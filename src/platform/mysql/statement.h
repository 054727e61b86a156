#pragma once
// Running one statement on one connection: prepared (or, without values, over the text protocol),
// rows handed to a sink, the statement log. Included only by the sources of this folder.
#include <memory>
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

// The rows of one statement that has run, read from its connection one at a time as they are
// wanted: an unbuffered result of any length.
class Reader {
 public:
  virtual ~Reader() = default;
  // The next row into row() and view(): *got true, or false after the last; a failure midway is
  // the error.
  virtual std::optional<StmtError> Next(bool* got) = 0;
  // The current row; a sink may take its cells. The view is valid until the next call.
  Row& row() { return row_; }
  const RowView& view() const { return view_; }
  // Rows not read yet are left unread: the connection is cut (and counted broken) rather than
  // read to the end of a long result.
  virtual void Abandon() = 0;

 protected:
  Row row_;
  RowView view_{row_};
};

// Runs ex on conn (without values over the text protocol, else prepared). A statement with a
// result sets *reader (views: texts read in place where the protocol allows); one without fills
// *exec.
std::optional<StmtError> Start(RawConn& conn, const Expanded& ex, bool views, ExecResult* exec,
                               std::unique_ptr<Reader>* reader);

// Runs a statement on one connection, with the statement log when it is on. Rows go to on_row or
// on_view (which may stop the walk); otherwise the write result is stored in *exec.
std::optional<StmtError> RunLogged(RawConn& conn, const Expanded& ex, bool debug,
                                   const RowSink* on_row, ExecResult* exec,
                                   const ViewSink* on_view = nullptr);

// Start with the statement log (the time until the result's first bytes), for a read whose rows
// are taken as views.
std::optional<StmtError> StartLogged(RawConn& conn, const Expanded& ex, bool debug,
                                     std::unique_ptr<Reader>* reader);

// A statement of the connection's own (START TRANSACTION, COMMIT, ROLLBACK) over the text protocol.
Status RunText(RawConn& conn, const char* sql, bool debug);

}  // namespace opsdesk::platform::mysql
