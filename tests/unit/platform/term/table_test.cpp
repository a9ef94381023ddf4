/*
 * Checks the text layout of tables, the errors for rows that cannot form one, and that printing
 * writes nothing on such an error. Rendering returns either the text or an error, so each test
 * looks at which one it got before using it.
 */
#include "platform/term/table.h"

#include <gtest/gtest.h>

#include "platform/term/style.h"

namespace platform::term {
namespace {

TEST(RenderTable, AlignsColumnsByDisplayWidth) {
  auto text = RenderTable({{"NAME", "STATUS", "NODES"}, {"🚀 dev", "running", "3"}, {"tarnwick-dev", "⚠️ no", "10"}},
                          TableOptions{.header_row = true});
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  // The columns are 12, 7 and 5 wide. The rocket name takes 6 columns and gets 6 spaces, and the
  // warning sign with its selector counts as 2. The last column has no trailing padding.
  EXPECT_EQ(*text,
            "NAME         | STATUS  | NODES\n"
            "-------------+---------+------\n"
            "🚀 dev       | running | 3\n"
            "tarnwick-dev | ⚠️ no   | 10\n");
}

TEST(RenderTable, IgnoresColourInWidthsAndBoldsTheHeaderWithColour) {
  std::string red = Paint("err", Style{.fg = Color::Red}, true);
  auto text = RenderTable({{"1.", red}, {"10.", "ok"}}, {}, true);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "1.  | " + red + "\n10. | ok\n");
  auto header = RenderTable({{"A", "B"}, {"x", "y"}}, TableOptions{.header_row = true}, true);
  ASSERT_TRUE(header.has_value());
  // Each header cell carries escape codes, yet the rule is sized for one visible column: one dash
  // for the letter and one for the space beside the bar.
  EXPECT_EQ(*header, "\x1b[1mA\x1b[0m | \x1b[1mB\x1b[0m\n--+--\nx | y\n");
}

TEST(RenderTable, BoxedTableIsFramed) {
  auto text = RenderTable({{"a", "bb"}}, TableOptions{.boxed = true});
  ASSERT_TRUE(text.has_value());
  // The row is 6 columns wide, plus one space on each side, hence 8 dashes.
  EXPECT_EQ(*text, "┌────────┐\n│ a | bb │\n└────────┘\n");
}

TEST(RenderTable, RejectsMalformedRows) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string message;
  };
  const Case cases[] = {
      {"uneven rows", {{"a", "b"}, {"c"}}, "table row 2 has 1 cells, expected 2"},
      {"no cells", {{}, {}}, "table rows have no cells"},
      {"line break in a cell", {{"a", "b\nc"}}, "table cell in row 1, column 2 contains a line break"},
  };
  for (const auto& c : cases) {
    auto text = RenderTable(c.rows);
    ASSERT_FALSE(text.has_value()) << c.name;
    EXPECT_EQ(text.error().Message(), c.message) << c.name;
  }
  // No rows at all is valid and gives empty text, unlike rows without cells. Positions in the
  // messages above count from 1.
  auto empty = RenderTable({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(PrintTable, PrintsNothingWhenRenderingFails) {
  auto io = IOStreams::ForTest();
  // A true result means an error. The first row is well formed, yet not even that one is printed.
  EXPECT_TRUE(PrintTable(*io, {{"a"}, {"b", "c"}}));
  EXPECT_EQ(io->OutText(), "");
  EXPECT_FALSE(PrintTable(*io, {{"a", "b"}}));
  EXPECT_EQ(io->OutText(), "a | b\n");
}

}  // namespace
}  // namespace platform::term
