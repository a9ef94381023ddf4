/*
 * Pins down how many terminal columns a string occupies, and the padding and cutting that rely on
 * that count.
 */
#include "platform/term/width.h"

#include <gtest/gtest.h>

namespace platform::term {
namespace {

TEST(DisplayWidth, CountsColumnsNotBytes) {
  struct Case {
    const char* name;
    std::string text;
    size_t want;
  };
  // Combining marks and escape sequences add nothing. The emoji selector raises a narrow symbol
  // from 1 to 2 but leaves a wide one at 2.
  const Case cases[] = {
      {"ascii", "tarnwick", 8},
      {"empty", "", 0},
      {"box drawing is narrow", "┌─┐│█╔═╗", 8},
      {"accented letter", "né", 2},
      {"combining acute accent", "ne\u0301", 2},
      {"CJK is wide", "中文", 4},
      {"wide emoji", "🚀 go", 5},
      {"narrow symbol stays narrow", "⚠", 1},
      {"narrow symbol with emoji selector", "⚠️", 2},
      {"wide emoji with selector is still 2", "✅\uFE0F", 2},
      {"ANSI colour ignored", "\x1b[1;36mhi\x1b[0m", 2},
      {"OSC hyperlink ignored", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"invalid byte counts one", "a\xff" "b", 3},
      {"line breaks not counted", "ab\ncd", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.want) << c.name;
}

TEST(DisplayWidth, PadAndTruncateByColumns) {
  EXPECT_EQ(PadRight("🚀", 4), "🚀  ");
  // Text already wider than the target comes back unchanged; padding does not cut.
  EXPECT_EQ(PadRight("wide", 2), "wide");
  // A third character would reach column 6, so the result stops at 4 columns, one short of the
  // limit, rather than splitting it.
  EXPECT_EQ(TruncateToWidth("中文字", 5), "中文");
  EXPECT_EQ(TruncateToWidth("abc", 10), "abc");
  // A cut through coloured text ends with a reset so the colour stops there.
  EXPECT_EQ(TruncateToWidth("\x1b[31mabcdef\x1b[0m", 3), "\x1b[31mabc\x1b[0m");
}

}  // namespace
}  // namespace platform::term
