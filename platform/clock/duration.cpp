/*
 * Parses a duration by reading number and unit pairs from left to right and adding them up in
 * nanoseconds as a double. Only the final sum is checked for range and rounded to whole
 * nanoseconds.
 */
#include "platform/clock/duration.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform::clock {

namespace {

// Nanoseconds in one of the unit, or 0 when the unit is unknown.
double UnitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "µs") return 1e3;
  if (unit == "ms") return 1e6;
  if (unit == "s") return 1e9;
  if (unit == "m") return 60e9;
  if (unit == "h") return 3600e9;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::expected<Duration, std::string> ParseDuration(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  auto fail = [&](std::string why) { return std::unexpected("invalid duration " + quoted + why); };
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return fail("");
  // Zero is the one number accepted without a unit.
  if (rest == "0") return Duration::zero();
  double total = 0;
  while (!rest.empty()) {
    size_t i = 0;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
    size_t whole = i;
    if (i < rest.size() && rest[i] == '.') {
      ++i;
      while (i < rest.size() && IsDigit(rest[i])) ++i;
    }
    // Stops input with no digits, such as "." or "-5s", before stod, which would throw on it.
    // ".5s" passes because i is 2.
    if (whole == 0 && i <= 1) return fail("");
    const double number = std::stod(std::string(rest.substr(0, i)));
    rest.remove_prefix(i);
    size_t u = 0;
    while (u < rest.size() && !IsDigit(rest[u]) && rest[u] != '.') ++u;
    if (u == 0) return fail(": missing unit");
    const double unit = UnitNanos(rest.substr(0, u));
    if (unit == 0) return fail(": unknown unit \"" + std::string(rest.substr(0, u)) + "\"");
    rest.remove_prefix(u);
    total += number * unit;
  }
  // The largest int64_t rounds up to 2^63 as a double, so a total equal to it would not fit
  // either; hence >= and not >.
  if (!std::isfinite(total) || total >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return fail(": too large");
  }
  return Duration(static_cast<int64_t>(std::llround(total)));
}

}  // namespace platform::clock
