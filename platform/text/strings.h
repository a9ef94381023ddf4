#pragma once
// Small text helpers shared across the code base (ASCII case mapping and
// white-space trimming, as the command line and tool outputs need).

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// ASCII lower/upper case of text; other bytes unchanged.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
// text without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string_view TrimSpace(std::string_view text);
// True when text contains needle, ignoring ASCII case.
bool ContainsFold(std::string_view text, std::string_view needle);

// ASCII character classes, the same whatever the locale.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// items with separator between each two.
std::string Join(const std::vector<std::string>& items, std::string_view separator);

// The lines of text that hold more than white space, each trimmed.
std::vector<std::string> NonEmptyLines(std::string_view text);

}  // namespace platform::text
