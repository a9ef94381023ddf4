/*
 * Checks that RFC 3339 text is parsed to the right UTC instant, that malformed or unrepresentable
 * times are refused, and that formatted times parse back unchanged. Expected instants are built
 * from calendar fields by Utc(), independently of the parser.
 */
#include "platform/clock/rfc3339.h"

#include <gtest/gtest.h>

namespace platform::clock {
namespace {

using namespace std::chrono;

WallTime Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns = 0) {
  return WallTime{duration_cast<system_clock::duration>(sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() +
                                                         hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns})};
}

// Offsets are subtracted to reach UTC: 01:00 at -05:30 is 06:30. Digits past the ninth in a
// fraction are cut off, not rounded. The first moment of year 1 is a special case that gives the
// default WallTime.
TEST(Rfc3339, ParsesRfc3339WithFractionsAndOffsets) {
  const struct {
    std::string text;
    WallTime want;
  } cases[] = {
      {"2024-01-15T10:30:00Z", Utc(2024, 1, 15, 10, 30, 0)},
      {"2024-01-15t10:30:00z", Utc(2024, 1, 15, 10, 30, 0)},
      {"2024-01-15T10:30:00.5Z", Utc(2024, 1, 15, 10, 30, 0, 500000000)},
      {"2024-01-15T10:30:00.123456789Z", Utc(2024, 1, 15, 10, 30, 0, 123456789)},
      {"2024-01-15T10:30:00.1234567891Z", Utc(2024, 1, 15, 10, 30, 0, 123456789)},
      {"2024-01-15T12:30:00+02:00", Utc(2024, 1, 15, 10, 30, 0)},
      {"2024-01-15T01:00:00-05:30", Utc(2024, 1, 15, 6, 30, 0)},
      {"2024-02-29T23:59:59.000000001+00:00", Utc(2024, 2, 29, 23, 59, 59, 1)},
      {"1969-12-31T23:59:59Z", Utc(1969, 12, 31, 23, 59, 59)},
      {"0001-01-01T00:00:00Z", WallTime{}},  // the zero time of Go-based tools
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(Rfc3339, RefusesMalformedTimes) {
  // The last two are well formed but lie outside roughly 1677 to 2262, the span a 64-bit
  // nanosecond count around 1970 can hold. Second 60 is refused as well, so leap seconds do not
  // parse.
  for (const char* text : {"", "yesterday", "2024-01-15", "2024-01-15 10:30:00Z", "2024-01-15T10:30:00",
                           "2024-02-30T10:30:00Z", "2023-02-29T10:30:00Z", "2024-13-01T00:00:00Z",
                           "2024-01-15T24:00:00Z", "2024-01-15T10:60:00Z", "2024-01-15T10:30:60Z",
                           "2024-01-15T10:30:00.Z", "2024-01-15T10:30:00+0200", "2024-01-15T10:30:00+02:00x",
                           "0001-01-02T00:00:00Z", "9999-01-01T00:00:00Z"}) {
    auto got = ParseRFC3339(text);
    ASSERT_FALSE(got.has_value()) << text;
    // The message must quote the input as given; for the empty text that means a bare pair of
    // quotes.
    EXPECT_NE(got.error().find(std::string("\"") + text + "\""), std::string::npos) << got.error();
  }
}

TEST(Rfc3339, FormatRoundTrips) {
  // The 1969 time lies before the epoch and has a fraction, so its count is negative and has to be
  // rounded down to find the right second.
  for (WallTime t : {Utc(2024, 1, 15, 8, 30, 0), Utc(2024, 1, 15, 8, 30, 0, 500000000), Utc(1969, 7, 20, 20, 17, 40, 1)}) {
    auto back = ParseRFC3339(FormatRFC3339(t));
    ASSERT_TRUE(back.has_value()) << FormatRFC3339(t);
    EXPECT_EQ(*back, t);
  }
  EXPECT_EQ(FormatRFC3339(Utc(2024, 1, 15, 8, 30, 0, 500000000)), "2024-01-15T08:30:00.5Z");
}

}  // namespace
}  // namespace platform::clock
