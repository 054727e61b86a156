/*
 * Prepares SQL text before it goes to the server. Expand walks a statement once: it copies quoted
 * text and comments as they are, turns each "?" into one placeholder or a run of them for a list
 * value, and flags which values the statement log must mask. A value is masked when its Param asks
 * for it, when the column named just before its "?" is a secret column, or when its place in an
 * INSERT/REPLACE tuple matches a secret column in the column list. The other helpers quote
 * identifiers, build LIKE patterns and check caller-given ORDER BY lists against a fixed map.
 */
#include "platform/mysql/sql_text.h"

#include <algorithm>
#include <cctype>

namespace opsdesk::platform::mysql {

namespace {

// Any byte at or above 0x80 counts, so a UTF-8 name is read whole.
bool IdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The column named right before the placeholder at `pos`: skips blanks and comparison operators,
// then reads an identifier (possibly quoted, possibly "t.col") and returns its last part.
std::string ColumnBefore(std::string_view sql, size_t pos) {
  // Walks backwards from the "?". For "WHERE t.Password = ?" it skips the blank, "=" and blank,
  // reads "Password", stops at the '.', and returns "password".
  size_t i = pos;
  auto skip_blanks = [&] {
    while (i > 0 && std::isspace(static_cast<unsigned char>(sql[i - 1]))) --i;
  };
  skip_blanks();
  while (i > 0 &&
         (sql[i - 1] == '=' || sql[i - 1] == '<' || sql[i - 1] == '>' || sql[i - 1] == '!'))
    --i;
  skip_blanks();
  size_t end = i;
  // A backquoted name is read back to its opening backquote. With no opening backquote the name is
  // empty.
  if (i > 0 && sql[i - 1] == '`') {
    --i;
    size_t close = i;
    while (i > 0 && sql[i - 1] != '`') --i;
    if (i == 0) return "";
    std::string name(sql.substr(i, close - i));
    return Lower(name);
  }
  while (i > 0 && IdentChar(sql[i - 1])) --i;
  return Lower(sql.substr(i, end - i));
}

// For "INSERT|REPLACE INTO t (a, b, ...) VALUES (?, ?), ...": the column list and where the VALUES
// keyword ends, so each placeholder of a tuple is known by its column. Empty when not that form.
struct InsertColumns {
  std::vector<std::string> columns;
  size_t values_end = std::string_view::npos;
};

// Whether sql holds word (lower case) at pos, in any letter case.
bool WordAt(std::string_view sql, size_t pos, std::string_view word) {
  // word must already be lower case, because only the sql side is lowered.
  if (sql.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(sql[pos + i])) != word[i]) return false;
  }
  return true;
}

InsertColumns FindInsertColumns(std::string_view sql) {
  InsertColumns out;
  size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return out;
  // Most statements are reads: only an INSERT or REPLACE is lowered and searched.
  if (!WordAt(sql, start, "insert") && !WordAt(sql, start, "replace")) return out;
  // The first '(' and the first "values" decide the form. "INSERT INTO t VALUES (?)" has its '('
  // after "values", so it is rejected.
  std::string up = Lower(sql);
  size_t open = up.find('(');
  size_t values = up.find("values");
  if (open == std::string::npos || values == std::string::npos || open > values) return out;
  size_t close = up.find(')', open);
  if (close == std::string::npos || close > values) return out;
  std::string_view list = sql.substr(open + 1, close - open - 1);
  size_t b = 0;
  // Each comma-separated piece loses its blanks, tabs, newlines and backquotes and is lowered: "a,
  // `Salt`" gives "a" and "salt".
  while (b <= list.size()) {
    size_t comma = list.find(',', b);
    std::string_view col =
        list.substr(b, comma == std::string_view::npos ? std::string_view::npos : comma - b);
    std::string name;
    for (char ch : col) {
      if (ch != ' ' && ch != '`' && ch != '\t' && ch != '\n') name += ch;
    }
    out.columns.push_back(Lower(name));
    if (comma == std::string_view::npos) break;
    b = comma + 1;
  }
  // 6 is the length of "values"; tuple counting starts there.
  out.values_end = values + 6;
  return out;
}

}  // namespace

bool IsSecretColumn(std::string_view column) {
  std::string c = Lower(column);
  return c == "password" || c == "salt" || c == "passwd";
}

Result<Expanded> Expand(std::string_view sql, const Params& params) {
  Expanded out;
  // Without placeholders and values the statement goes out as written.
  if (params.empty() && sql.find('?') == std::string_view::npos) {
    out.sql = std::string(sql);
    return out;
  }
  out.sql.reserve(sql.size() + 16);
  size_t next = 0;
  char quote = 0;
  const InsertColumns insert = FindInsertColumns(sql);
  int depth = 0;         // parentheses after VALUES
  size_t tuple_col = 0;  // column of the current value inside its tuple
  // Only outside quotes and after VALUES: a depth-1 '(' starts a tuple, and a comma at depth 1
  // moves to the next column. Commas inside a nested call at depth 2 do not count. With columns
  // (user, password), "VALUES (?, ?), (?, ?)" gives the second and fourth "?" column 1, so they
  // are masked.
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (!quote && insert.values_end != std::string_view::npos && i >= insert.values_end) {
      if (c == '(') {
        if (++depth == 1) tuple_col = 0;
      } else if (c == ')') {
        --depth;
      } else if (c == ',' && depth == 1) {
        ++tuple_col;
      }
    }
    if (quote) {
      out.sql += c;
      // A backslash copies the next character too, so an escaped quote does not end the string.
      // Inside backquotes a backslash has no such role.
      if (c == '\\' && quote != '`' && i + 1 < sql.size()) {
        out.sql += sql[++i];
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      out.sql += c;
      continue;
    }
    // Comments are copied through so that a "?" inside them is not taken as a placeholder. i is
    // set to stop - 1 because the loop adds one.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {  // comment to the end of the line
      size_t nl = sql.find('\n', i);
      size_t stop = nl == std::string_view::npos ? sql.size() : nl;
      out.sql.append(sql.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t close = sql.find("*/", i + 2);
      size_t stop = close == std::string_view::npos ? sql.size() : close + 2;
      out.sql.append(sql.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c != '?') {
      out.sql += c;
      continue;
    }
    if (next >= params.size()) {
      return Error{"sql: more placeholders than values (" + std::to_string(params.size()) + ")"};
    }
    const Param& p = params[next++];
    bool secret = p.masked || IsSecretColumn(ColumnBefore(sql, i));
    if (depth == 1 && tuple_col < insert.columns.size() &&
        IsSecretColumn(insert.columns[tuple_col])) {
      secret = true;
    }
    if (!p.is_list) {
      out.sql += '?';
      out.values.push_back(p.value);
      out.masked.push_back(secret);
    } else if (p.list.empty()) {
      out.sql += "NULL";
    } else {
      for (size_t k = 0; k < p.list.size(); ++k) {
        if (k) out.sql += ',';
        out.sql += '?';
        out.values.push_back(p.list[k]);
        out.masked.push_back(secret);
      }
    }
  }
  // Fewer placeholders than values is also an error, so extra values are never dropped silently.
  if (next != params.size()) {
    return Error{"sql: " + std::to_string(next) + " placeholders but " +
                 std::to_string(params.size()) + " values"};
  }
  return out;
}

// Accepts one or two dot-separated parts. Each part is letters, digits or '_' and does not start
// with a digit. "a.b.c" fails because its second part holds a '.'.
bool IsPlainIdent(std::string_view name) {
  if (name.empty()) return false;
  size_t dot = name.find('.');
  auto part_ok = [](std::string_view p) {
    if (p.empty() || std::isdigit(static_cast<unsigned char>(p[0]))) return false;
    return std::all_of(p.begin(), p.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
  };
  if (dot == std::string_view::npos) return part_ok(name);
  return part_ok(name.substr(0, dot)) && part_ok(name.substr(dot + 1));
}

// Backquotes inside a name are doubled, and "*" stays bare, so "t.*" becomes `t`.*. A name that
// already holds a backquote is quoted whole and not split at its dot.
std::string QuoteIdent(std::string_view name) {
  auto quote_part = [](std::string_view p) {
    if (p == "*") return std::string("*");
    std::string out = "`";
    for (char c : p) {
      if (c == '`') out += '`';
      out += c;
    }
    out += '`';
    return out;
  };
  size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('`') == std::string_view::npos) {
    return quote_part(name.substr(0, dot)) + "." + quote_part(name.substr(dot + 1));
  }
  return quote_part(name);
}

// Escapes backslash, '%' and '_' with a backslash and wraps the result in '%': "50%_off" becomes
// "%50\%\_off%".
std::string LikeContains(std::string_view value) {
  std::string out = "%";
  for (char c : value) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// Each comma-separated item must be a name plus an optional asc or desc. The name is matched to
// the keys of allowed regardless of case, and the output uses the mapped value, never the caller's
// text. With allowed {name: "u.name", id: "u.id"}, "Name desc, id" gives "u.name DESC,u.id". An
// empty order, an empty item (as in "a,,b" or a trailing comma), an unknown name or a third token
// gives nullopt. used may already hold entries from earlier items when that happens.
std::optional<std::string> CheckOrder(std::string_view order,
                                      const std::map<std::string, std::string>& allowed,
                                      std::vector<std::string>* used) {
  std::map<std::string, std::string> lower;
  // If two keys differ only in letter case, emplace keeps whichever comes first in map order.
  for (const auto& [k, v] : allowed) lower.emplace(Lower(k), v);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string out;
  size_t start = 0;
  bool any = false;
  while (start <= order.size()) {
    size_t comma = order.find(',', start);
    std::string_view item = order.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Split the item into blank-separated tokens.
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < item.size()) {
      while (i < item.size() && blank(item[i])) ++i;
      size_t b = i;
      while (i < item.size() && !blank(item[i])) ++i;
      if (i > b) tokens.push_back(item.substr(b, i - b));
    }
    if (tokens.empty() || tokens.size() > 2) return std::nullopt;
    const std::string_view name = tokens[0];
    if (!std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) {
      return std::nullopt;
    }
    auto it = lower.find(Lower(name));
    if (it == lower.end()) return std::nullopt;
    if (any) out += ',';
    out += it->second;
    if (used) used->push_back(it->second);
    if (tokens.size() == 2) {
      std::string dir = Lower(tokens[1]);
      if (dir != "asc" && dir != "desc") return std::nullopt;
      out += dir == "asc" ? " ASC" : " DESC";
    }
    any = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace opsdesk::platform::mysql
