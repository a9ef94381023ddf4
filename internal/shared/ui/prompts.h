#pragma once
// The program's questions: yes/no confirmations, list selection (plain and
// searchable), text input and reusable validators. Each asks through a
// Prompter the caller passes and returns the answer or the prompt's error
// unchanged, so callers recognise an interrupt by identity (errors::Is with
// the prompt's ErrInterrupt) however they wrap it.

#include <expected>
#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::ui {

using Validator = platform::prompt::Validator;

// What a menu question answers: the position of the chosen item in the list
// given (index), always within it, and the item itself.
struct Choice {
  int index = 0;
  std::string item;
};

// Yes/no with message; a bare Enter gives defaultValue.
std::expected<bool, platform::errors::Error> ConfirmActionInteractive(platform::prompt::Prompter& prompter,
                                                                      const std::string& message, bool defaultValue);

// "Are you sure you want to delete <type> '<name>'?", default No.
std::expected<bool, platform::errors::Error> ConfirmDeletion(platform::prompt::Prompter& prompter,
                                                             const std::string& resourceType,
                                                             const std::string& resourceName);

// A menu over items starting on the first; the chosen index and item.
std::expected<Choice, platform::errors::Error> SelectFromList(platform::prompt::Prompter& prompter,
                                                              const std::string& label,
                                                              const std::vector<std::string>& items);

// The same menu with a search mode that keeps the items containing the
// search input, ignoring case.
std::expected<Choice, platform::errors::Error> SelectFromListWithSearch(platform::prompt::Prompter& prompter,
                                                                        const std::string& label,
                                                                        const std::vector<std::string>& items);

// The search rule of SelectFromListWithSearch: item contains input, ignoring
// case; an empty input matches everything.
bool ContainsIgnoringCase(const std::string& input, const std::string& item);

// A text prompt with defaultValue offered (editable) and validate (may be
// empty) run on the input.
std::expected<std::string, platform::errors::Error> GetInput(platform::prompt::Prompter& prompter,
                                                             const std::string& label,
                                                             const std::string& defaultValue, Validator validate);

// Rejects input that is empty after trimming: "<fieldName> cannot be empty".
Validator ValidateNonEmpty(const std::string& fieldName);
// Rejects input that is not a decimal integer ("please enter a valid number
// for <fieldName>") or lies outside [min, max] ("<fieldName> must be between
// <min> and <max>").
Validator ValidateIntRange(const std::string& fieldName, int min, int max);

}  // namespace tarnwick::shared::ui
