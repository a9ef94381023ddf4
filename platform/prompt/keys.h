#pragma once
// Turns the bytes a terminal sends in raw mode into key presses: printable
// characters (UTF-8 decoded), control keys and the escape sequences of
// arrows, Home/End, Delete and Page Up/Down.

#include <string>
#include <string_view>
#include <vector>

namespace platform::prompt {

enum class KeyCode {
  Rune,  // a printable character, in Key::rune
  Enter,
  Backspace,
  Delete,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Escape,
  Tab,
  CtrlC,
  CtrlD,
  CtrlK,  // delete to the end of the line
  CtrlU,  // delete to the start of the line
  CtrlW,  // delete the word before the cursor
  Unknown,
};

struct Key {
  KeyCode code = KeyCode::Unknown;
  char32_t rune = 0;
  bool operator==(const Key&) const = default;
};

// Keeps the bytes of an unfinished sequence between reads.
class KeyDecoder {
 public:
  // The keys completed by these bytes (and any held back before).
  std::vector<Key> Feed(std::string_view bytes);
  // True when bytes are held back waiting for the rest of a sequence. A lone
  // Escape looks like the start of a sequence, so the reader waits briefly
  // and then calls Flush.
  bool Pending() const { return !pending_.empty(); }
  // Gives up waiting: a held Escape becomes the Escape key, other partial
  // bytes are dropped as Unknown.
  std::vector<Key> Flush();

 private:
  std::string pending_;
};

// UTF-8 form of one code point.
std::string EncodeUtf8(char32_t rune);

}  // namespace platform::prompt
