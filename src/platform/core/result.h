#pragma once
// A value or an error text: what services and platform calls return where a failure is expected.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace opsdesk {

struct Error {
  std::string message;
  // Set where a store's driver gave the text (MySQL, its pool): the text belongs in the log, and
  // an answer to the operator carries the service's own message instead.
  bool from_store = false;
};
inline Error StoreError(std::string message) { return Error{std::move(message), true}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error e) : v_(std::move(e)) {}      // NOLINT
  static Result Fail(std::string message) { return Result(Error{std::move(message)}); }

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
  // The error as a whole, to pass it on unchanged (its text and where it came from).
  const Error& failure() const { return std::get<1>(v_); }
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

// For operations that give nothing back but can fail.
struct Unit {};
using Status = Result<Unit>;
inline Status Ok() { return Status(Unit{}); }

}  // namespace opsdesk
