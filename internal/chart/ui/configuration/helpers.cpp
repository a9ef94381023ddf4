/*
 * Puts the wizard's questions to the user through one Asker and checks branch names. Menu, Choose
 * and Ask follow the same path: look at the context, run the prompt, pass its outcome through
 * Settle, then hand back the answer. ValidateBranchName stands apart as a validator that a caller
 * passes to Ask.
 */
#include "internal/chart/ui/configuration/helpers.h"

#include "internal/cluster/ui/prompts.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::ui::configuration {

namespace prompt = platform::prompt;
namespace errs = platform::errors;
using platform::text::TrimSpace;

Asker::Asker(std::shared_ptr<platform::term::IOStreams> io, std::shared_ptr<prompt::Prompter> prompter,
             std::string nonInteractiveHint)
    : io_(std::move(io)), prompter_(std::move(prompter)), hint_(std::move(nonInteractiveHint)) {}

// Called after each prompt with an empty error on success. The context is looked at only then,
// which is how an answer given after cancellation turns into an error.
Error Asker::Settle(const Context& ctx, Error err) const {
  if (!err) return ctx.Err();
  if (const auto* notTerminal = err.Get<prompt::NotTerminalError>(); notTerminal && !hint_.empty()) {
    // The error is rebuilt with its prompt and stream kept, so only the hint changes.
    return errs::Make<prompt::NotTerminalError>(notTerminal->Prompt(), hint_, notTerminal->Stream());
  }
  return err;
}

std::expected<int, Error> Asker::Menu(const Context& ctx, const std::string& label,
                                      const std::vector<std::string>& items) const {
  if (auto err = ctx.Err()) return std::unexpected(err);
  auto chosen = cluster::ui::AskWizardMenu(*prompter_, label, items);
  if (auto err = Settle(ctx, chosen ? Error() : chosen.error())) return std::unexpected(err);
  return *chosen;
}

std::expected<std::string, Error> Asker::Choose(const Context& ctx, const std::string& label,
                                                const std::vector<std::string>& items) const {
  if (auto err = ctx.Err()) return std::unexpected(err);
  auto chosen = shared::ui::SelectFromList(*prompter_, label, items);
  if (auto err = Settle(ctx, chosen ? Error() : chosen.error())) return std::unexpected(err);
  return chosen->item;
}

std::expected<std::string, Error> Asker::Ask(const Context& ctx, const std::string& label,
                                             const std::string& defaultValue, Echo echo,
                                             prompt::Validator validate) const {
  if (auto err = ctx.Err()) return std::unexpected(err);
  auto text = prompter_->Input(prompt::InputOptions{
      .label = label,
      .default_value = defaultValue,
      .validate = std::move(validate),
      .mask = echo == Echo::Masked ? "*" : "",
  });
  if (auto err = Settle(ctx, text ? Error() : text.error())) return std::unexpected(err);
  // The validator ran on the untrimmed text, so one that cares about outer blanks has to trim for
  // itself, as ValidateBranchName does.
  return std::string(TrimSpace(*text));
}

Error ValidateBranchName(std::string_view input) {
  std::string_view name = TrimSpace(input);
  if (name.empty()) return errs::New("branch name cannot be empty");
  // A leading dash would reach git as an option rather than a branch.
  if (name.front() == '-') return errs::New("branch name cannot start with '-'");
  // Unsigned on purpose: where char is signed, bytes from 0x80 up would be negative, fall under c
  // <= ' ' and get every non-ASCII name refused.
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7f || std::string_view("~^:?*[\\").find(static_cast<char>(c)) != std::string_view::npos) {
      return errs::New("branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\");
    }
  }
  // front() and back() rely on the empty check above.
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos || name == "@" ||
      name.back() == '.' || name.back() == '/' || name.front() == '/') {
    return errs::Errorf("%q is not a valid branch name", std::string(name));
  }
  size_t start = 0;
  // Walks the parts between slashes. For "a/.b" (size 4) the first part is "a" and start becomes
  // 2; the next part is ".b", which is refused. With "a/b" the last part ends at 3, start becomes
  // 4 and the loop ends.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part.front() == '.' || part.ends_with(".lock")) {
      return errs::Errorf("%q is not a valid branch name", std::string(name));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace tarnwick::chart::ui::configuration
