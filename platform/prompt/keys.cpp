/*
 * Splits a terminal's byte stream into keys and turns code points back into UTF-8. Feed appends
 * new bytes to pending_ and hands the front of it to DecodeOne, which picks the control, escape,
 * ASCII or UTF-8 path by the first byte. The decoding functions keep no state; what has to survive
 * between calls sits in pending_. A used count of 0 ends the loop and leaves the rest for the next
 * Feed or for Flush.
 */
#include "platform/prompt/keys.h"

namespace platform::prompt {

namespace {

// Result of decoding the front of a buffer: the key and how many bytes it
// used, or 0 bytes when more input is needed.
struct Decoded {
  Key key;
  size_t used = 0;
};

Key Code(KeyCode code) { return Key{.code = code}; }

Key ControlKey(unsigned char c) {
  switch (c) {
    case '\r':
    case '\n': return Code(KeyCode::Enter);
    // Terminals differ in which of these two bytes the Backspace key sends.
    case 0x7f:
    case 0x08: return Code(KeyCode::Backspace);
    case 0x03: return Code(KeyCode::CtrlC);
    case 0x04: return Code(KeyCode::CtrlD);
    case 0x01: return Code(KeyCode::Home);      // Ctrl-A
    case 0x05: return Code(KeyCode::End);       // Ctrl-E
    case 0x02: return Code(KeyCode::Left);      // Ctrl-B
    case 0x06: return Code(KeyCode::Right);     // Ctrl-F
    case 0x10: return Code(KeyCode::Up);        // Ctrl-P
    case 0x0e: return Code(KeyCode::Down);      // Ctrl-N
    case 0x09: return Code(KeyCode::Tab);
    case 0x0b: return Code(KeyCode::CtrlK);
    case 0x15: return Code(KeyCode::CtrlU);
    case 0x17: return Code(KeyCode::CtrlW);
    default: return Code(KeyCode::Unknown);
  }
}

Key TildeKey(std::string_view params) {
  if (params == "1" || params == "7") return Code(KeyCode::Home);
  if (params == "4" || params == "8") return Code(KeyCode::End);
  if (params == "3") return Code(KeyCode::Delete);
  if (params == "5") return Code(KeyCode::PageUp);
  if (params == "6") return Code(KeyCode::PageDown);
  return Code(KeyCode::Unknown);
}

Key LetterKey(char final) {
  switch (final) {
    case 'A': return Code(KeyCode::Up);
    case 'B': return Code(KeyCode::Down);
    case 'C': return Code(KeyCode::Right);
    case 'D': return Code(KeyCode::Left);
    case 'H': return Code(KeyCode::Home);
    case 'F': return Code(KeyCode::End);
    default: return Code(KeyCode::Unknown);
  }
}

Decoded DecodeEscape(std::string_view b) {
  if (b.size() < 2) return {};
  if (b[1] == 'O') {  // SS3: ESC O A (application cursor keys)
    if (b.size() < 3) return {};
    return {LetterKey(b[2]), 3};
  }
  if (b[1] != '[') return {Code(KeyCode::Escape), 1};  // Escape, then the next byte on its own
  // Bytes 0x40 to 0x7e end the sequence; digits and ';' lie below that range. ESC [ 3 ~ stops at i
  // = 3, giving params "3" and 4 bytes used.
  size_t i = 2;
  while (i < b.size() && !(b[i] >= 0x40 && b[i] <= 0x7e)) ++i;
  if (i >= b.size()) return {};
  std::string_view params = b.substr(2, i - 2);
  char final = b[i];
  // Modifiers (ESC [ 1 ; 5 A for Ctrl-Up) still move the same way.
  if (final == '~') {
    // Cuts off a modifier, so "5;2" is looked up as "5". Without a ';', find returns npos and
    // substr keeps the whole string.
    return {TildeKey(params.substr(0, params.find(';'))), i + 1};
  }
  return {LetterKey(final), i + 1};
}

Decoded DecodeUtf8(std::string_view b) {
  unsigned char c = static_cast<unsigned char>(b[0]);
  size_t len = c >= 0xf0 && c < 0xf8 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
  // A stray continuation byte (0x80 to 0xbf) or a lead from 0xf8 up is spent alone, so decoding
  // resumes at the next byte.
  if (len == 0 || c >= 0xf8) return {Code(KeyCode::Unknown), 1};
  if (b.size() < len) {
    // A wrong byte among those already here is reported at once, since waiting for more could not
    // repair the sequence.
    for (size_t i = 1; i < b.size(); ++i) {
      if ((static_cast<unsigned char>(b[i]) & 0xc0) != 0x80) return {Code(KeyCode::Unknown), 1};
    }
    return {};
  }
  // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. For 0xc3 0xa9
  // that leaves 0x03, which is shifted by 6 and joined with 0x29 to give 0xe9.
  char32_t rune = c & (0xff >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    unsigned char cc = static_cast<unsigned char>(b[i]);
    if ((cc & 0xc0) != 0x80) return {Code(KeyCode::Unknown), 1};
    rune = (rune << 6) | (cc & 0x3f);
  }
  return {Key{.code = KeyCode::Rune, .rune = rune}, len};
}

Decoded DecodeOne(std::string_view b) {
  unsigned char c = static_cast<unsigned char>(b[0]);
  // Has to come before the control test, which also covers 0x1b and would make it Unknown.
  if (c == 0x1b) return DecodeEscape(b);
  if (c < 0x20 || c == 0x7f) {
    // A terminal sends Enter as "\r"; some send "\r\n" or "\r\0" in pastes.
    if (c == '\r' && b.size() > 1 && (b[1] == '\n' || b[1] == '\0')) return {Code(KeyCode::Enter), 2};
    return {ControlKey(c), 1};
  }
  if (c < 0x80) return {Key{.code = KeyCode::Rune, .rune = c}, 1};
  return DecodeUtf8(b);
}

}  // namespace

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Key> keys;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    Decoded d = DecodeOne(rest);
    if (d.used == 0) break;
    keys.push_back(d.key);
    rest.remove_prefix(d.used);
  }
  // rest points into pending_, so it is copied to a new string before the buffer is replaced.
  pending_ = std::string(rest);
  return keys;
}

std::vector<Key> KeyDecoder::Flush() {
  std::vector<Key> keys;
  if (pending_.empty()) return keys;
  // Whatever the number of held bytes, they give a single key.
  keys.push_back(Code(pending_ == "\x1b" ? KeyCode::Escape : KeyCode::Unknown));
  pending_.clear();
  return keys;
}

std::string EncodeUtf8(char32_t r) {
  std::string out;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20ac becomes 0xe2 0x82 0xac.
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
  return out;
}

}  // namespace platform::prompt
