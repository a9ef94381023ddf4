#pragma once
// A short, safe quotation of text from outside, for error messages that say
// what a tool printed instead of what was expected.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// The start of text on one line: surrounding white space trimmed, every
// control character (line breaks included) a space, at most limit bytes, cut
// on a UTF-8 character boundary and then marked with "...".
std::string Excerpt(std::string_view text, std::size_t limit);

}  // namespace platform::text
