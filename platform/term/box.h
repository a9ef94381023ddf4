#pragma once
// Framed boxes with an optional title in the top border:
//
//   ┌─ Title ───────┐
//   │ first line    │
//   │ second line   │
//   └───────────────┘
//
// Rendering is a pure function; PrintBox sends the result to a stream with
// that stream's colour setting.

#include <string>
#include <string_view>

#include "platform/term/iostreams.h"
#include "platform/term/style.h"

namespace platform::term {

struct BoxOptions {
  enum class TitlePosition { TopLeft, TopCenter };

  std::string title{};  // embedded in the top border as given (add blanks around it yourself)
  TitlePosition title_position = TitlePosition::TopLeft;
  Style border_style{};
  Style title_style{};
  int padding = 1;  // blank columns between the border and the text, on each side
};

// The box around content. Each line of content (split at "\n"; a trailing
// "\n" makes a last empty line) is padded to the widest by display width.
// The box grows to fit a title wider than the content. Styles are applied
// only when color is true. The result has no trailing newline.
std::string RenderBox(std::string_view content, const BoxOptions& options, bool color);

// Prints RenderBox(content, options, io.ColorEnabled()) and a newline.
void PrintBox(IOStreams& io, std::string_view content, const BoxOptions& options);
// The same with DefaultBox() settings and the given title.
void PrintDefaultBox(IOStreams& io, std::string_view content, std::string title = "");

// The process-wide default box settings. Mutable on purpose: a setting made
// here (for example a border style) applies to every default box printed
// afterwards in the same run.
BoxOptions& DefaultBox();

}  // namespace platform::term
