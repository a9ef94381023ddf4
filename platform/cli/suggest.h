#pragma once
// "Did you mean ...?" for a mistyped command or flag: the words close to what
// was typed, by edit distance or by being its continuation, and the usage
// errors that carry them.

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::cli {

// The Levenshtein distance between a and b: the fewest single-character
// insertions, deletions and substitutions that turn one into the other.
// Letters are compared without regard to case.
std::size_t EditDistance(std::string_view a, std::string_view b);

// A word that may be offered, and what to show when it matches (a command's
// alias matches, its name is shown).
struct SuggestionCandidate {
  std::string word;
  std::string shown;
};

// The shown forms of the candidates close to typed, closest first (ties in
// the candidates' order), each once. A candidate is close when typed is the
// start of it, or when at most maxDistance edits (and fewer edits than the
// candidate has characters, so a one-letter alias does not match every short
// word) turn typed into it. An empty typed word matches nothing.
std::vector<std::string> Suggest(std::string_view typed, const std::vector<SuggestionCandidate>& candidates,
                                 std::size_t maxDistance = 2);

// A mistyped command or flag. The message is the parser's own line, then the
// suggestions when there are any, then where to read the usage:
//   unknown command "stauts" for "app cluster"
//
//   Did you mean this?
//     status
//
//   Run 'app cluster --help' for usage.
// It unwraps to the plain error of the parser.
class UsageError : public errors::ErrorObject {
 public:
  UsageError(errors::Error cause, std::vector<std::string> suggestions, std::string commandPath)
      : Cause(std::move(cause)), Suggestions(std::move(suggestions)), CommandPath(std::move(commandPath)) {}
  std::string Message() const override;
  errors::Error Unwrap() const override { return Cause; }

  errors::Error Cause;
  std::vector<std::string> Suggestions;
  std::string CommandPath;
};

}  // namespace platform::cli
