#pragma once
// The state and drawing of each prompt, apart from any terminal: a model
// takes key presses and says what the prompt looks like now. The terminal
// prompter feeds it real keys and draws its View; tests feed it keys directly.

#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/prompt/keys.h"
#include "platform/prompt/prompt.h"

namespace platform::prompt {

enum class Outcome { Continue, Done, Interrupted, EndOfInput };

// What a prompt shows: its lines (may carry ANSI colours) and where the
// cursor sits. cursor_line < 0 hides the cursor.
struct View {
  std::vector<std::string> lines;
  int cursor_line = -1;
  size_t cursor_column = 0;  // in display columns
};

// Keys common to every prompt: Ctrl-C interrupts, Ctrl-D ends the input.
Outcome CommonOutcome(const Key& key);

class SelectModel {
 public:
  static constexpr int kDefaultRows = 7;

  // options.items must not be empty.
  explicit SelectModel(const SelectOptions& options);

  Outcome Handle(const Key& key);
  View Render() const;
  // The selected template applied to the chosen item.
  std::string FinalLine() const;
  // The label line alone (left on screen after an interrupt).
  std::string LabelLine() const;
  // Index into the original items of the highlighted entry; -1 when a search
  // matches nothing.
  int Current() const;
  bool Searching() const { return searching_; }
  const std::string& SearchText() const { return search_; }
  // Original indexes of the entries the search leaves visible, in order.
  const std::vector<int>& Matches() const { return matches_; }

 private:
  void Move(int delta);
  void Refilter();

  const SelectOptions& options_;
  int rows_;
  std::vector<int> matches_;
  int cursor_ = 0;  // position in matches_
  int top_ = 0;     // first position shown
  bool searching_ = false;
  std::string search_;
};

class InputModel {
 public:
  explicit InputModel(const InputOptions& options);

  Outcome Handle(const Key& key);
  View Render() const;
  std::string FinalLine() const;
  std::string LabelLine() const;
  std::string Value() const;
  // The last validation message shown; empty when none.
  const std::string& ErrorMessage() const { return error_; }

 private:
  std::string Shown(size_t from, size_t to) const;

  const InputOptions& options_;
  std::u32string text_;
  size_t cursor_;
  std::string error_;
};

class ConfirmModel {
 public:
  explicit ConfirmModel(const ConfirmOptions& options);

  Outcome Handle(const Key& key);
  View Render() const;
  std::string FinalLine() const;
  std::string LabelLine() const;
  bool Answer() const { return answer_; }
  const std::string& ErrorMessage() const { return error_; }

 private:
  std::string Question() const;

  const ConfirmOptions& options_;
  std::u32string text_;
  bool answer_ = false;
  std::string error_;
};

}  // namespace platform::prompt
