/*
 * Plays the user's side of select, input and confirm prompts from a queue of answers written in
 * advance. Each Expect call appends an entry and hands it back for a setter to fill in. A prompt
 * call then records its options, takes the front entry through Next and turns it into a result or
 * an error. Departures from the script are kept as problems, passed to the reporter if there is
 * one, and returned as errors. Verify gathers those problems together with the answers left over.
 */
#include "support/scripted_prompter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace platform::prompt {

namespace {

const char* KindName(ScriptedPrompter::Kind kind) {
  switch (kind) {
    case ScriptedPrompter::Kind::Select: return "Select";
    case ScriptedPrompter::Kind::Input: return "Input";
    case ScriptedPrompter::Kind::Confirm: return "Confirm";
  }
  return "?";
}

}  // namespace

using Answer = ScriptedPrompter::Answer;

// The setters overwrite the action, so the last one called on an entry decides how the prompt is
// answered. The index is checked against the menu only when the prompt is asked.
Answer& Answer::Choose(int index) {
  action_ = Action::Index;
  index_ = index;
  return *this;
}
Answer& Answer::ChooseItem(std::string item) {
  action_ = Action::Item;
  text_ = std::move(item);
  return *this;
}
Answer& Answer::SearchAndChoose(std::string search, int nth) {
  action_ = Action::Search;
  text_ = std::move(search);
  index_ = nth;
  return *this;
}
// Texts add up over repeated calls: Type("").Type("dev") scripts a first try that validation has
// to reject, then a second that it has to accept.
Answer& Answer::Type(std::string text) {
  action_ = Action::Texts;
  texts_.push_back(std::move(text));
  return *this;
}
Answer& Answer::Yes() {
  action_ = Action::Bool;
  yes_ = true;
  return *this;
}
Answer& Answer::No() {
  action_ = Action::Bool;
  yes_ = false;
  return *this;
}
Answer& Answer::AcceptDefault() {
  action_ = Action::Default;
  return *this;
}
Answer& Answer::Fails(errors::Error err) {
  action_ = Action::Fail;
  error_ = std::move(err);
  return *this;
}
Answer& Answer::Interrupt() {
  action_ = Action::Interrupt;
  return *this;
}

// Without a reporter, a leftover problem aborts the process, because a destructor has no caller to
// return it to. Verify empties its lists, so an earlier explicit call takes over this duty and
// leaves nothing to abort on.
ScriptedPrompter::~ScriptedPrompter() {
  errors::Error err = Verify();
  if (err && !reporter_) {
    std::fprintf(stderr, "ScriptedPrompter: %s\n", err.Message().c_str());
    std::abort();
  }
}

// The returned reference is to the queued entry itself, so chained setters change the script in
// place. They run after this lock is released, so finish the entry before another thread can ask a
// prompt.
Answer& ScriptedPrompter::ExpectSelect(std::string label) {
  std::lock_guard lock(mu_);
  Answer& a = answers_.emplace_back();
  a.kind_ = Kind::Select;
  a.label_ = std::move(label);
  return a;
}

Answer& ScriptedPrompter::ExpectInput(std::string label) {
  std::lock_guard lock(mu_);
  Answer& a = answers_.emplace_back();
  a.kind_ = Kind::Input;
  a.label_ = std::move(label);
  return a;
}

Answer& ScriptedPrompter::ExpectConfirm(std::string message) {
  std::lock_guard lock(mu_);
  Answer& a = answers_.emplace_back();
  a.kind_ = Kind::Confirm;
  a.label_ = std::move(message);
  return a;
}

// Takes no lock: callers already hold mu_, and the reporter therefore runs with it held.
errors::Error ScriptedPrompter::Problem(std::string text) {
  problems_.push_back(text);
  if (reporter_) reporter_(text);
  return errors::New("scripted prompter: " + text);
}

// The caller must hold mu_. On false the detailed reason has already been recorded through
// Problem, so callers return only a general error.
bool ScriptedPrompter::Next(Kind kind, const std::string& label, Answer& out) {
  if (answers_.empty()) {
    Problem(errors::Sprintf("unexpected %s prompt %q (no more expected)", KindName(kind), label));
    return false;
  }
  // An empty scripted label accepts whatever label the prompt has, but the kind must still agree.
  // A mismatch leaves the entry at the front, so Verify will also report it as never asked if no
  // later prompt takes it.
  const Answer& next = answers_.front();
  // Labels are compared without colours, so scripts can name them plainly.
  if (next.kind_ != kind || (!next.label_.empty() && term::StripAnsi(next.label_) != term::StripAnsi(label))) {
    Problem(errors::Sprintf("unexpected %s prompt %q, expected %s prompt %q", KindName(kind), label,
                            KindName(next.kind_), next.label_));
    return false;
  }
  // Copied out before the pop, which destroys the entry that next refers to. An entry with no
  // action is used up as well, so it is reported once, here.
  out = next;
  answers_.pop_front();
  if (out.action_ == Answer::Action::None) {
    Problem(errors::Sprintf("no answer scripted for %s prompt %q", KindName(kind), label));
    return false;
  }
  return true;
}

std::expected<int, errors::Error> ScriptedPrompter::Select(const SelectOptions& options) {
  std::lock_guard lock(mu_);
  selects_.push_back(options);
  Answer a;
  if (!Next(Kind::Select, options.label, a)) return std::unexpected(errors::New("scripted prompter: unexpected prompt"));
  const int n = static_cast<int>(options.items.size());
  switch (a.action_) {
    case Answer::Action::Fail: return std::unexpected(a.error_);
    case Answer::Action::Interrupt: return std::unexpected(ErrInterrupt());
    case Answer::Action::Default:
      // Must come before the clamp, whose upper bound would be -1 for an empty menu. With 3 items,
      // a start index of 7 gives 2 and one of -1 gives 0.
      if (n == 0) return std::unexpected(Problem(errors::Sprintf("menu %q has no items", options.label)));
      return std::clamp(options.start_index, 0, n - 1);
    case Answer::Action::Index:
      if (a.index_ < 0 || a.index_ >= n) {
        return std::unexpected(
            Problem(errors::Sprintf("menu %q has %d items, no index %d", options.label, n, a.index_)));
      }
      return a.index_;
    case Answer::Action::Item: {
      auto it = std::find(options.items.begin(), options.items.end(), a.text_);
      if (it == options.items.end()) {
        return std::unexpected(Problem(
            errors::Sprintf("menu %q has no item %q (items: %v)", options.label, a.text_, options.items)));
      }
      return static_cast<int>(it - options.items.begin());
    }
    // The scripted number counts among the matches, while the result is an index into the full
    // menu. If items 0 and 2 of three match, number 1 returns 2.
    case Answer::Action::Search: {
      if (!options.searcher) {
        return std::unexpected(Problem(errors::Sprintf("menu %q has no search", options.label)));
      }
      std::vector<int> matches;
      for (int i = 0; i < n; ++i) {
        // An empty search keeps every item without calling the searcher, though the menu must
        // still have one.
        if (a.text_.empty() || options.searcher(a.text_, options.items[static_cast<size_t>(i)])) matches.push_back(i);
      }
      if (a.index_ < 0 || a.index_ >= static_cast<int>(matches.size())) {
        return std::unexpected(Problem(errors::Sprintf("search %q in menu %q keeps %d items, no match %d", a.text_,
                                                       options.label, matches.size(), a.index_)));
      }
      return matches[static_cast<size_t>(a.index_)];
    }
    default:
      return std::unexpected(Problem(errors::Sprintf("answer for menu %q is not a selection", options.label)));
  }
}

std::expected<std::string, errors::Error> ScriptedPrompter::Input(const InputOptions& options) {
  std::lock_guard lock(mu_);
  inputs_.push_back(options);
  Answer a;
  if (!Next(Kind::Input, options.label, a)) return std::unexpected(errors::New("scripted prompter: unexpected prompt"));
  switch (a.action_) {
    case Answer::Action::Fail: return std::unexpected(a.error_);
    case Answer::Action::Interrupt: return std::unexpected(ErrInterrupt());
    // The default goes through the loop below as a single text, so it is validated like typed
    // input.
    case Answer::Action::Default: a.texts_ = {options.default_value}; break;
    case Answer::Action::Texts: break;
    default:
      return std::unexpected(Problem(errors::Sprintf("answer for input %q is not a text", options.label)));
  }
  // Each text but the last must be rejected and the last must be accepted; both departures are
  // problems. Without a validator the first text is accepted, so only one may be scripted.
  for (size_t i = 0; i < a.texts_.size(); ++i) {
    const std::string& text = a.texts_[i];
    const bool last = i + 1 == a.texts_.size();
    errors::Error rejected = options.validate ? options.validate(text) : errors::Error();
    if (rejected) {
      validation_messages_.push_back(rejected.Message());
      if (last) {
        return std::unexpected(Problem(
            errors::Sprintf("input %q rejected the last scripted text %q: %s", options.label, text, rejected.Message())));
      }
      continue;
    }
    if (!last) {
      return std::unexpected(Problem(errors::Sprintf(
          "input %q accepted %q, but further texts were scripted after it", options.label, text)));
    }
    return text;
  }
  return std::unexpected(Problem(errors::Sprintf("no text scripted for input %q", options.label)));
}

std::expected<bool, errors::Error> ScriptedPrompter::Confirm(const ConfirmOptions& options) {
  std::lock_guard lock(mu_);
  confirms_.push_back(options);
  Answer a;
  if (!Next(Kind::Confirm, options.message, a)) {
    return std::unexpected(errors::New("scripted prompter: unexpected prompt"));
  }
  switch (a.action_) {
    case Answer::Action::Fail: return std::unexpected(a.error_);
    // Confirmations report an interrupt with their own error, not the one that Select and Input
    // return.
    case Answer::Action::Interrupt: return std::unexpected(ErrConfirmInterrupt());
    case Answer::Action::Default: return options.default_value;
    case Answer::Action::Bool: return a.yes_;
    default:
      return std::unexpected(
          Problem(errors::Sprintf("answer for confirmation %q is not yes or no", options.message)));
  }
}

errors::Error ScriptedPrompter::Verify() {
  std::lock_guard lock(mu_);
  // These problems reached the reporter when they happened, so only the unused answers are
  // reported below. The clear gives the moved-from list a known empty state.
  std::vector<std::string> all = std::move(problems_);
  problems_.clear();
  for (const Answer& a : answers_) {
    std::string text = errors::Sprintf("expected %s prompt %q was never asked", KindName(a.kind_), a.label_);
    if (reporter_) reporter_(text);
    all.push_back(std::move(text));
  }
  // Makes a second Verify, such as the destructor's, return no error unless something new went
  // wrong.
  answers_.clear();
  if (all.empty()) return {};
  std::string joined;
  for (const auto& p : all) joined += (joined.empty() ? "" : "; ") + p;
  return errors::New(joined);
}

// Options are recorded before the script is consulted, so prompts that failed to match are
// included too.
std::vector<SelectOptions> ScriptedPrompter::SelectCalls() const {
  std::lock_guard lock(mu_);
  return selects_;
}
std::vector<InputOptions> ScriptedPrompter::InputCalls() const {
  std::lock_guard lock(mu_);
  return inputs_;
}
std::vector<ConfirmOptions> ScriptedPrompter::ConfirmCalls() const {
  std::lock_guard lock(mu_);
  return confirms_;
}
// Holds every rejection in order, including that of a last text, which is also a problem.
std::vector<std::string> ScriptedPrompter::ValidationMessages() const {
  std::lock_guard lock(mu_);
  return validation_messages_;
}

}  // namespace platform::prompt
