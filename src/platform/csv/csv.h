#pragma once
// CSV in the common format (RFC 4180): fields separated by a separator (',' by default), optional
// double quotes around a field, "" for a quote inside quotes, records ending in LF or CRLF. Blank
// lines are skipped. Every record must have as many fields as the first one (the header).
#include <cstddef>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace opsdesk::platform::csv {

using Row = std::vector<std::string>;

// Reads records one at a time from a stream (the whole input never has to be in memory).
class Reader {
 public:
  explicit Reader(std::istream& in, char separator = ',');
  // The next record into row: true on a record, false at the end. Fails on broken quoting or a
  // record whose field count differs from the first record's; the error names the line.
  Result<bool> Next(Row& row);
  std::size_t line() const { return line_; }

 private:
  std::istream& in_;
  char sep_;
  std::size_t line_ = 0;
  std::size_t fields_ = 0;  // of the first record; 0 before it
};

// All records of a text.
Result<std::vector<Row>> Parse(std::string_view text, char separator = ',');

// A text with a leading UTF-8 byte-order mark (EF BB BF) removed.
std::string_view StripBom(std::string_view text);

// Records keyed by the header's names: the first record names the columns (exactly, case
// sensitive); each later record maps column name -> field. A column named twice keeps the first.
struct Table {
  Row header;
  std::vector<Row> rows;
  // The column's index, or -1 when the header does not name it.
  int Column(std::string_view name) const;
  // The field of row under the named column, "" when the header does not name it.
  const std::string& Get(const Row& row, std::string_view name) const;
};
Result<Table> ParseTable(std::string_view text, char separator = ',');

// Writing: a field is quoted when it holds the separator, a quote, CR or LF, or begins with white
// space (ASCII or Unicode: a blank, a tab, a no-break space, an ideographic space, ...); inside
// quotes every quote is doubled.
//
// EndMarker::Quoted also quotes a field that is exactly backslash and full stop: loaders that read
// the file as a copy stream take a bare line "\." for the end of the data.
enum class EndMarker { Bare, Quoted };
void AppendField(std::string& out, std::string_view field, char separator = ',',
                 EndMarker end_marker = EndMarker::Bare);
std::string FormatRow(const Row& row, char separator = ',');
void WriteRow(std::ostream& out, const Row& row, char separator = ',');

}  // namespace opsdesk::platform::csv
