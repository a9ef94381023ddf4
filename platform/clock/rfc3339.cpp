/*
 * Converts between RFC 3339 text and wall-clock time. Parsing checks the fixed 19-character date
 * and time first, then reads an optional fraction and a required zone, and subtracts the zone
 * offset to reach UTC. Formatting goes the other way and always writes UTC with a "Z".
 */
#include "platform/clock/rfc3339.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/errors/format.h"

namespace platform::clock {

namespace {

using errors::Sprintf;

// Reads exactly n decimal digits at pos.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::expected<WallTime, std::string> ParseRFC3339(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(Sprintf("parsing time %q: %s", std::string(text), std::string(why)));
  };
  // 2006-01-02T15:04:05
  int year, mon, day, hour, min, sec;
  // The size test stands before the first direct index, so text[4] to text[16] are in bounds. The
  // numbers are used only once all these tests have passed.
  if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, mon) ||
      text[7] != '-' || !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, min) || text[16] != ':' ||
      !Digits(text, 17, 2, sec)) {
    return fail("not in the form 2006-01-02T15:04:05Z07:00");
  }
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(mon)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return fail("day out of range");
  // A leap second written as 60 is refused.
  if (hour > 23 || min > 59 || sec > 59) return fail("time of day out of range");

  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // The first digit counts 100000000 ns, so ".5" gives 500000000. Digits after the ninth are
      // read but ignored.
      if (digits < 9) {
        nanos += (text[pos] - '0') * scale;
        scale /= 10;
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) return fail("missing fractional digits");
  }

  int64_t offset_seconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    if (!Digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !Digits(text, pos + 4, 2, om)) {
      return fail("bad time zone offset");
    }
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    // An offset of +02:00 gives 7200, which is subtracted below, so 12:00+02:00 becomes 10:00 UTC.
    offset_seconds = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return fail("missing time zone");
  }
  if (pos != text.size()) return fail("extra text after the time");

  // Seconds since 1970 in UTC, computed in 64 bits before narrowing to the
  // nanosecond clock, whose range is roughly the years 1678 to 2261.
  int64_t days = sys_days{ymd}.time_since_epoch().count();
  int64_t secs = days * 86400 + hour * 3600 + min * 60 + sec - offset_seconds;
  constexpr int64_t kGoZero = -62135596800;  // 0001-01-01T00:00:00Z
  // Year 1 maps to the default WallTime, which is the 1970 epoch. The test has to come before the
  // range check, which would refuse it.
  if (secs == kGoZero && nanos == 0) return WallTime{};
  // One second is held back so that adding up to 999999999 ns cannot overflow 64 bits.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  if (secs < -kMax || secs > kMax) return fail("year out of range");
  return WallTime{duration_cast<system_clock::duration>(seconds{secs} + nanoseconds{nanos})};
}

std::string FormatRFC3339(WallTime t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division rounds toward zero, so times before 1970 need a borrow: -500000000 ns gives secs 0
  // and frac -500000000, corrected to -1 and 500000000. The days below are handled alike, which
  // makes this 1969-12-31T23:59:59.5Z.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  std::string out = Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                            static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                            static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                            static_cast<int>(rem % 60));
  if (frac != 0) {
    // The padding to nine digits keeps leading zeros: 1000 ns becomes "000001000", then "000001".
    std::string digits = Sprintf("%09d", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "Z";
}

}  // namespace platform::clock
