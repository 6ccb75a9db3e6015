// Errors are values: a Result holds the value or the user's message and its kind.
// Below the platform layer and core, so that both speak of failures alike.
#pragma once
#include <optional>
#include <string_view>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ostrel {

// What went wrong, for callers that choose their way on (and their wording
// for) a failure: the text is for the player, the kind for the code.
enum class ErrorKind {
  Other,
  Network,    // the request did not get a usable answer (connection, timeout, TLS, HTTP status)
  Integrity,  // a body or a file is not what it must be: size, digest, an unreadable text
  Io,         // a step on the local disk failed
  Refused,    // an address outside the allowed sites, or a redirect that leaves HTTPS
  Blocked,    // the author allows the file only from the catalogue's own site
  Canceled,   // the job was stopped
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }
// A step that adds its words to a failure keeps the failure's kind, so a caller
// further up still tells a refused download from a broken file.
inline Error prefixed(std::string_view words, Error e) {
  e.message.insert(0, words);
  return e;
}
inline Error reworded(const Error& cause, std::string message) { return Error{std::move(message), cause.kind}; }


template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                             !std::is_same_v<std::decay_t<U>, Error> &&
                                             !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorKind kind() const { return std::get<1>(v_).kind; }
  // The error in new words (which usually quote it), or with words in front.
  Error reworded(std::string message) const { return Error{std::move(message), kind()}; }
  Error prefixed(std::string_view words) const { return ostrel::prefixed(words, std::get<1>(v_)); }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)) {}
  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_->message; }
  ErrorKind kind() const { return err_->kind; }
  Error reworded(std::string message) const { return Error{std::move(message), kind()}; }
  Error prefixed(std::string_view words) const { return ostrel::prefixed(words, *err_); }
  Error take_error() && { return std::move(*err_); }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

}  // namespace ostrel

// Unwraps a Result into `var` or returns its error from the enclosing function.
#define OSTREL_CONCAT_(a, b) a##b
#define OSTREL_CONCAT(a, b) OSTREL_CONCAT_(a, b)
#define OSTREL_TRY_IMPL(tmp, var, expr)          \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  var = std::move(tmp).value()
#define OSTREL_TRY(var, expr) OSTREL_TRY_IMPL(OSTREL_CONCAT(_ostrel_r_, __LINE__), var, expr)
#define OSTREL_CHECK(expr)                                  \
  do {                                                      \
    auto _ostrel_s = (expr);                                \
    if (!_ostrel_s.ok()) return std::move(_ostrel_s).take_error(); \
  } while (0)
