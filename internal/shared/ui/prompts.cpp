/*
 * Turns the program's questions into option records for a Prompter and hands back its answers or
 * errors. Both list questions share MenuOptions for the look and RunMenu for asking and checking
 * the answer; the searchable one just adds a search function. Confirmations and text input pass
 * the prompter's result through untouched, and the validators are closures that return an empty
 * Error for acceptable input.
 */
#include "internal/shared/ui/prompts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/messages.h"
#include "platform/text/strings.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui {

namespace prompt = platform::prompt;
namespace term = platform::term;
using platform::errors::Error;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// Templates always paint; the terminal prompter drops the colours when its
// streams have colour off.
std::string Painted(std::string_view text, term::Color color) {
  return term::Paint(text, term::Style{.fg = color}, true);
}

prompt::SelectOptions MenuOptions(const std::string& label, const std::vector<std::string>& items) {
  prompt::SelectOptions options;
  options.label = label;
  options.items = items;
  options.start_index = 0;
  options.templates.label = [](const std::string& s) { return s + "?"; };
  options.templates.active = [](const std::string& s) { return "→ " + Painted(s, term::Color::Cyan); };
  // Two blanks stand where the active row has an arrow and a blank, so item text stays in the same
  // column as the cursor moves.
  options.templates.inactive = [](const std::string& s) { return "  " + Painted(s, term::Color::White); };
  options.templates.selected = [](const std::string& s) { return "✓ " + Painted(s, term::Color::Green); };
  return options;
}

std::expected<Choice, Error> RunMenu(prompt::Prompter& prompter, const prompt::SelectOptions& options) {
  auto chosen = prompter.Select(options);
  if (!chosen) return std::unexpected(chosen.error());
  int index = *chosen;
  // The index comes from the prompter, so it is checked before it is used on items. The sign is
  // tested separately because -1 cast to size_t becomes a huge number. An empty list makes even
  // index 0 fail, since 0 >= 0.
  if (index < 0 || static_cast<size_t>(index) >= options.items.size()) {
    return std::unexpected(
        Errorf("selection returned index %d outside the %d items", index, options.items.size()));
  }
  return Choice{.index = index, .item = options.items[static_cast<size_t>(index)]};
}

}  // namespace

std::expected<bool, Error> ConfirmActionInteractive(prompt::Prompter& prompter, const std::string& message,
                                                    bool defaultValue) {
  return prompter.Confirm(prompt::ConfirmOptions{.message = message, .default_value = defaultValue});
}

std::expected<bool, Error> ConfirmDeletion(prompt::Prompter& prompter, const std::string& resourceType,
                                           const std::string& resourceName) {
  return ConfirmActionInteractive(
      prompter,
      Sprintf("Are you sure you want to delete %s '%s'?", resourceType, Painted(resourceName, term::Color::Cyan)),
      false);
}

std::expected<Choice, Error> SelectFromList(prompt::Prompter& prompter, const std::string& label,
                                            const std::vector<std::string>& items) {
  return RunMenu(prompter, MenuOptions(label, items));
}

bool ContainsIgnoringCase(const std::string& input, const std::string& item) {
  // The typed text comes first in this function's parameters but second in ContainsFold, hence the
  // swap.
  return platform::text::ContainsFold(item, input);
}

std::expected<Choice, Error> SelectFromListWithSearch(prompt::Prompter& prompter, const std::string& label,
                                                      const std::vector<std::string>& items) {
  prompt::SelectOptions options = MenuOptions(label, items);
  options.searcher = ContainsIgnoringCase;
  return RunMenu(prompter, options);
}

std::expected<std::string, Error> GetInput(prompt::Prompter& prompter, const std::string& label,
                                           const std::string& defaultValue, Validator validate) {
  return prompter.Input(
      prompt::InputOptions{.label = label, .default_value = defaultValue, .validate = std::move(validate)});
}

Validator ValidateNonEmpty(const std::string& fieldName) {
  // Captures the name by value, because the returned closure may outlive the string the parameter
  // refers to.
  return [fieldName](const std::string& input) -> Error {
    if (platform::text::TrimSpace(input).empty()) return Errorf("%s cannot be empty", fieldName);
    return {};
  };
}

Validator ValidateIntRange(const std::string& fieldName, int min, int max) {
  return [fieldName, min, max](const std::string& input) -> Error {
    std::string_view digits = input;
    // from_chars accepts a leading minus but no plus, so one plus is dropped by hand: "+5" is read
    // as "5".
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Wider than int so that 3000000000 still parses and gets the range message; numbers beyond 64
    // bits fail in from_chars and get the invalid-number message.
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "+-5" must not slip through as -5.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        (input.front() == '+' && digits.front() == '-')) {
      // Parsing must also reach the end of the input, so "12abc" is refused although 12 was read.
      return Errorf("please enter a valid number for %s", fieldName);
    }
    if (value < min || value > max) return Errorf("%s must be between %d and %d", fieldName, min, max);
    return {};
  };
}

}  // namespace tarnwick::shared::ui
