#pragma once
// Shell completion. The scripts for bash, zsh and fish are thin: on every
// <TAB> they run the program itself as
//   prog __complete <words before the cursor...> <word under the cursor>
// and show what it prints. That keeps all knowledge of commands, aliases,
// flags and dynamic candidates (ValidArgsFunction) in one place, the program.
//
// Output of __complete: one candidate per line, optionally followed by a TAB
// and a description, then a last line ":<directive>" (bits below).

#include <string>
#include <vector>

namespace platform::cli {

class Command;

enum CompletionDirective : unsigned {
  kCompleteDefault = 0,
  // Something went wrong; offer nothing.
  kCompleteError = 1,
  // Do not add a space after the completed word.
  kCompleteNoSpace = 2,
  // Do not fall back to file names when there is no candidate.
  kCompleteNoFileComp = 4,
};

struct Completions {
  // "value" or "value\tdescription"
  std::vector<std::string> candidates;
  unsigned directive = kCompleteDefault;
};

// Candidates for the last of words (the word under the cursor, possibly
// empty), the words before it being the command line after the program name.
// Offers subcommand names (aliases when no name matches), the running
// command's flags when the word starts with "-", and ValidArgsFunction's
// candidates for positional arguments.
Completions Complete(Command& root, const std::vector<std::string>& words);

// The scripts printed by "prog completion bash|zsh|fish". program is the
// command name the completion is registered for.
std::string BashCompletionScript(const std::string& program);
std::string ZshCompletionScript(const std::string& program);
std::string FishCompletionScript(const std::string& program);

// Adds "completion" (with bash, zsh and fish) and the hidden "__complete"
// to root, unless commands of those names exist.
void AddCompletionCommands(Command& root);

}  // namespace platform::cli
