/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the keys that come out, first for whole
 * sequences, then for sequences cut in the middle. The decoder holds unfinished bytes between Feed
 * calls, so the order of calls on one decoder matters, and Flush settles what is left when no more
 * input is coming.
 */
#include "platform/prompt/keys.h"

#include <gtest/gtest.h>

namespace platform::prompt {
namespace {

Key K(KeyCode code) { return Key{.code = code}; }
Key R(char32_t rune) { return Key{.code = KeyCode::Rune, .rune = rune}; }

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Key> want;
  };
  const Case cases[] = {
      {"letters", "jk/", {R('j'), R('k'), R('/')}},
      {"enter as CR, LF and CRLF", "\r\n\r", {K(KeyCode::Enter), K(KeyCode::Enter)}},
      {"arrows (CSI and SS3)", "\x1b[A\x1b[B\x1bOC\x1bOD", {K(KeyCode::Up), K(KeyCode::Down), K(KeyCode::Right), K(KeyCode::Left)}},
      {"home/end/delete/pages", "\x1b[H\x1b[4~\x1b[3~\x1b[5~\x1b[6~\x1b[1~",
       {K(KeyCode::Home), K(KeyCode::End), K(KeyCode::Delete), K(KeyCode::PageUp), K(KeyCode::PageDown), K(KeyCode::Home)}},
      {"modified arrow", "\x1b[1;5A", {K(KeyCode::Up)}},
      {"control keys", "\x03\x04\x7f\x08\x15\x0b\x17",
       {K(KeyCode::CtrlC), K(KeyCode::CtrlD), K(KeyCode::Backspace), K(KeyCode::Backspace), K(KeyCode::CtrlU),
        K(KeyCode::CtrlK), K(KeyCode::CtrlW)}},
      {"utf-8 runes", "é中🚀", {R(U'é'), R(U'中'), R(U'🚀')}},
      {"invalid byte", "\xff" "a", {K(KeyCode::Unknown), R('a')}},
      {"escape then a key", "\x1bx", {K(KeyCode::Escape), R('x')}},
  };
  for (const auto& c : cases) {
    // A new decoder for each case keeps held bytes from leaking into the next. Pending must be
    // false afterwards even where the input ends in CR: "\r\n\r" gives two Enters at once, without
    // waiting for a possible LF.
    KeyDecoder d;
    EXPECT_EQ(d.Feed(c.bytes), c.want) << c.name;
    EXPECT_FALSE(d.Pending()) << c.name;
  }
}

TEST(KeyDecoder, HoldsSplitSequencesUntilTheyComplete) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(d.Feed("[").empty());
  EXPECT_EQ(d.Feed("B"), std::vector<Key>{K(KeyCode::Down)});

  std::string rocket = "🚀";
  // The rocket takes four bytes in UTF-8, so this cut leaves half a character, which must be held
  // rather than reported as Unknown.
  EXPECT_TRUE(d.Feed(rocket.substr(0, 2)).empty());
  EXPECT_EQ(d.Feed(rocket.substr(2)), std::vector<Key>{R(U'🚀')});

  // A lone Escape is only known once the reader stops waiting for more.
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_EQ(d.Flush(), std::vector<Key>{K(KeyCode::Escape)});
  EXPECT_FALSE(d.Pending());
}

}  // namespace
}  // namespace platform::prompt
