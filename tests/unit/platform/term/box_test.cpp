/*
 * Compares rendered boxes with exact expected drawings, then checks colour and printing to a
 * stream. Plain output is compared whole, while coloured output is searched for the escape
 * sequences around single pieces.
 */
#include "platform/term/box.h"

#include <gtest/gtest.h>

namespace platform::term {
namespace {

TEST(RenderBox, PadsLinesToTheWidestByDisplayWidth) {
  BoxOptions options;
  // The rocket takes two columns, so the second line is 7 wide and "short" gets two spaces. With
  // one space on each side the border has 9 dashes. The final line feed yields an empty third
  // line.
  EXPECT_EQ(RenderBox("short\n🚀 wide\n", options, false),
            "┌─────────┐\n"
            "│ short   │\n"
            "│ 🚀 wide │\n"
            "│         │\n"
            "└─────────┘");
}

TEST(RenderBox, EmbedsTheTitleInTheTopBorder) {
  BoxOptions left{.title = " Hi ", .title_position = BoxOptions::TitlePosition::TopLeft};
  EXPECT_EQ(RenderBox("abcdefgh", left, false),
            "┌─ Hi ─────┐\n"
            "│ abcdefgh │\n"
            "└──────────┘");
  // The border has 10 columns inside and the title takes 4, leaving 6: three on each side here,
  // one and five for the left position above.
  BoxOptions center{.title = " Hi ", .title_position = BoxOptions::TitlePosition::TopCenter};
  EXPECT_EQ(RenderBox("abcdefgh", center, false),
            "┌─── Hi ───┐\n"
            "│ abcdefgh │\n"
            "└──────────┘");
  // A title wider than the text widens the box.
  BoxOptions wide{.title = " Long title "};
  EXPECT_EQ(RenderBox("x", wide, false),
            "┌─ Long title ─┐\n"
            "│ x            │\n"
            "└──────────────┘");
}

TEST(RenderBox, StylesBorderAndTitleOnlyWithColour) {
  BoxOptions options{.title = "T", .border_style = Style{.fg = Color::Cyan}, .title_style = Style{.bold = true}};
  std::string plain = RenderBox("x", options, false);
  std::string colored = RenderBox("x", options, true);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(StripAnsi(colored), plain);
  EXPECT_NE(colored.find("\x1b[1mT\x1b[0m"), std::string::npos);
  EXPECT_NE(colored.find("\x1b[36m│\x1b[0m"), std::string::npos);
}

TEST(PrintBox, UsesTheStreamsColourAndTheSharedDefault) {
  // A copy, because DefaultBox gives access to shared state that other tests would see. The checks
  // are EXPECTs, which carry on after a failure, so the restore at the end is reached.
  BoxOptions saved = DefaultBox();
  DefaultBox().border_style = Style{.fg = Color::Cyan, .bold = true};
  auto io = IOStreams::ForTest();
  PrintDefaultBox(*io, "x", "");
  EXPECT_EQ(io->OutText(), "┌───┐\n│ x │\n└───┘\n");
  io->SetColorEnabled(true);
  PrintDefaultBox(*io, "x", "");
  EXPECT_NE(io->OutText().find("\x1b[1;36m┌───┐\x1b[0m"), std::string::npos);
  DefaultBox() = saved;
}

}  // namespace
}  // namespace platform::term
