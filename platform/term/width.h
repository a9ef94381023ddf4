#pragma once
// How many terminal columns a text takes. Boxes, tables and prompts align by
// this, not by bytes: box-drawing characters are one column, East Asian wide
// characters and most emoji two, combining marks and ANSI escapes none.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::term {

// Columns text occupies on a terminal. ANSI escape sequences count 0; an
// emoji followed by the variation selector U+FE0F counts 2 in total (the
// selector asks for the wide emoji form); the selector itself, zero-width
// joiners and combining marks count 0. Bytes that are not valid UTF-8 count 1
// each. A text holding line breaks is measured as if they were not there.
size_t DisplayWidth(std::string_view text);

// text followed by blanks up to width columns (unchanged when already wider).
std::string PadRight(std::string_view text, size_t width);

// The longest prefix of text that fits in width columns. ANSI escapes are
// kept; when any was present and the text was cut, a reset is appended so a
// colour does not leak past the cut.
std::string TruncateToWidth(std::string_view text, size_t width);

}  // namespace platform::term
