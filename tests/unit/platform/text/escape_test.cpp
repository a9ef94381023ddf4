#include "platform/text/escape.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(EscapeControls, ControlCharactersBecomeVisibleAndPrintableTextStays) {
  struct Case {
    std::string in;
    std::string want;  // with LineBreaks::Escape
    std::string want_keep;  // with LineBreaks::Keep
  };
  Case cases[] = {
      {"dev-cluster", "dev-cluster", "dev-cluster"},
      {"", "", ""},
      // A title-setting sequence and a bell: nothing of it may act on the terminal.
      {"evil\x1b]0;pwned\x07name", "evil\\x1b]0;pwned\\x07name", "evil\\x1b]0;pwned\\x07name"},
      {"clear\x1b[2J", "clear\\x1b[2J", "clear\\x1b[2J"},
      {std::string("nul\0byte", 8), "nul\\x00byte", "nul\\x00byte"},
      {"del\x7f", "del\\x7f", "del\\x7f"},
      {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n", "tab\\tcr\\rlf\n"},
      // CR LF line ends keep their line feed; a lone CR (which overwrites the line) does not pass.
      {"one\r\ntwo\r", "one\\r\\ntwo\\r", "one\ntwo\\r"},
      // C1 controls in their UTF-8 form: NEL and the 8-bit CSI.
      {"a\xc2\x85z\xc2\x9b", "a\\u0085z\\u009b", "a\\u0085z\\u009b"},
      // Printable non-ASCII text is kept, backslashes are not doubled.
      {"héllo ✓ 🚀 C:\\path", "héllo ✓ 🚀 C:\\path", "héllo ✓ 🚀 C:\\path"},
      {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},
      // Bytes that are not UTF-8: a lone 8-bit CSI, a truncated sequence, an
      // overlong slash, a surrogate; each byte escaped on its own.
      {"x\x9b" "2J", "x\\x9b2J", "x\\x9b2J"},
      {"cut\xe2\x9c", "cut\\xe2\\x9c", "cut\\xe2\\x9c"},
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
      // A valid sequence right after an invalid byte is kept whole.
      {"\xff\xc3\xa9", "\\xffé", "\\xffé"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.want) << c.in;
    EXPECT_EQ(EscapeControls(c.in, LineBreaks::Keep), c.want_keep) << c.in;
    EXPECT_EQ(IsTerminalSafe(c.in), c.want == c.in) << c.in;
    EXPECT_EQ(IsTerminalSafe(c.in, LineBreaks::Keep), c.want_keep == c.in) << c.in;
  }
}

TEST(EscapeControls, OutputIsAlwaysSafeAndValidUtf8) {
  // Every single byte value, and every byte after a lead byte, escapes to text
  // that needs no further escaping.
  for (int a = 0; a < 256; ++a) {
    for (int b : {0x00, 0x1b, 0x41, 0x80, 0x85, 0xa9, 0xbf, 0xc3, 0xff}) {
      std::string in{static_cast<char>(a), static_cast<char>(b)};
      std::string once = EscapeControls(in);
      EXPECT_TRUE(IsTerminalSafe(once)) << a << " " << b;
      EXPECT_EQ(EscapeControls(once), once) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace platform::text
