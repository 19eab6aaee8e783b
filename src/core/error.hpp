#pragma once
// The one error type of the codebase: a user-readable text, as the front end
// and the logs show it.

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/long_text.hpp"

namespace ql {

// The text is held to the log lines' bound: an error that quotes what it
// was given (a device name, a path, a reply's body) reaches the caller, its
// events and its log line cut the same way, never megabytes long.
struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) { log::cut_long_line(message); }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

// What a caught exception says about itself: its what() text, or `unknown`
// for anything that is not a std::exception.
inline std::string exception_text(const std::exception_ptr& error, std::string_view unknown) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return std::string(unknown);
}

}  // namespace ql

// QL_TRY(expr): evaluates a Result; returns its error from the enclosing
// function, otherwise yields its value. QL_CO_TRY does the same in coroutines.
#define QL_TRY(expr)                                                                \
  ({                                                                                \
    auto&& ql_try_result_ = (expr);                                                 \
    if (!ql_try_result_) return std::unexpected(std::move(ql_try_result_).error()); \
    std::move(ql_try_result_).value();                                              \
  })

#define QL_CO_TRY(expr)                                                                \
  ({                                                                                   \
    auto&& ql_try_result_ = (expr);                                                    \
    if (!ql_try_result_) co_return std::unexpected(std::move(ql_try_result_).error()); \
    std::move(ql_try_result_).value();                                                 \
  })
