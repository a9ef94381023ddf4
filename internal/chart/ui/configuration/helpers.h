#pragma once
// What every step of the chart configuration wizard shares: one object that
// prints to the wizard's streams and asks through the wizard's prompter (never
// the process-wide ones), and the check applied to branch names.
//
// Every answer comes back with its surrounding white space removed. A
// question is not asked once the run's context has ended, and an answer given
// after it ended is dropped, so a cancelled run stops at the next question
// instead of going on to write files.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::ui::configuration {

using platform::context::Context;
using platform::errors::Error;

// What a question asked without a terminal tells the user to do instead.
inline constexpr std::string_view DefaultNonInteractiveHint =
    "use --deployment-mode with --non-interactive to install from the existing helm-values.yaml";

// Whether a text input shows what is typed or a "*" per character.
enum class Echo { Shown, Masked };

class Asker {
 public:
  // io and prompter must be given. nonInteractiveHint replaces the hint of a
  // "not a terminal" prompt failure, so the message names this wizard's own
  // flags; empty keeps the prompter's hint.
  Asker(std::shared_ptr<platform::term::IOStreams> io, std::shared_ptr<platform::prompt::Prompter> prompter,
        std::string nonInteractiveHint);

  platform::term::IOStreams& io() const { return *io_; }

  // A menu with the wizard's look ("Label:", "→ item" in cyan, chosen item
  // in green); the chosen index. Prompt errors come back unchanged.
  std::expected<int, Error> Menu(const Context& ctx, const std::string& label,
                                 const std::vector<std::string>& items) const;
  // The shared list selection ("Label?"); the chosen text.
  std::expected<std::string, Error> Choose(const Context& ctx, const std::string& label,
                                           const std::vector<std::string>& items) const;
  // A single-line input pre-filled with defaultValue; the trimmed answer.
  // validate (may be empty) sees the text as typed.
  std::expected<std::string, Error> Ask(const Context& ctx, const std::string& label, const std::string& defaultValue,
                                        Echo echo, platform::prompt::Validator validate = nullptr) const;

 private:
  // The prompt's failure with this wizard's hint, or the context's error
  // when the run ended while the question was open.
  Error Settle(const Context& ctx, Error err) const;

  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
  std::string hint_;
};

// Rejects a branch name git would not accept as a branch, or would read as
// an option: empty, starting with "-", holding blanks, control characters or
// any of ~ ^ : ? * [ \, holding ".." or "@{", "@" alone, a path part that
// starts with "." or ends with ".lock", an empty path part, or a trailing
// "." or "/". The name is trimmed first, as every answer is.
Error ValidateBranchName(std::string_view name);

}  // namespace tarnwick::chart::ui::configuration
