#pragma once
// A value or an error: what services and platform calls return where a failure is expected.
//
// Propagate with the two macros instead of writing the check out:
//   OPSDESK_RETURN_IF_ERROR(SaveThing(x));            // passes a failure on, as it came
//   OPSDESK_ASSIGN_OR_RETURN(auto rows, ReadRows());  // the value, or the failure passed on
// Both work in any function that returns a Result (or Status) of any type, and on anything with
// ok() and failure() (a cursor too). A failure that is logged where it happens goes through
// Logged(r, write) inside either macro.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace opsdesk {

// What went wrong, for the caller to decide what to show and what to retry.
enum class ErrorKind {
  kInternal,   // this process's own failure, or one not classified further
  kInvalid,    // the input was refused as malformed or out of range
  kRefused,    // not allowed (a right, a state) although well-formed
  kNotFound,   // what was looked up does not exist
  kStoreDown,  // a store (MySQL, MongoDB, Redis, a game server) failed or did not answer
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kInternal;
  // A store's driver gave the text: it belongs in the log, and an answer to the operator
  // carries the service's own message instead.
  bool from_store() const { return kind == ErrorKind::kStoreDown; }
};
inline Error StoreError(std::string message) {
  return Error{std::move(message), ErrorKind::kStoreDown};
}
inline Error NotFoundError(std::string message) {
  return Error{std::move(message), ErrorKind::kNotFound};
}
inline Error InvalidError(std::string message) {
  return Error{std::move(message), ErrorKind::kInvalid};
}

template <typename T>
class [[nodiscard]] Result;

namespace detail {
template <typename>
inline constexpr bool kIsResult = false;
template <typename U>
inline constexpr bool kIsResult<Result<U>> = true;
}  // namespace detail

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error e) : v_(std::move(e)) {}      // NOLINT
  // Another result's outcome: its value where it converts to T, else its error. A result of a
  // value that does not convert is passed on only when it failed (asserted in debug builds).
  template <typename U>
  requires(!std::is_same_v<U, T> && !std::is_same_v<std::decay_t<U>, T>)
      Result(const Result<U>& other)  // NOLINT: implicit, so that a failure passes on as it is
      : v_(From(other)) {}
  template <typename U>
  requires(!std::is_same_v<U, T>) Result(Result<U>&& other)  // NOLINT
      : v_(From(std::move(other))) {}

  static Result Fail(std::string message, ErrorKind kind = ErrorKind::kInternal) {
    return Result(Error{std::move(message), kind});
  }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  // The error as a whole, to pass it on unchanged (its text and its kind).
  const Error& failure() const { return std::get<1>(v_); }
  ErrorKind kind() const { return failure().kind; }
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  template <typename R>
  static std::variant<T, Error> From(R&& other) {
    using U = typename std::decay_t<R>::value_type;
    if (!other.ok()) return std::variant<T, Error>(std::in_place_index<1>, other.failure());
    if constexpr (std::is_convertible_v<U, T>) {
      return std::variant<T, Error>(std::in_place_index<0>, std::forward<R>(other).value());
    } else {
      assert(false && "a result passed on without its error");
      return std::variant<T, Error>(std::in_place_index<1>,
                                    Error{"internal: a result passed on without its error"});
    }
  }

  std::variant<T, Error> v_;
};

// r as it is, its failure's text first given to write (a log line): for a failure that is logged
// where it happens and passed on, OPSDESK_RETURN_IF_ERROR(Logged(st, log::PrintLine)).
template <typename R, typename Write>
const R& Logged(const R& r, Write&& write) {
  if (!r.ok()) write(r.error());
  return r;
}
template <typename R, typename Write>
requires(!std::is_lvalue_reference_v<R>) R Logged(R&& r, Write&& write) {
  if (!r.ok()) write(r.error());
  return std::move(r);
}

// For operations that give nothing back but can fail.
struct Unit {};
using Status = Result<Unit>;
inline Status Ok() { return Status(Unit{}); }

}  // namespace opsdesk

#define OPSDESK_RESULT_CONCAT_(a, b) a##b
#define OPSDESK_RESULT_CONCAT(a, b) OPSDESK_RESULT_CONCAT_(a, b)

// Returns the failure of expr from the enclosing function; expr is evaluated once.
#define OPSDESK_RETURN_IF_ERROR(expr)                              \
  do {                                                             \
    auto&& opsdesk_checked_ = (expr);                              \
    if (!opsdesk_checked_.ok()) return opsdesk_checked_.failure(); \
  } while (false)

// Declares or assigns lhs from expr's value, or returns expr's failure.
#define OPSDESK_ASSIGN_OR_RETURN(lhs, expr) \
  OPSDESK_ASSIGN_OR_RETURN_(OPSDESK_RESULT_CONCAT(opsdesk_result_, __LINE__), lhs, expr)
#define OPSDESK_ASSIGN_OR_RETURN_(tmp, lhs, expr) \
  auto&& tmp = (expr);                            \
  if (!tmp.ok()) return tmp.failure();            \
  lhs = std::move(tmp).value()
