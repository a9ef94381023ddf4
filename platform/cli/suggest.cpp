/*
 * Finds the known words closest to a mistyped one and words the error that offers them. Suggest
 * measures each candidate with EditDistance, also accepts those that continue the typed text, then
 * sorts and removes repeats. UsageError::Message prints the resulting list under the parser's own
 * error.
 */
#include "platform/cli/suggest.h"

#include <algorithm>
#include <cctype>

namespace platform::cli {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the classic table at a time: row[j] is the distance between
  // the first i characters of a and the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which row[j - 1] no longer holds once it is
    // overwritten. Swapped letters cost two edits, so "stauts" is 2 away from "status".
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> Suggest(std::string_view typed, const std::vector<SuggestionCandidate>& candidates,
                                 std::size_t maxDistance) {
  struct Match {
    std::size_t distance;
    std::size_t order;
    std::string shown;
  };
  std::vector<Match> matches;
  if (typed.empty()) return {};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& candidate = candidates[i];
    if (candidate.word.empty()) continue;
    const std::size_t distance = EditDistance(typed, candidate.word);
    // The second test rejects a one-letter word such as "s" for a typed "x": the distance 1 is not
    // below the size 1.
    const bool close = distance <= maxDistance && distance < candidate.word.size();
    if (!close && !StartsWithFolded(candidate.word, typed)) continue;
    matches.push_back({distance, i, candidate.shown});
  }
  std::stable_sort(matches.begin(), matches.end(), [](const Match& x, const Match& y) {
    return x.distance != y.distance ? x.distance < y.distance : x.order < y.order;
  });
  std::vector<std::string> out;
  for (const auto& m : matches) {
    // Repeats are removed after sorting, so a name matched through several words keeps the place
    // of its closest one.
    if (std::find(out.begin(), out.end(), m.shown) == out.end()) out.push_back(m.shown);
  }
  return out;
}

std::string UsageError::Message() const {
  std::string out = Cause.Message();
  if (!Suggestions.empty()) {
    out += "\n\nDid you mean this?";
    for (const auto& s : Suggestions) out += "\n  " + s;
    // Together with the newline that starts the last line, this leaves a blank line after the
    // suggestions.
    out += "\n";
  }
  return out + "\nRun '" + CommandPath + " --help' for usage.";
}

}  // namespace platform::cli
