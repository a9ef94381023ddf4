#pragma once
// Making text from outside (tool output, names read from a tool, command-line
// arguments) safe to print on a terminal. A terminal acts on control
// characters: ESC starts sequences that can move the cursor, rewrite what is
// on screen or set the window title, BEL rings, CR overwrites a line. Escaped,
// they show as visible text instead.

#include <string>
#include <string_view>

namespace platform::text {

// Whether line feeds stay as they are (multi-line text such as a tool's
// standard error) or are escaped too (one-line items: names, table cells,
// completion candidates).
enum class LineBreaks { Escape, Keep };

// Returns text with every control character written as a visible escape:
//   C0 controls and DEL   \t \n \r, else \xHH   (ESC is \x1b, BEL \x07)
//   C1 controls           \u0080 .. \u009f      (from their UTF-8 form)
//   bytes that are not valid UTF-8               \xHH, one per byte
// Printable text, non-ASCII characters included, is kept byte for byte; a
// backslash is not doubled, so ordinary text reads unchanged. With
// LineBreaks::Keep a line feed stays a line feed and a carriage return right
// before one is dropped (CR LF line ends); a carriage return elsewhere is
// still escaped.
std::string EscapeControls(std::string_view text, LineBreaks line_breaks = LineBreaks::Escape);

// True when EscapeControls would change nothing.
bool IsTerminalSafe(std::string_view text, LineBreaks line_breaks = LineBreaks::Escape);

}  // namespace platform::text
