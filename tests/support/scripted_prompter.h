#pragma once
// A strict stand-in for the terminal prompter in tests. Tests list the
// prompts they expect, in order, each with its answer:
//
//   ScriptedPrompter prompter([](const std::string& p) { ADD_FAILURE() << p; });
//   prompter.ExpectSelect("Select cluster").ChooseItem("dev");
//   prompter.ExpectInput("Cluster Name").Type("").Type("dev");  // first is rejected
//   prompter.ExpectConfirm().Interrupt();
//
// A prompt that was not expected (wrong kind, wrong label, none left), an
// answer that does not fit (no such item, text rejected by validation) and
// answers left unused are problems: each is passed to the reporter, and
// Verify() returns them all as one error. Without a reporter, problems not
// collected by Verify() abort the test program when the prompter is
// destroyed, so a script can never go wrong unnoticed.
//
// Test code only: it lives beside the other stand-ins and is compiled into
// the test programs, never into the product. It keeps the prompt kit's
// namespace, as the stand-in for its Prompter.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/prompt/prompt.h"

namespace platform::prompt {

class ScriptedPrompter : public Prompter {
 public:
  using Reporter = std::function<void(const std::string& problem)>;

  enum class Kind { Select, Input, Confirm };

  class Answer {
   public:
    // Selection: the item at index / the item with this text / the nth
    // (from 0) item the menu's own searcher keeps for this search input.
    Answer& Choose(int index);
    Answer& ChooseItem(std::string item);
    Answer& SearchAndChoose(std::string search, int nth = 0);
    // Input: the text typed. Repeat to script retries: every text but the
    // last must be rejected by the prompt's validation, the last accepted.
    Answer& Type(std::string text);
    // Confirmation.
    Answer& Yes();
    Answer& No();
    // Bare Enter: the start item, the default text (validated), the default answer.
    Answer& AcceptDefault();
    // The prompt fails with err.
    Answer& Fails(errors::Error err);
    // The user presses Ctrl-C: "^C", or "interrupt" in a confirmation.
    Answer& Interrupt();

   private:
    friend class ScriptedPrompter;
    enum class Action { None, Index, Item, Search, Texts, Bool, Default, Fail, Interrupt };
    Kind kind_ = Kind::Select;
    std::string label_;
    Action action_ = Action::None;
    int index_ = 0;
    std::string text_;
    std::vector<std::string> texts_;
    bool yes_ = false;
    errors::Error error_;
  };

  explicit ScriptedPrompter(Reporter reporter = nullptr) : reporter_(std::move(reporter)) {}
  ~ScriptedPrompter() override;
  ScriptedPrompter(const ScriptedPrompter&) = delete;
  ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

  // An empty label (message) matches any; colours are ignored in the match.
  Answer& ExpectSelect(std::string label = "");
  Answer& ExpectInput(std::string label = "");
  Answer& ExpectConfirm(std::string message = "");

  std::expected<int, errors::Error> Select(const SelectOptions& options) override;
  std::expected<std::string, errors::Error> Input(const InputOptions& options) override;
  std::expected<bool, errors::Error> Confirm(const ConfirmOptions& options) override;

  // Every problem so far plus the answers never used, as one error (none when
  // all went to plan). Clears what it reports.
  errors::Error Verify();

  // The prompts asked so far, with their full options.
  std::vector<SelectOptions> SelectCalls() const;
  std::vector<InputOptions> InputCalls() const;
  std::vector<ConfirmOptions> ConfirmCalls() const;
  // Validation messages of the texts that were rejected, in order.
  std::vector<std::string> ValidationMessages() const;

 private:
  // Takes the next answer when it fits kind and label; records a problem and
  // returns false otherwise. Called with mu_ held.
  bool Next(Kind kind, const std::string& label, Answer& out);
  errors::Error Problem(std::string text);  // mu_ held

  Reporter reporter_;
  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<std::string> problems_;
  std::vector<SelectOptions> selects_;
  std::vector<InputOptions> inputs_;
  std::vector<ConfirmOptions> confirms_;
  std::vector<std::string> validation_messages_;
};

}  // namespace platform::prompt
