// Asks one kind of question with the real terminal prompter and prints the
// answer, so end-to-end tests can drive each prompt in a pseudo-terminal.
//
//   prompt_demo select|search|input|number|mask|confirm|delete|logo
//
// Prints "result: ..." on success, "error: <message>" and exits 1 otherwise.

#include <cstdio>
#include <string>
#include <vector>

#include "internal/shared/ui/logo.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/signals.h"
#include "platform/term/iostreams.h"

namespace ui = tarnwick::shared::ui;
namespace prompt = platform::prompt;
using platform::errors::Error;

namespace {

int Report(const std::string& result, const Error& err) {
  auto& io = platform::term::Default();
  if (err) {
    io.Print("error: " + err.Message() + "\n");
    return 1;
  }
  io.Print("result: " + result + "\n");
  return 0;
}

int Run(const std::string& mode) {
  if (mode == "select") {
    auto [index, item, err] = ui::SelectFromList(prompt::DefaultPrompter(), "Pick a cluster", {"alpha", "beta", "gamma", "delta"});
    return Report(std::to_string(index) + " " + item, err);
  }
  if (mode == "search") {
    std::vector<std::string> items = {"api-gateway", "billing", "tarnwick-dev", "tarnwick-prod", "worker"};
    auto [index, item, err] = ui::SelectFromListWithSearch(prompt::DefaultPrompter(), "Which service would you like to use", items);
    return Report(std::to_string(index) + " " + item, err);
  }
  if (mode == "input") {
    auto [text, err] = ui::GetInput(prompt::DefaultPrompter(), "Cluster Name", "tarnwick-dev", ui::ValidateNonEmpty("cluster name"));
    return Report("[" + text + "]", err);
  }
  if (mode == "number") {
    auto [text, err] = ui::GetInput(prompt::DefaultPrompter(), "Number of Worker Nodes", "3", ui::ValidateIntRange("node count", 1, 10));
    return Report("[" + text + "]", err);
  }
  if (mode == "mask") {
    auto text = prompt::DefaultPrompter().Input(prompt::InputOptions{
        .label = "Registry Token", .default_value = "", .validate = nullptr, .mask = "*"});
    return Report(text ? "[" + *text + "]" : "", text ? Error() : text.error());
  }
  if (mode == "confirm") {
    auto [yes, err] = ui::ConfirmActionInteractive(prompt::DefaultPrompter(), "Install now?", true);
    return Report(yes ? "yes" : "no", err);
  }
  if (mode == "delete") {
    auto [yes, err] = ui::ConfirmDeletion(prompt::DefaultPrompter(), "cluster", "dev");
    return Report(yes ? "yes" : "no", err);
  }
  if (mode == "logo") {
    ui::ShowLogoConditional(platform::term::Default(), false);
    return 0;
  }
  std::fprintf(stderr, "usage: prompt_demo select|search|input|number|mask|confirm|delete|logo\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::sys::StartSignalWatcher();
  prompt::SetNonInteractiveHint("pass --name and --yes to run without questions");
  return Run(argc > 1 ? argv[1] : "");
}
