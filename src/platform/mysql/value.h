#pragma once
// Values that travel to and from MySQL: bound parameters and result cells. NULL reads as 0 or "".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace opsdesk::platform::mysql {

class Value {
 public:
  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(long v) : v_(int64_t{v}) {}
  Value(long long v) : v_(int64_t{v}) {}
  Value(unsigned v) : v_(int64_t{v}) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  bool IsNull() const { return v_.index() == 0; }
  bool IsInt() const { return v_.index() == 1; }
  bool IsDouble() const { return v_.index() == 2; }
  bool IsText() const { return v_.index() == 3; }
  // Zero numbers, empty texts and NULL: what the omit-empty option leaves out.
  bool IsEmpty() const;

  // NULL 0; a double cut toward zero; a text read as a decimal integer. An integer is answered
  // here (a long list reads hundreds of thousands), the rest by NonIntAsInt.
  int64_t AsInt() const {
    if (const int64_t* v = std::get_if<int64_t>(&v_)) return *v;
    return NonIntAsInt();
  }
  double AsDouble() const;                                     // NULL 0
  std::string AsString() const&;                               // NULL ""; integers in decimal
  std::string AsString() &&;                                   // the same; a text is moved out
  const std::string& Text() const { return std::get<3>(v_); }  // only when IsText()
  // Makes this a text, reusing the room of the text it held (rows read one after another).
  void AssignText(std::string_view text) {
    if (auto* held = std::get_if<std::string>(&v_)) {
      held->assign(text.data(), text.size());
    } else {
      v_.emplace<std::string>(text);
    }
  }

  bool operator==(const Value&) const = default;

 private:
  int64_t NonIntAsInt() const;
  std::variant<std::monostate, int64_t, double, std::string> v_;
};

using Values = std::vector<Value>;

// One bound parameter: a value, or a list that an "IN (?)" placeholder expands to "?,?,...".
// `masked` keeps the value out of the statement log (password and salt columns).
struct Param {
  Param() = default;
  template <typename T>
  requires std::is_constructible_v<Value, T> Param(T v)
      : value(std::move(v)) {}                                  // NOLINT: implicit by design
  Param(Values list) : is_list(true), list(std::move(list)) {}  // NOLINT
  Param(const std::vector<int64_t>& l) : is_list(true) {        // NOLINT
    for (auto x : l) list.emplace_back(static_cast<long long>(x));
  }
  Param(const std::vector<std::string>& l) : is_list(true) {  // NOLINT
    for (const auto& x : l) list.emplace_back(x);
  }
  static Param Masked(Value v) {
    Param p(std::move(v));
    p.masked = true;
    return p;
  }

  Value value;
  bool is_list = false;
  Values list;
  bool masked = false;
};

using Params = std::vector<Param>;

// One result row. Column names are shared by all rows of one result.
class Row {
 public:
  Row() : names_(std::make_shared<std::vector<std::string>>()) {}
  Row(std::shared_ptr<const std::vector<std::string>> names, Values cells)
      : names_(std::move(names)), cells_(std::move(cells)) {}

  size_t size() const { return cells_.size(); }
  const std::vector<std::string>& Names() const { return *names_; }
  const Value& operator[](size_t i) const { return cells_[i]; }
  Value& operator[](size_t i) { return cells_[i]; }
  // The cell of the first column with that name (exact, then ignoring letter case); nullptr if
  // none.
  const Value* Find(std::string_view name) const;
  // The index of that cell; -1 if none.
  int IndexOf(std::string_view name) const;
  int64_t Int(std::string_view name) const;
  std::string Text(std::string_view name) const;

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  Values cells_;
};

using Rows = std::vector<Row>;

// A row of a streamed result as a sink sees it: each cell reads as the Row's would. Over a held
// row, or read in place (Db::EachView): then the texts point into the driver's buffer, and the
// view and its texts are valid only during the callback.
class RowView {
 public:
  explicit RowView(const Row& row) : row_(&row) {}
  // In place: `row` holds the numbers and NULLs; a cell whose is_text is set (and whose text is no
  // null pointer) is the text texts[i] of lens[i] bytes.
  RowView(const Row& row, const char* const* texts, const unsigned long* lens,
          const std::vector<char>& is_text)
      : row_(&row), texts_(texts), lens_(lens), is_text_(&is_text) {}

  size_t size() const { return row_->size(); }
  const std::vector<std::string>& Names() const { return row_->Names(); }
  int IndexOf(std::string_view name) const { return row_->IndexOf(name); }
  bool IsText(size_t i) const {
    return texts_ ? (*is_text_)[i] != 0 && texts_[i] != nullptr : (*row_)[i].IsText();
  }
  // Only when IsText(i).
  std::string_view Text(size_t i) const {
    return texts_ ? std::string_view(texts_[i], lens_[i]) : std::string_view((*row_)[i].Text());
  }
  // The cell as a value of its own.
  Value Cell(size_t i) const { return texts_ && IsText(i) ? Value(Text(i)) : (*row_)[i]; }
  // Cell(i).AsInt(), without the copy for the cells that are numbers already.
  int64_t Int(size_t i) const { return texts_ && IsText(i) ? Cell(i).AsInt() : (*row_)[i].AsInt(); }

 private:
  const Row* row_;
  const char* const* texts_ = nullptr;
  const unsigned long* lens_ = nullptr;
  const std::vector<char>* is_text_ = nullptr;
};

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

}  // namespace opsdesk::platform::mysql
