/*
 * Finds and rewrites control characters and invalid bytes, one UTF-8 character at a time.
 * AppendEscape alone decides what needs escaping; EscapeControls keeps its output, while
 * IsTerminalSafe only asks whether it would have changed something, so the two agree.
 */
#include "platform/text/escape.h"

#include "platform/unicode/utf8.h"

namespace platform::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Writes the escape for the character of len bytes at the start of rest
// (len 0: an invalid byte), or returns false when it is kept as it is.
bool AppendEscape(std::string& out, std::string_view rest, std::size_t len, char32_t cp, LineBreaks line_breaks) {
  if (len == 0) {
    AppendHexByte(out, static_cast<unsigned char>(rest[0]));
    return true;
  }
  if (cp >= 0x80 && cp <= 0x9f) {
    out += "\\u00";
    out += kHex[cp >> 4];
    out += kHex[cp & 15];
    return true;
  }
  if (cp >= 0x20 && cp != 0x7f) return false;
  switch (cp) {
    case '\n':
      if (line_breaks == LineBreaks::Keep) return false;
      out += "\\n";
      return true;
    case '\r':
      // Returning true with nothing appended is what drops the CR; the LF is then handled as the
      // next character.
      if (line_breaks == LineBreaks::Keep && rest.size() > 1 && rest[1] == '\n') return true;  // CR LF: drop the CR
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      AppendHexByte(out, static_cast<unsigned char>(cp));
      return true;
  }
}

}  // namespace

std::string EscapeControls(std::string_view text, LineBreaks line_breaks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t len = unicode::Utf8SequenceLength(text, &cp);
    // An invalid byte is consumed alone, so the loop moves on and decoding starts afresh at the
    // byte after it.
    std::size_t taken = len == 0 ? 1 : len;
    if (!AppendEscape(out, text, len, cp, line_breaks)) out.append(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  return out;
}

bool IsTerminalSafe(std::string_view text, LineBreaks line_breaks) {
  std::string scratch;
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t len = unicode::Utf8SequenceLength(text, &cp);
    // A length of 0 makes AppendEscape return true, so the loop cannot reach remove_prefix with 0
    // and stall.
    if (AppendEscape(scratch, text, len, cp, line_breaks)) return false;
    text.remove_prefix(len);
  }
  return true;
}

}  // namespace platform::text
