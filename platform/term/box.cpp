/*
 * Draws text inside a border of line characters. RenderBox measures first, settling the width of
 * the text column and the space between the side borders, then builds the top, the padded rows and
 * the bottom from those widths. PrintBox sends the result through Print, so the narration setting
 * governs boxes too.
 */
#include "platform/term/box.h"

#include <algorithm>
#include <vector>

#include "platform/term/width.h"

namespace platform::term {

namespace {

// The views point into text, which must outlive them. An empty text still gives one empty line, so
// a box has at least one row.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

std::string RenderBox(std::string_view content, const BoxOptions& options, bool color) {
  const size_t padding = static_cast<size_t>(std::max(options.padding, 0));
  const auto lines = SplitLines(content);
  size_t text_width = 0;
  for (auto line : lines) text_width = std::max(text_width, DisplayWidth(line));

  const size_t title_width = DisplayWidth(options.title);
  size_t inner = text_width + 2 * padding;
  // Keep at least one border piece on each side of a title.
  if (title_width > 0 && inner < title_width + 2) {
    inner = title_width + 2;
    // A title 10 wide over text 4 wide with padding 1 raises inner from 6 to 12 and text_width
    // from 4 to 10, keeping the rows flush with the border.
    text_width = inner - 2 * padding;
  }

  auto border = [&](std::string_view s) { return Paint(s, options.border_style, color); };

  std::string top;
  if (title_width == 0) {
    top = border("┌" + Repeat("─", inner) + "┐");
  } else {
    size_t left = 1;
    // An odd rest goes to the right: inner 14 and title 7 give left 3, right 4.
    if (options.title_position == BoxOptions::TitlePosition::TopCenter) left = (inner - title_width) / 2;
    size_t right = inner - title_width - left;
    top = border("┌" + Repeat("─", left)) + Paint(options.title, options.title_style, color) +
          border(Repeat("─", right) + "┐");
  }

  std::string out = top;
  const std::string side = border("│");
  const std::string pad(padding, ' ');
  for (auto line : lines) {
    out += '\n';
    out += side + pad + PadRight(line, text_width) + pad + side;
  }
  out += '\n';
  out += border("└" + Repeat("─", inner) + "┘");
  return out;
}

void PrintBox(IOStreams& io, std::string_view content, const BoxOptions& options) {
  io.Print(RenderBox(content, options, io.ColorEnabled()) + "\n");
}

void PrintDefaultBox(IOStreams& io, std::string_view content, std::string title) {
  // A copy, so the title does not stay in the shared settings.
  BoxOptions options = DefaultBox();
  options.title = std::move(title);
  PrintBox(io, content, options);
}

BoxOptions& DefaultBox() {
  static BoxOptions box;
  return box;
}

}  // namespace platform::term
