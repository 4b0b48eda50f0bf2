#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tessaline {

// A failure that crosses a module border: its message is the exact text a user or a log sees.
struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

template <typename T> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error{std::move(message)}); }

template <typename... Args> std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error{fmt::format(format, std::forward<Args>(args)...)});
}

} // namespace tessaline

// Propagates the error of an expression of type Result<T>, otherwise yields its value.
// Statement-expression: g++ and clang both support it, and it keeps call sites short;
// __extension__ keeps -Wpedantic quiet about it.
#define TRY(expr)                                                                                                      \
  __extension__({                                                                                                      \
    auto&& tessaline_try_result_ = (expr);                                                                             \
    if (!tessaline_try_result_)                                                                                        \
      return std::unexpected(tessaline_try_result_.error());                                                           \
    std::move(*tessaline_try_result_);                                                                                 \
  })

// For Result<void>.
#define TRY_VOID(expr)                                                                                                 \
  do {                                                                                                                 \
    auto&& tessaline_try_result_ = (expr);                                                                             \
    if (!tessaline_try_result_)                                                                                        \
      return std::unexpected(tessaline_try_result_.error());                                                           \
  } while (false)
