/*
 * Turns a message kind and its text into one prefixed line and sends it to a stream. PrintLine
 * chooses between standard output and standard error and decides on colour; FormatLine then takes
 * the label and badge from PrefixFor, has Paint wrap the badge in ANSI escapes and lays out the
 * text. The short functions at the end only fix the kind. No state is kept between calls.
 */
#include "platform/term/style.h"

namespace platform::term {

namespace {

// Gives SGR foreground codes. White is the bright 97, not 37, and the Light colours also come from
// the 90s range. Paint filters out None before calling, since a 0 among the codes would reset the
// attributes set before it.
int FgCode(Color c) {
  switch (c) {
    case Color::Black: return 30;
    case Color::Red: return 31;
    case Color::Green: return 32;
    case Color::Yellow: return 33;
    case Color::Blue: return 34;
    case Color::Magenta: return 35;
    case Color::Cyan: return 36;
    case Color::White: return 97;
    case Color::Gray: return 90;
    case Color::LightRed: return 91;
    case Color::LightGreen: return 92;
    case Color::LightCyan: return 96;
    case Color::None: return 0;
  }
  return 0;
}

}  // namespace

std::string Paint(std::string_view text, const Style& style, bool enabled) {
  // A plain style must leave here: with no codes the sequence below would be a bare reset.
  if (!enabled || style.IsPlain() || text.empty()) return std::string(text);
  std::string codes;
  auto add = [&](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  if (style.bold) add(1);
  if (style.italic) add(3);
  if (style.underline) add(4);
  if (style.fg != Color::None) add(FgCode(style.fg));
  // Background codes lie 10 above the foreground ones: Red 31 becomes 41, Gray 90 becomes 100.
  if (style.bg != Color::None) add(FgCode(style.bg) + 10);
  return "\x1b[" + codes + "m" + std::string(text) + "\x1b[0m";
}


namespace {

struct Prefix {
  const char* label;
  Style badge;
};

Prefix PrefixFor(LineKind kind) {
  switch (kind) {
    case LineKind::Info: return {"INFO", Style{.fg = Color::Black, .bg = Color::Cyan}};
    case LineKind::Success: return {"SUCCESS", Style{.fg = Color::Black, .bg = Color::Green}};
    case LineKind::Warning: return {"WARNING", Style{.fg = Color::Black, .bg = Color::Yellow}};
    case LineKind::Error: return {"ERROR", Style{.fg = Color::White, .bg = Color::Red, .bold = true}};
    case LineKind::Debug: return {"DEBUG", Style{.fg = Color::Black, .bg = Color::Gray}};
  }
  return {"INFO", {}};
}

}  // namespace

std::string FormatLine(LineKind kind, std::string_view text, bool color) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  Prefix p = PrefixFor(kind);
  std::string label = p.label;
  std::string head = color ? Paint(" " + label + " ", p.badge, true) + " " : label + ": ";
  // Counted from the label, not from head, because a coloured head also holds escape bytes that
  // take no columns. For INFO this gives 7 with a badge (a blank on each side and one after it)
  // and 6 for "INFO: ".
  size_t indent = color ? label.size() + 3 : label.size() + 2;
  std::string out = head;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  out += '\n';
  return out;
}

// On the standard error path, colour needs both the stream setting and a terminal on standard
// error, so a redirected error log gets no escapes.
void PrintLine(IOStreams& io, LineKind kind, std::string_view text) {
  if (kind == LineKind::Error && io.Silent()) {
    // Errors are never dropped: with standard output kept for data they go
    // to standard error.
    io.PrintErr(FormatLine(kind, text, io.ColorEnabled() && io.IsStderrTTY()));
    return;
  }
  io.Print(FormatLine(kind, text, io.ColorEnabled()));
}

void Info(IOStreams& io, std::string_view t) { PrintLine(io, LineKind::Info, t); }
void Success(IOStreams& io, std::string_view t) { PrintLine(io, LineKind::Success, t); }
void Warning(IOStreams& io, std::string_view t) { PrintLine(io, LineKind::Warning, t); }
void Error(IOStreams& io, std::string_view t) { PrintLine(io, LineKind::Error, t); }
void Debug(IOStreams& io, std::string_view t) { PrintLine(io, LineKind::Debug, t); }

}  // namespace platform::term
