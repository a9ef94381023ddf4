#pragma once
// Strict reading of whole numbers from text another program printed. A value
// that does not fit the type it is read into is an error, never a wrapped or
// truncated number (18446744073709551615 read as an int is out of range, not
// -1).

#include <charconv>
#include <concepts>
#include <expected>
#include <string_view>
#include <system_error>

#include "platform/errors/errors.h"

namespace platform::text {

// Why a number could not be read. Message():
//   parsing "TEXT": invalid syntax       not a decimal integer
//   parsing "TEXT": value out of range   does not fit the type
// TEXT is the input with control characters escaped, shortened when long.
class NumberError : public errors::ErrorObject {
 public:
  enum class Reason { Syntax, Range };
  NumberError(std::string_view text, Reason reason);
  std::string Message() const override;
  Reason GetReason() const { return reason_; }

 private:
  std::string shown_;
  Reason reason_;
};

// Reads text as a decimal integer of type T: an optional sign ("-" only for
// signed types) followed by one or more ASCII digits, and nothing else (no
// blanks: trim first; no "0x", no "_", no fraction). Leading zeros are fine.
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::expected<T, errors::Error> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  bool ok_start = !digits.empty() && ((digits.front() >= '0' && digits.front() <= '9') ||
                                      (std::signed_integral<T> && digits.front() == '-' && text.front() != '+'));
  if (!ok_start) return std::unexpected(errors::Make<NumberError>(text, NumberError::Reason::Syntax));
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    return std::unexpected(errors::Make<NumberError>(text, NumberError::Reason::Range));
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(errors::Make<NumberError>(text, NumberError::Reason::Syntax));
  }
  return value;
}

}  // namespace platform::text
