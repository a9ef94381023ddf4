#pragma once
// Printf-style formatting with the verbs our message catalogue is written in:
// %s %d %v %w %T %q %x %t %f %%, flags "-", "+", "0", a width and a precision
// (%-17s, %5d, %.0f, %.1f). A verb that does not fit its argument prints as
// %!verb(type=value); a missing argument as %!verb(MISSING).
//
// Widths and precisions, written out or taken from an argument with "*", are
// capped at kMaxFormatWidth; a "*" argument that is not an integer prints
// %!(BADWIDTH) or %!(BADPREC), and a negative "*" width pads on the right.
// Padding and precision count characters, not bytes, and never cut a UTF-8
// sequence; a byte that is not valid UTF-8 counts as one character.
//
// %v prints a value in its default form: an error's message, a duration in
// the compact form (1h0m0s, 2m30s, 1.5s, 250ms), a list of texts as
// "[a b c]". Errorf additionally keeps the argument of the first %w as the
// cause of the error it returns.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::errors {

using Duration = std::chrono::nanoseconds;

// The largest width or precision a verb gets, so no format (or argument) can
// ask for an unbounded amount of padding.
inline constexpr int kMaxFormatWidth = 10'000;

// One formatting argument. Built implicitly from the usual value types.
class Arg {
 public:
  enum class Kind { String, Int, Uint, Float, Bool, Err, Dur, StringList, Custom };

  Arg(const char* s) : kind_(Kind::String), text_(s ? s : "") {}
  Arg(std::string_view s) : kind_(Kind::String), text_(s) {}
  Arg(const std::string& s) : kind_(Kind::String), text_(s) {}
  Arg(char c) : kind_(Kind::String), text_(1, c) {}
  Arg(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Arg(T v) : kind_(Kind::Int), int_(static_cast<int64_t>(v)) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  Arg(T v) : kind_(Kind::Uint), uint_(static_cast<uint64_t>(v)) {}
  Arg(double v) : kind_(Kind::Float), float_(v) {}
  Arg(float v) : kind_(Kind::Float), float_(v) {}
  Arg(const Error& e) : kind_(Kind::Err), error_(e) {}
  template <class Rep, class Period>
  Arg(std::chrono::duration<Rep, Period> d)
      : kind_(Kind::Dur), int_(std::chrono::duration_cast<Duration>(d).count()) {}
  Arg(const std::vector<std::string>& list) : kind_(Kind::StringList), list_(list) {}

  // A value of some other type: its default (%v) text and its %T name.
  static Arg Value(std::string text, std::string type_name);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t int_value() const { return int_; }
  uint64_t uint_value() const { return uint_; }
  double float_value() const { return float_; }
  const Error& error() const { return error_; }
  const std::vector<std::string>& list() const { return list_; }
  const std::string& type_name() const { return type_; }

 private:
  Arg() = default;
  Kind kind_ = Kind::String;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  Error error_;
  std::vector<std::string> list_;
  std::string type_;
};

// Formats args into format. The returned cause is the argument of the first
// %w verb, when it is an error (used by Errorf).
std::string FormatArgs(std::string_view format, std::initializer_list<Arg> args, Error* wrapped = nullptr);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return FormatArgs(format, {Arg(args)...});
}

// Formats like Sprintf; the first %w argument (an Error) stays reachable as
// the cause of the result.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  Error cause;
  std::string message = FormatArgs(format, {Arg(args)...}, &cause);
  return Wrap(std::move(message), std::move(cause));
}

// Compact duration text: "0s", "250ms", "1.5s", "2m30s", "1h0m0s".
std::string FormatDuration(Duration d);

// Double-quoted text with escapes, as the %q verb prints it: quotes and
// backslashes escaped, control characters (C0, DEL and C1) and bytes that are
// not valid UTF-8 written as \xHH or \u00HH, other characters kept.
std::string Quote(std::string_view text);

}  // namespace platform::errors
