#include "platform/term/width.h"

#include <utf8proc.h>

namespace platform::term {

namespace {

constexpr utf8proc_int32_t kEmojiPresentation = 0xFE0F;

// Length of the ANSI escape sequence starting at text[i] (0 when none starts
// there). Handles CSI ("ESC [ ... final") and OSC ("ESC ] ... BEL or ESC \").
size_t EscapeLength(std::string_view text, size_t i) {
  if (text[i] != '\x1b' || i + 1 >= text.size()) return 0;
  char kind = text[i + 1];
  if (kind == '[') {
    size_t j = i + 2;
    while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
    return (j < text.size() ? j + 1 : j) - i;
  }
  if (kind == ']') {
    size_t j = i + 2;
    while (j < text.size()) {
      if (text[j] == '\a') return j + 1 - i;
      if (text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    return j - i;
  }
  return 2;  // a two-byte escape such as ESC 7
}

// One code point at text[i]: its value (or -1 when invalid) and byte length.
std::pair<utf8proc_int32_t, size_t> Decode(std::string_view text, size_t i) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

// Walks text and calls visit(byte_begin, byte_end, columns) for each visible
// code point (escapes are reported with 0 columns and is_escape true).
template <class Visit>
void Walk(std::string_view text, Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    if (size_t esc = EscapeLength(text, i)) {
      if (!visit(i, i + esc, 0, true)) return;
      i += esc;
      continue;
    }
    auto [cp, len] = Decode(text, i);
    size_t cols = 1;
    if (cp >= 0) {
      int w = utf8proc_charwidth(cp);
      cols = w < 0 ? 0 : static_cast<size_t>(w);
      if (cp == '\n' || cp == '\r') cols = 0;
      // A following U+FE0F turns a narrow emoji into its two-column form.
      if (cols == 1 && i + len < text.size()) {
        auto [next, next_len] = Decode(text, i + len);
        if (next == kEmojiPresentation) cols = 2;
      }
    }
    if (!visit(i, i + len, cols, false)) return;
    i += len;
  }
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t total = 0;
  Walk(text, [&](size_t, size_t, size_t cols, bool) {
    total += cols;
    return true;
  });
  return total;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  size_t w = DisplayWidth(text);
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string TruncateToWidth(std::string_view text, size_t width) {
  std::string out;
  size_t used = 0;
  bool saw_escape = false;
  bool cut = false;
  Walk(text, [&](size_t begin, size_t end, size_t cols, bool is_escape) {
    if (is_escape) {
      saw_escape = true;
      out.append(text.substr(begin, end - begin));
      return true;
    }
    if (used + cols > width) {
      cut = true;
      return false;
    }
    used += cols;
    out.append(text.substr(begin, end - begin));
    return true;
  });
  if (cut && saw_escape) out += "\x1b[0m";
  return out;
}

}  // namespace platform::term
