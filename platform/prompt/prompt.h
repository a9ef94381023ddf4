#pragma once
// Questions to the user: a selection menu (with an optional search mode), a
// single-line text input (editable default, validation, optional mask) and a
// yes/no confirmation.
//
// Code asks through the Prompter interface so tests can put a scripted
// stand-in (tests/support/scripted_prompter.h) in its place. The real TerminalPrompter draws inline on the
// terminal in raw mode and restores the terminal on every path out.
//
// Errors the prompts return, matched by text further up:
//   Ctrl-C          "^C"         (Confirm: "interrupt")
//   Ctrl-D / EOF    "^D"
//   no terminal     NotTerminalError, at once, naming the flags to use instead
//                   (stdin not a terminal, or no terminal to draw on)
// A termination signal while a prompt waits (the root context ends) counts as
// Ctrl-C.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace platform::prompt {

// Turns a label or item into the text drawn for it. Templates may add ANSI
// colours; the terminal prompter drops them when its streams have colour off.
using Template = std::function<std::string(const std::string&)>;
// True when item matches the search input.
using Searcher = std::function<bool(const std::string& input, const std::string& item)>;
// An error (shown under the input, which stays editable) or none to accept.
using Validator = std::function<errors::Error(const std::string& input)>;

// Empty members fall back to the kit's defaults.
struct SelectTemplates {
  Template label{};     // the question line
  Template active{};    // the highlighted item
  Template inactive{};  // every other item
  Template selected{};  // printed alone once the choice is made
};

struct SelectOptions {
  std::string label{};
  std::vector<std::string> items{};
  SelectTemplates templates{};
  Searcher searcher{};  // empty: no search mode
  int start_index = 0;  // item highlighted first
  int rows = 0;         // items shown at once; 0: the kit's default (7)
};

struct InputOptions {
  std::string label{};
  std::string default_value{};  // pre-filled and editable
  Validator validate{};         // may be empty
  std::string mask{};           // drawn in place of each character, e.g. "*"; empty: shown in clear
};

struct ConfirmOptions {
  std::string message{};
  bool default_value = false;  // the answer a bare Enter gives
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // The index (into options.items) of the chosen item.
  virtual std::expected<int, errors::Error> Select(const SelectOptions& options) = 0;
  // The accepted text (it passed validation).
  virtual std::expected<std::string, errors::Error> Input(const InputOptions& options) = 0;
  virtual std::expected<bool, errors::Error> Confirm(const ConfirmOptions& options) = 0;
};

// The errors for Ctrl-C ("^C"), Ctrl-D or end of input ("^D"), and Ctrl-C in
// a confirmation ("interrupt"). Compare with errors::Is.
const errors::Error& ErrInterrupt();
const errors::Error& ErrEndOfInput();
const errors::Error& ErrConfirmInterrupt();

// A prompt was needed but there is no terminal to ask on: standard input is
// not one, or neither standard output nor standard error is (the question
// could not be seen).
class NotTerminalError : public errors::ErrorObject {
 public:
  NotTerminalError(std::string prompt, std::string hint, std::string stream = "standard input")
      : prompt_(std::move(prompt)), hint_(std::move(hint)), stream_(std::move(stream)) {}
  // cannot prompt for "<prompt>": <stream> is not a terminal; <hint>
  std::string Message() const override;
  const std::string& Prompt() const { return prompt_; }
  const std::string& Hint() const { return hint_; }
  const std::string& Stream() const { return stream_; }

 private:
  std::string prompt_;
  std::string hint_;
  std::string stream_;
};

// What a TerminalPrompter's NotTerminalError tells the user to do instead.
// Callers that know their own flags ("use --skip-wizard and --name to create
// without questions") put their hint in its place.
inline constexpr std::string_view kGenericNonInteractiveHint =
    "run the command with flags that supply the answers instead (see --help)";

// Prompts on a real terminal: reads keys from the streams' stdin and draws on
// their stdout (on stderr when only stderr is a terminal).
class TerminalPrompter : public Prompter {
 public:
  // Prompts on io, which must not be empty.
  explicit TerminalPrompter(std::shared_ptr<term::IOStreams> io) : io_(std::move(io)) {}
  // A prompter whose open prompt ends as if Ctrl-C was pressed once cancel
  // ends (the root context ending does that for every prompter), so work
  // that runs under a budget can take its question off the screen.
  TerminalPrompter(std::shared_ptr<term::IOStreams> io, context::Context cancel)
      : io_(std::move(io)), cancel_(std::move(cancel)) {}

  std::expected<int, errors::Error> Select(const SelectOptions& options) override;
  std::expected<std::string, errors::Error> Input(const InputOptions& options) override;
  std::expected<bool, errors::Error> Confirm(const ConfirmOptions& options) override;

 private:
  std::shared_ptr<term::IOStreams> io_;
  context::Context cancel_;  // the root context unless given
};

}  // namespace platform::prompt
