// Asks one kind of question with the real terminal prompter and prints the
// answer, so end-to-end tests can drive each prompt in a pseudo-terminal.
//
//   prompt_demo select|search|input|number|mask|confirm|delete|logo
//
// Prints "result: ..." on success, "error: <message>" and exits 1 otherwise.

#include <cstdio>
#include <expected>
#include <string>
#include <vector>

#include "internal/shared/factory/factory.h"
#include "internal/shared/ui/logo.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/signals.h"

namespace ui = tarnwick::shared::ui;
namespace prompt = platform::prompt;
using platform::errors::Error;
using tarnwick::shared::factory::Factory;

namespace {

int Report(platform::term::IOStreams& io, const std::string& result, const Error& err) {
  if (err) {
    io.Print("error: " + err.Message() + "\n");
    return 1;
  }
  io.Print("result: " + result + "\n");
  return 0;
}

// The error of an answer, or no error when there is an answer.
template <typename T>
Error ErrorOf(const std::expected<T, Error>& answer) {
  return answer ? Error() : answer.error();
}

int Run(Factory& f, const std::string& mode) {
  // As a command would: the factory's prompter, with a hint naming its flags.
  auto prompter = tarnwick::shared::factory::WithNonInteractiveHint(f.Prompter, "pass --name and --yes to run without questions");
  auto& io = *f.IOStreams;
  if (mode == "select") {
    auto chosen = ui::SelectFromList(*prompter, "Pick a cluster", {"alpha", "beta", "gamma", "delta"});
    return Report(io, chosen ? std::to_string(chosen->index) + " " + chosen->item : "", ErrorOf(chosen));
  }
  if (mode == "search") {
    std::vector<std::string> items = {"api-gateway", "billing", "tarnwick-dev", "tarnwick-prod", "worker"};
    auto chosen = ui::SelectFromListWithSearch(*prompter, "Which service would you like to use", items);
    return Report(io, chosen ? std::to_string(chosen->index) + " " + chosen->item : "", ErrorOf(chosen));
  }
  if (mode == "input") {
    auto text = ui::GetInput(*prompter, "Cluster Name", "tarnwick-dev", ui::ValidateNonEmpty("cluster name"));
    return Report(io, text ? "[" + *text + "]" : "", ErrorOf(text));
  }
  if (mode == "number") {
    auto text = ui::GetInput(*prompter, "Number of Worker Nodes", "3", ui::ValidateIntRange("node count", 1, 10));
    return Report(io, text ? "[" + *text + "]" : "", ErrorOf(text));
  }
  if (mode == "mask") {
    auto text = prompter->Input(prompt::InputOptions{
        .label = "Registry Token", .default_value = "", .validate = nullptr, .mask = "*"});
    return Report(io, text ? "[" + *text + "]" : "", ErrorOf(text));
  }
  if (mode == "confirm") {
    auto yes = ui::ConfirmActionInteractive(*prompter, "Install now?", true);
    return Report(io, yes && *yes ? "yes" : "no", ErrorOf(yes));
  }
  if (mode == "delete") {
    auto yes = ui::ConfirmDeletion(*prompter, "cluster", "dev");
    return Report(io, yes && *yes ? "yes" : "no", ErrorOf(yes));
  }
  if (mode == "logo") {
    ui::ShowLogoConditional(io, false);
    return 0;
  }
  std::fprintf(stderr, "usage: prompt_demo select|search|input|number|mask|confirm|delete|logo\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::sys::StartSignalWatcher();
  auto f = tarnwick::shared::factory::NewFactory();
  return platform::sys::FinishProcess(Run(f, argc > 1 ? argv[1] : ""));
}
