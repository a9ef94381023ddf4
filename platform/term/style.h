#pragma once
// Colours and text styles, and the prefixed message lines (INFO, SUCCESS,
// WARNING, ERROR, DEBUG) that most user-facing output is made of.
//
// Styling functions are pure: Paint(text, style, enabled) returns the text
// wrapped in ANSI escapes only when enabled is true. The short forms (Cyan,
// Bold, ...) ask the process-wide streams whether colour is on.

#include <string>
#include <string_view>

#include "platform/term/iostreams.h"

namespace platform::term {

enum class Color { None, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White, Gray, LightCyan, LightRed, LightGreen };

struct Style {
  Color fg = Color::None;
  Color bg = Color::None;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool IsPlain() const { return fg == Color::None && bg == Color::None && !bold && !italic && !underline; }
};

// text wrapped in the escapes of style when enabled; text unchanged otherwise.
std::string Paint(std::string_view text, const Style& style, bool enabled);


enum class LineKind { Info, Success, Warning, Error, Debug };

// A prefixed message line. With colour: a coloured badge (" INFO ") and the
// text; without: "INFO: text". A single trailing newline in text is dropped
// and exactly one is printed; further lines of a multi-line text are indented
// under the first. All go to standard output, except on silent streams,
// where info, success, warning and debug lines are dropped and error lines
// go to standard error.
std::string FormatLine(LineKind kind, std::string_view text, bool color);
void PrintLine(IOStreams& io, LineKind kind, std::string_view text);

void Info(IOStreams& io, std::string_view text);
void Success(IOStreams& io, std::string_view text);
void Warning(IOStreams& io, std::string_view text);
void Error(IOStreams& io, std::string_view text);
void Debug(IOStreams& io, std::string_view text);

}  // namespace platform::term
