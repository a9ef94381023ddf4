#pragma once
// UTF-8 decoding of one sequence at a time, for code that must walk text by
// characters without ever cutting one in half (padding, truncation,
// escaping). Header-only and free of other dependencies, so the lowest
// layers (error formatting, below the text helpers) can use it.

#include <cstddef>
#include <string_view>

namespace platform::unicode {

// Length in bytes (1 to 4) of the well-formed UTF-8 sequence that starts s,
// or 0 when s is empty or starts with a byte that is not one: a stray
// continuation byte, a truncated sequence, an overlong form, a surrogate or a
// value past U+10FFFF. Stores the decoded code point in *code_point when the
// sequence is valid and code_point is not null.
inline std::size_t Utf8SequenceLength(std::string_view s, char32_t* code_point = nullptr) {
  if (s.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  std::size_t len;
  char32_t cp;
  if (lead < 0x80) {
    if (code_point) *code_point = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    len = 2;
    cp = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    len = 3;
    cp = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3f);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
      (cp >= 0xd800 && cp <= 0xdfff)) {
    return 0;
  }
  if (code_point) *code_point = cp;
  return len;
}

// Bytes taken by the character at the start of s: a valid sequence whole, or
// one byte of an invalid one (so every byte of text is counted exactly once
// and a valid sequence is never split). 0 only for empty s.
inline std::size_t Utf8CharLength(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t len = Utf8SequenceLength(s);
  return len == 0 ? 1 : len;
}

// True when all of s is well-formed UTF-8.
inline bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = Utf8SequenceLength(s);
    if (len == 0) return false;
    s.remove_prefix(len);
  }
  return true;
}

}  // namespace platform::unicode
