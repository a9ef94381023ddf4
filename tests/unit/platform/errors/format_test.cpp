#include "platform/errors/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace platform::errors {
namespace {

using namespace std::chrono_literals;

TEST(Sprintf, VerbsWidthsAndPrecisions) {
  struct Case {
    std::string got, want;
  };
  Case cases[] = {
      {Sprintf("%s and %d", "a", 42), "a and 42"},
      {Sprintf("[%-17s]", "name"), "[name             ]"},
      {Sprintf("[%5d|%-4d|%03d]", 7, 8, 9), "[    7|8   |009]"},
      {Sprintf("%.0f %.1f", 29.6, 1.55), "30 1.6"},
      {Sprintf("%v", std::vector<std::string>{"a", "b", "c"}), "[a b c]"},
      {Sprintf("%v|%v|%v|%v", 1h, 150s, 1500ms, 250ms), "1h0m0s|2m30s|1.5s|250ms"},
      {Sprintf("%v", 0s), "0s"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%v %v", true, 2.5), "true 2.5"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s", 3), "%!s(int=3)"},
      {Sprintf("%T %T", "x", 1), "string int"},
      {Sprintf("%-6s|", "né"), "né    |"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, IsTotalForAnyWidthPrecisionOrArgument) {
  const std::string max_pad(kMaxFormatWidth - 1, ' ');
  const int64_t smallest = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string got, want;
  };
  Case cases[] = {
      // Widths and precisions are capped, from the format or from *.
      {Sprintf("%99999999999999999999d", 7), max_pad + "7"},
      {Sprintf("%2147483648s|", "x"), max_pad + "x|"},
      {Sprintf("%*d", 1 << 30, 7), max_pad + "7"},
      {Sprintf("%.*d", uint64_t{1} << 40, 7).size() == static_cast<size_t>(kMaxFormatWidth) ? "capped" : "not capped",
       "capped"},
      {Sprintf("%.99999999999s", "abc"), "abc"},
      // The smallest integers: as a width (negative pads right) and as a value.
      {Sprintf("%*d|", smallest, 7).size() == static_cast<size_t>(kMaxFormatWidth) + 1 ? "capped" : "not capped",
       "capped"},
      {Sprintf("%-*d|", -3, 7), "7  |"},
      {Sprintf("%*d|", -3, 7), "7  |"},
      {Sprintf("%d %x", smallest, smallest), "-9223372036854775808 -8000000000000000"},
      {Sprintf("%v", std::chrono::nanoseconds(smallest)), "-2562047h47m16.854775808s"},
      // A * needs an integer argument: anything else is consumed and reported.
      {Sprintf("%*d", "wide", 7), "%!(BADWIDTH)7"},
      {Sprintf("%.*f", 2.5, 1.0), "%!(BADPREC)1.000000"},
      {Sprintf("%.*s|", -1, "abc"), "%!(BADPREC)abc|"},
      {Sprintf("%*d"), "%!(BADWIDTH)%!d(MISSING)"},
      {Sprintf("%.3d|%05d", 7, -42), "007|-0042"},
      // Large precisions for floats are printed in full, not cut short.
      {std::to_string(Sprintf("%.600f", 1.0).size()), "602"},
      {std::to_string(Sprintf("%.2f", 1e300).size()), "304"},
      // A format that ends early.
      {Sprintf("50%"), "50%!(NOVERB)"},
      {Sprintf("%-"), "%!(NOVERB)"},
      {Sprintf("%.", 1), "%!(NOVERB)%!(EXTRA int=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, NeverSplitsAUtf8Sequence) {
  struct Case {
    std::string got, want;
  };
  Case cases[] = {
      // Precision counts characters.
      {Sprintf("%.1s|%.2s|%.0s|", "é", "🚀✓x", "abc"), "é|🚀✓||"},
      // Bytes that are not UTF-8 count as one character each and stay as they were.
      {Sprintf("%.1s|", "\xa9\xa9x"), "\xa9|"},
      {Sprintf("%.2s|", "\xe2\x9c" "x"), "\xe2\x9c|"},
      {Sprintf("[%3s]", "\xff"), "[  \xff]"},
      // Padding counts characters too.
      {Sprintf("[%-3s]", "✓"), "[✓  ]"},
      // A verb that is not ASCII is one whole character, reported as such.
      {Sprintf("%é", 1), "%!é(int=1)"},
      {Sprintf("%🚀|"), "%!🚀(MISSING)|"},
      {Sprintf("%\xff|", 1), "%!\xff(int=1)|"},
      // %q escapes controls (C1 included) and invalid bytes, keeps other text.
      {Sprintf("%q", "a\x1b[2J\xc2\x85\xffé✓"), "\"a\\x1b[2J\\u0085\\xffé✓\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errorf, KeepsTheWrappedCauseReachable) {
  struct Special : ErrorObject {
    std::string Message() const override { return "boom"; }
  };
  Error inner = Make<Special>();
  Error outer = Errorf("failed to list clusters: %w", Errorf("step: %w", inner));
  EXPECT_EQ(outer.Message(), "failed to list clusters: step: boom");
  EXPECT_FALSE(outer.Is<Special>());
  ASSERT_NE(As<Special>(outer), nullptr);
  EXPECT_TRUE(Is(outer, inner));
  EXPECT_EQ(Sprintf("%v", outer), "failed to list clusters: step: boom");
  EXPECT_EQ(Sprintf("%T", inner), "Special");
  // %v formats without wrapping.
  EXPECT_FALSE(Errorf("x: %v", inner).Unwrap());
}

}  // namespace
}  // namespace platform::errors
