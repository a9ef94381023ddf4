/*
 * Extracts application names and counts from plain text listings. The functions keep no state
 * between calls and do no I/O; the line-based ones trim the whole text and share splitLines, while
 * the field-based ones scan character by character. Empty input gives no names and a count of
 * zero.
 */
#include "internal/chart/providers/argocd/applications.h"

#include <algorithm>

#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::argocd {

namespace {

using platform::text::TrimSpace;

// The views point into text, which must outlive them. There is at least one element: "" gives one
// empty line, and "a\n" gives "a" and "", so callers have to cope with blank lines.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

const std::vector<std::string>& PlanArgs() {
  // The jsonpath filter prints the matching names separated by spaces, the form PlannedFromNames
  // splits.
  static const std::vector<std::string> args = {"-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                                                "jsonpath={.status.resources[?(@.kind=='Application')].name}"};
  return args;
}

std::vector<std::string> PlannedFromNames(std::string_view text) {
  std::vector<std::string> names;
  std::string field;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!field.empty()) names.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // built.
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field may have no white space after it: "a  b" stores "a" in the loop and "b" here.
  if (!field.empty()) names.push_back(std::move(field));
  return names;
}

std::vector<std::string> PlannedFromKindLines(std::string_view text) {
  constexpr std::string_view kPrefix = "Application:";
  std::vector<std::string> names;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    // The colon is part of the prefix, so "ApplicationSet:x" is skipped while "Application: x"
    // yields "x".
    if (!line.starts_with(kPrefix)) continue;
    std::string_view name = TrimSpace(line.substr(kPrefix.size()));
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::size_t CountFields(std::string_view text) {
  std::size_t count = 0;
  bool inField = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    // A field is counted at its first character only, so runs of white space add nothing.
    if (!space && !inField) ++count;
    inField = !space;
  }
  return count;
}

std::size_t CountNonBlankLines(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    if (!TrimSpace(line).empty()) ++count;
  }
  return count;
}

std::size_t CountLinesWithPrefix(std::string_view text, std::string_view prefix) {
  std::size_t count = 0;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    // Lines are not trimmed one by one, so an indented line after the first does not match an
    // unindented prefix.
    if (line.starts_with(prefix)) ++count;
  }
  return count;
}

std::size_t CountArgoCDClientApplications(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    std::string_view name = TrimSpace(line);
    if (!name.empty() && name != "app-of-apps") ++count;
  }
  return count;
}

std::size_t EstimateFromHelmValues(std::string_view values) {
  auto occurrences = [values](std::string_view needle) {
    std::size_t count = 0;
    // The search resumes after the whole needle, so matches never overlap and the loop always
    // advances.
    for (std::size_t pos = values.find(needle); pos != std::string_view::npos;
         pos = values.find(needle, pos + needle.size())) {
      ++count;
    }
    return count;
  };
  // One application can carry several of these markers, so the counts are not added: 3, 2 and 4
  // give 4.
  return std::max({occurrences("repoURL:"), occurrences("targetRevision:"), occurrences("- name:")});
}

}  // namespace tarnwick::chart::providers::argocd
