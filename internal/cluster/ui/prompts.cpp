/*
 * Builds single-choice menus for the wizard and runs them through a prompter. One function
 * assembles the label, the items and the painting callbacks into options; the other passes those
 * to Select and checks the answer. A prompt error goes back unchanged, so callers deal only with
 * an error or an index that fits their own item list.
 */
#include "internal/cluster/ui/prompts.h"

#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::ui {

namespace term = platform::term;
namespace prompt = platform::prompt;

prompt::SelectOptions WizardMenuOptions(const std::string& label, const std::vector<std::string>& items) {
  prompt::SelectOptions options;
  options.label = label;
  options.items = items;
  options.start_index = 0;
  // Templates always paint; the terminal prompter drops the colours when its
  // streams have colour off.
  options.templates.label = [](const std::string& s) { return s + ":"; };
  options.templates.active = [](const std::string& s) {
    return "→ " + term::Paint(s, term::Style{.fg = term::Color::Cyan}, true);
  };
  options.templates.inactive = [](const std::string& s) { return "  " + s; };
  options.templates.selected = [](const std::string& s) {
    return term::Paint(s, term::Style{.fg = term::Color::Green}, true);
  };
  return options;
}

std::expected<int, platform::errors::Error> AskWizardMenu(prompt::Prompter& prompter, const std::string& label,
                                                          const std::vector<std::string>& items) {
  auto chosen = prompter.Select(WizardMenuOptions(label, items));
  if (!chosen) return std::unexpected(chosen.error());
  // Callers treat the index as a position in their item list. With 4 items, 0 to 3 pass while -1
  // and 4 become an error; an empty list rejects every index.
  if (*chosen < 0 || static_cast<size_t>(*chosen) >= items.size()) {
    return std::unexpected(platform::errors::Errorf("selection returned index %d outside the %d items", *chosen,
                                                    items.size()));
  }
  return *chosen;
}

}  // namespace tarnwick::cluster::ui
