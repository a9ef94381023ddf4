#pragma once
// Splitting kubectl's plain-text output.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dev::providers::kubectl {

// The white-space separated words of text (blank, tab, CR, LF, VT, FF).
inline std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// The lines of text, split at "\n" (an empty text gives one empty line).
inline std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    out.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace tarnwick::dev::providers::kubectl
