#pragma once
// Small text helpers shared across the code base (ASCII case mapping and
// white-space trimming, as the command line and tool outputs need).

#include <string>
#include <string_view>

namespace platform::text {

// ASCII lower/upper case of text; other bytes unchanged.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
// text without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string_view TrimSpace(std::string_view text);
// True when text contains needle, ignoring ASCII case.
bool ContainsFold(std::string_view text, std::string_view needle);

}  // namespace platform::text
