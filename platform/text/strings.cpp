/*
 * Small string helpers without shared state. ContainsFold builds on ToLower, and NonEmptyLines
 * uses TrimSpace to clean each line.
 */
#include "platform/text/strings.h"

#include <cctype>

namespace platform::text {

std::string ToLower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for negative values, which bytes above 0x7f have
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the caller's text and is valid only as long as that text.
std::string_view TrimSpace(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// An empty needle is found in any text.
bool ContainsFold(std::string_view text, std::string_view needle) {
  return ToLower(text).find(ToLower(needle)) != std::string::npos;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::vector<std::string> NonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = TrimSpace(text.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    // Without this break, npos + 1 would wrap to 0 and the last line would be read forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace platform::text
