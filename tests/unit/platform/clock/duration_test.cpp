/*
 * Checks ParseDuration on both sides: accepted texts by value, refused texts by their complete
 * error message.
 */
#include "platform/clock/duration.h"

#include <gtest/gtest.h>

namespace platform::clock {
namespace {

using namespace std::chrono_literals;

// Number and unit pairs add up, so "2m30s" is 120 + 30 = 150 seconds. Only "0" may go without a
// unit.
TEST(ParseDuration, ReadsTheCompactForm) {
  const struct {
    const char* text;
    Duration want;
  } cases[] = {
      {"30s", 30s},       {"1h", 1h},         {"2m30s", 150s},   {"1.5h", 90min},
      {"250ms", 250ms},   {"1h0m0s", 1h},     {"0", 0s},         {"+45m", 45min},
      {"10us", 10us},     {"7ns", 7ns},       {".5s", 500ms},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseDuration, RefusesWhatIsNotADuration) {
  // An unknown unit is quoted with the space before it, as in " s". The last case is about 3.6e23
  // nanoseconds, far beyond a 64-bit count.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "invalid duration \"\""},
      {"30", "invalid duration \"30\": missing unit"},
      {"-5s", "invalid duration \"-5s\""},
      {"5 s", "invalid duration \"5 s\": unknown unit \" s\""},
      {"3d", "invalid duration \"3d\": unknown unit \"d\""},
      {"h", "invalid duration \"h\""},
      {"99999999999h", "invalid duration \"99999999999h\": too large"},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace platform::clock
