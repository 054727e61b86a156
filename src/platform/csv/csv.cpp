/*
 * Parses and writes CSV. Reader::Next pulls characters straight from the stream's buffer, one
 * record per call; it keeps the line counter right across quoted newlines and fixes the field
 * count from the first record it returns. Parse and ParseTable drain a Reader over an in-memory
 * copy of the text, and ParseTable then splits off the first record as the header. For writing,
 * AppendField decides field by field whether quoting is needed, and FormatRow and WriteRow join
 * the fields with the separator.
 */
#include "platform/csv/csv.h"

#include <sstream>

namespace opsdesk::platform::csv {

namespace {

// sgetc and sbumpc return this at the end of the buffer; it is kept as an int, so byte 0xFF is not
// mistaken for it.
constexpr int kEof = std::char_traits<char>::eof();

std::string At(std::size_t line, std::size_t column, const char* what) {
  return "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": " + what;
}

}  // namespace

Reader::Reader(std::istream& in, char separator) : in_(in), sep_(separator) {}

// Works on the streambuf directly, so the stream's own state flags are neither read nor set.
Result<bool> Reader::Next(Row& row) {
  std::streambuf* buf = in_.rdbuf();
  while (true) {
    row.clear();
    int c = buf->sgetc();
    if (c == kEof) return false;
    // line_ counts physical lines and a quoted field that spans lines moves it on too, so later
    // errors name the right line.
    ++line_;
    const std::size_t record_line = line_;
    // A blank line is no record.
    if (c == '\n') {
      buf->sbumpc();
      continue;
    }
    // A lone CR is put back and read as the start of a field; only CR LF makes a blank line.
    if (c == '\r') {
      buf->sbumpc();
      if (buf->sgetc() == '\n') {
        buf->sbumpc();
        continue;
      }
      buf->sungetc();
    }
    std::size_t column = 0;
    bool end_of_record = false;
    while (!end_of_record) {
      std::string field;
      c = buf->sgetc();
      // A field counts as quoted only when its very first character is a quote; a blank before the
      // quote makes it a non-quoted field, which then fails on the bare quote.
      if (c == '"') {
        buf->sbumpc();
        ++column;
        const std::size_t quote_line = line_;
        while (true) {
          c = buf->sbumpc();
          ++column;
          if (c == kEof)
            return Result<bool>::Fail(
                At(quote_line, column, "extraneous or missing \" in quoted field"));
          // Inside quotes "" gives one quote character, and a single quote ends the field.
          if (c == '"') {
            if (buf->sgetc() == '"') {
              buf->sbumpc();
              ++column;
              field.push_back('"');
              continue;
            }
            break;
          }
          // Only the CR is dropped here; the LF after it is read on the next turn and counted as a
          // new line.
          if (c == '\r' && buf->sgetc() == '\n') continue;  // CRLF inside quotes reads as LF
          if (c == '\n') {
            ++line_;
            column = 0;
          }
          field.push_back(static_cast<char>(c));
        }
        // After the closing quote only the separator, LF, CR LF or the end of input may follow;
        // e.g. "ab"c fails here.
        c = buf->sbumpc();
        ++column;
        if (c == sep_) {
          // next field
        } else if (c == '\n' || c == kEof) {
          end_of_record = true;
        } else if (c == '\r' && buf->sgetc() == '\n') {
          buf->sbumpc();
          end_of_record = true;
        } else {
          return Result<bool>::Fail(At(line_, column, "extraneous or missing \" in quoted field"));
        }
      } else {
        // Reads up to the separator or the end of the record; a CR that is not followed by LF
        // stays in the field.
        while (true) {
          c = buf->sbumpc();
          ++column;
          if (c == sep_) break;
          if (c == '\n' || c == kEof) {
            end_of_record = true;
            break;
          }
          if (c == '\r' && buf->sgetc() == '\n') {
            buf->sbumpc();
            end_of_record = true;
            break;
          }
          if (c == '"') return Result<bool>::Fail(At(line_, column, "bare \" in non-quoted field"));
          field.push_back(static_cast<char>(c));
        }
      }
      // A separator just before the end of input still yields one more, empty, field: "a,b," gives
      // three fields.
      row.push_back(std::move(field));
    }
    // Every record has at least one field, so fields_ is set by the first record returned and
    // checked for every later one.
    if (fields_ == 0) {
      fields_ = row.size();
    } else if (row.size() != fields_) {
      return Result<bool>::Fail("record on line " + std::to_string(record_line) +
                                ": wrong number of fields");
    }
    return true;
  }
}

Result<std::vector<Row>> Parse(std::string_view text, char separator) {
  std::istringstream in{std::string(text)};
  Reader reader(in, separator);
  std::vector<Row> rows;
  Row row;
  while (true) {
    auto r = reader.Next(row);
    OPSDESK_RETURN_IF_ERROR(r);
    if (!r.value()) break;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view StripBom(std::string_view text) {
  // Only one leading mark is removed.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Linear search where the first match wins, so a name used twice in the header resolves to its
// first column.
int Table::Column(std::string_view name) const {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return static_cast<int>(i);
  return -1;
}

const std::string& Table::Get(const Row& row, std::string_view name) const {
  static const std::string kEmpty;
  int i = Column(name);
  // A row shorter than the header also gets the shared empty string, which lives as long as the
  // process.
  if (i < 0 || static_cast<std::size_t>(i) >= row.size()) return kEmpty;
  return row[static_cast<std::size_t>(i)];
}

Result<Table> ParseTable(std::string_view text, char separator) {
  auto rows = Parse(text, separator);
  OPSDESK_RETURN_IF_ERROR(rows);
  Table t;
  // A text without records gives an empty header and no rows.
  if (rows->empty()) return t;
  t.header = std::move(rows->front());
  t.rows.assign(std::make_move_iterator(rows->begin() + 1), std::make_move_iterator(rows->end()));
  return t;
}

namespace {

// Whether the text begins with a white-space character: the ASCII ones (tab, LF, VT, FF, CR,
// blank) or one of Unicode's (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) in UTF-8.
bool BeginsWithSpace(std::string_view f) {
  if (f.empty()) return false;
  // b reads past the end as 0, which matches no continuation byte, so a cut-off sequence does not
  // count as space.
  const auto b = [&](std::size_t i) { return i < f.size() ? static_cast<unsigned char>(f[i]) : 0; };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
  if (c == 0xC2) return b(1) == 0x85 || b(1) == 0xA0;
  if (c == 0xE1) return b(1) == 0x9A && b(2) == 0x80;
  if (c == 0xE2) {
    if (b(1) == 0x80)
      return (b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF;
    return b(1) == 0x81 && b(2) == 0x9F;
  }
  if (c == 0xE3) return b(1) == 0x80 && b(2) == 0x80;
  return false;
}

}  // namespace

void AppendField(std::string& out, std::string_view f, char separator, EndMarker end_marker) {
  // An empty field is never quoted: BeginsWithSpace returns false for it and the loop below does
  // not run.
  bool quote = BeginsWithSpace(f) || (end_marker == EndMarker::Quoted && f == "\\.");
  for (std::size_t i = 0; !quote && i < f.size(); ++i) {
    const char c = f[i];
    quote = c == separator || c == '"' || c == '\r' || c == '\n';
  }
  if (!quote) {
    out += f;
    return;
  }
  out.push_back('"');
  // Each quote is doubled: a"b is written as "a""b".
  for (char c : f) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string FormatRow(const Row& row, char separator) {
  std::string out;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out.push_back(separator);
    // FormatRow always uses the default EndMarker::Bare.
    AppendField(out, row[i], separator);
  }
  return out;
}

void WriteRow(std::ostream& out, const Row& row, char separator) {
  // Rows end in LF only.
  out << FormatRow(row, separator) << '\n';
}

}  // namespace opsdesk::platform::csv
