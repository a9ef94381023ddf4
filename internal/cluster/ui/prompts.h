#pragma once
// The look of the creation wizard's menus: "Label:" above the items, the
// highlighted item as "→ item" in cyan, the others indented by two blanks,
// and the chosen item left behind in green. It differs from the shared
// menus on purpose, so the wizard builds on the prompt kit directly.

#include <expected>
#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"

namespace tarnwick::cluster::ui {

// Menu options with the wizard's templates, starting on the first item.
platform::prompt::SelectOptions WizardMenuOptions(const std::string& label, const std::vector<std::string>& items);

// Asks the menu and returns the chosen index; the prompt's error unchanged.
std::expected<int, platform::errors::Error> AskWizardMenu(platform::prompt::Prompter& prompter,
                                                          const std::string& label,
                                                          const std::vector<std::string>& items);

}  // namespace tarnwick::cluster::ui
