/*
 * Holds the state of a menu, a text input and a yes/no question, and draws each as lines of text.
 * A key goes to Handle, which changes the state and returns an Outcome; Render then builds a fresh
 * View from that state, and FinalLine gives the line for the finished prompt. Each model keeps a
 * reference to its options, so the options must outlive it. The menu works on matches_, a list of
 * item indexes that Refilter rebuilds whenever the search text changes, while the other two edit
 * text held as code points.
 */
#include "platform/prompt/models.h"

#include <algorithm>
#include <cctype>

#include "platform/term/style.h"
#include "platform/term/width.h"

namespace platform::prompt {

namespace {

using term::Color;
using term::Paint;
using term::Style;

// The kit's own chrome is always painted; the terminal prompter strips the
// escapes when its streams have colour off.
std::string Painted(std::string_view text, Color color, bool bold = false) {
  return Paint(text, Style{.fg = color, .bold = bold}, true);
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t r : text) out += EncodeUtf8(r);
  return out;
}

// Borrows the key decoder and keeps just the Rune keys, so control characters, escape sequences
// and malformed bytes drop out: "a\tb" becomes "ab".
std::u32string FromUtf8(std::string_view text) {
  KeyDecoder decoder;
  std::u32string out;
  for (const Key& k : decoder.Feed(text)) {
    if (k.code == KeyCode::Rune) out += k.rune;
  }
  return out;
}

std::string QuestionMark() { return Painted("?", Color::Cyan, true); }
std::string CheckMark() { return Painted("✔", Color::Green, true); }

std::string DefaultLabel(const std::string& label) { return label + ":"; }
std::string DefaultActive(const std::string& item) { return Painted("▸ " + item, Color::Cyan); }
std::string DefaultInactive(const std::string& item) { return "  " + item; }
std::string DefaultSelected(const std::string& item) { return CheckMark() + " " + item; }

std::string Apply(const Template& tpl, std::string (*fallback)(const std::string&), const std::string& text) {
  // An unset template is an empty std::function, which tests false and must not be called.
  return tpl ? tpl(text) : fallback(text);
}

}  // namespace

// The models call this before looking at their own keys, so Ctrl-D ends a prompt even when text
// has been typed.
Outcome CommonOutcome(const Key& key) {
  if (key.code == KeyCode::CtrlC) return Outcome::Interrupted;
  if (key.code == KeyCode::CtrlD) return Outcome::EndOfInput;
  return Outcome::Continue;
}

// ---- selection menu ----

SelectModel::SelectModel(const SelectOptions& options)
    : options_(options), rows_(options.rows > 0 ? options.rows : kDefaultRows) {
  // Fills matches_ first, because Move clamps against its size. The search is still empty, so
  // every item matches and a position equals an item index.
  Refilter();
  int n = static_cast<int>(options_.items.size());
  // The inner max keeps the upper bound from falling below 0 on an empty list, which std::clamp
  // does not allow.
  Move(std::clamp(options_.start_index, 0, std::max(n - 1, 0)));
}

int SelectModel::Current() const { return matches_.empty() ? -1 : matches_[static_cast<size_t>(cursor_)]; }

// Moves the highlight, stopping at both ends, then shifts the window just enough to show it. With
// 7 rows and top_ 0, going from position 6 to 7 sets top_ to 7 - 7 + 1 = 1.
void SelectModel::Move(int delta) {
  int n = static_cast<int>(matches_.size());
  if (n == 0) return;
  cursor_ = std::clamp(cursor_ + delta, 0, n - 1);
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + rows_) top_ = cursor_ - rows_ + 1;
}

void SelectModel::Refilter() {
  matches_.clear();
  for (size_t i = 0; i < options_.items.size(); ++i) {
    // The searcher runs only when there is search text. Indexes are added in item order, so
    // matches_ stays ascending.
    if (search_.empty() || !options_.searcher || options_.searcher(search_, options_.items[i])) {
      matches_.push_back(static_cast<int>(i));
    }
  }
  // The old position may lie past the end of the new list, so the highlight goes back to the first
  // match.
  cursor_ = 0;
  top_ = 0;
}

Outcome SelectModel::Handle(const Key& key) {
  if (Outcome o = CommonOutcome(key); o != Outcome::Continue) return o;
  const int n = static_cast<int>(matches_.size());
  switch (key.code) {
    // Enter does nothing while the search matches no item, so Done implies a valid Current().
    case KeyCode::Enter: return Current() >= 0 ? Outcome::Done : Outcome::Continue;
    case KeyCode::Up: Move(-1); return Outcome::Continue;
    case KeyCode::Down:
    case KeyCode::Tab: Move(1); return Outcome::Continue;
    case KeyCode::PageUp:
    case KeyCode::Left: Move(-rows_); return Outcome::Continue;
    case KeyCode::PageDown:
    case KeyCode::Right: Move(rows_); return Outcome::Continue;
    // A step of the full list length reaches the end from any position, as Move clamps it.
    case KeyCode::Home: Move(-n); return Outcome::Continue;
    case KeyCode::End: Move(n); return Outcome::Continue;
    default: break;
  }
  // The keys above work in both modes. From here on, 'j', 'k' and '/' are commands outside a
  // search and plain text inside one.
  if (!searching_) {
    if (key.code != KeyCode::Rune) return Outcome::Continue;
    if (key.rune == 'k') Move(-1);
    if (key.rune == 'j') Move(1);
    if (key.rune == '/' && options_.searcher) searching_ = true;
    return Outcome::Continue;
  }
  switch (key.code) {
    case KeyCode::Rune:
      search_ += EncodeUtf8(key.rune);
      Refilter();
      break;
    case KeyCode::Backspace: {
      // Goes through code points so that a character of several bytes is removed whole.
      std::u32string s = FromUtf8(search_);
      if (!s.empty()) s.pop_back();
      search_ = ToUtf8(s);
      Refilter();
      break;
    }
    case KeyCode::CtrlU:
    case KeyCode::CtrlW:
      search_.clear();
      Refilter();
      break;
    case KeyCode::Escape: {
      // Back to the full list, still on the entry that was highlighted.
      int current = Current();
      searching_ = false;
      search_.clear();
      Refilter();
      // With the search cleared, positions equal item indexes again and Refilter has put cursor_
      // at 0, so moving by the saved index lands on that item. If nothing matched, the first item
      // is highlighted.
      if (current >= 0) Move(current);
      break;
    }
    default: break;
  }
  return Outcome::Continue;
}

std::string SelectModel::LabelLine() const {
  return Apply(options_.templates.label, DefaultLabel, options_.label);
}

View SelectModel::Render() const {
  View view;
  view.lines.push_back(LabelLine());
  if (searching_) {
    std::string line = "Search: " + search_;
    view.cursor_line = 1;
    view.cursor_column = term::DisplayWidth(line);
    view.lines.push_back(std::move(line));
  }
  const int n = static_cast<int>(matches_.size());
  for (int pos = top_; pos < n && pos < top_ + rows_; ++pos) {
    const std::string& item = options_.items[static_cast<size_t>(matches_[static_cast<size_t>(pos)])];
    view.lines.push_back(pos == cursor_ ? Apply(options_.templates.active, DefaultActive, item)
                                        : Apply(options_.templates.inactive, DefaultInactive, item));
  }
  if (n == 0) view.lines.push_back(Painted("  no matches", Color::Gray));

  std::string help = searching_ ? "type to filter • ↑/↓ move • enter choose • esc stop searching"
                                : "↑/↓ or j/k move • enter choose";
  if (!searching_ && options_.searcher) help += " • / search";
  // The counter appears only when the list does not fit: position 4 of 12 matches reads "5/12".
  if (n > rows_) help += " • " + std::to_string(cursor_ + 1) + "/" + std::to_string(n);
  view.lines.push_back(Painted(help, Color::Gray));
  return view;
}

std::string SelectModel::FinalLine() const {
  int current = Current();
  // Falls back to the label when no item is highlighted, since -1 must not be used as an index.
  const std::string& item = current >= 0 ? options_.items[static_cast<size_t>(current)] : options_.label;
  return Apply(options_.templates.selected, DefaultSelected, item);
}

// ---- text input ----

InputModel::InputModel(const InputOptions& options)
    : options_(options), text_(FromUtf8(options.default_value)), cursor_(text_.size()) {}

// text_ has one element per code point, so cursor_ and the edits below count code points; UTF-8 is
// produced only on the way out.
std::string InputModel::Value() const { return ToUtf8(text_); }

// Covers the half-open range from..to. The mask is repeated once per code point, so its own length
// does not matter.
std::string InputModel::Shown(size_t from, size_t to) const {
  if (options_.mask.empty()) return ToUtf8(std::u32string_view(text_).substr(from, to - from));
  std::string out;
  for (size_t i = from; i < to; ++i) out += options_.mask;
  return out;
}

Outcome InputModel::Handle(const Key& key) {
  if (Outcome o = CommonOutcome(key); o != Outcome::Continue) return o;
  // Set by the editing keys and left false by cursor moves, which therefore do not run the
  // validator again.
  bool edited = false;
  switch (key.code) {
    case KeyCode::Enter: {
      if (options_.validate) {
        // A non-empty error rejects the text: the prompt stays open with text and cursor
        // unchanged.
        if (errors::Error err = options_.validate(Value())) {
          error_ = err.Message();
          return Outcome::Continue;
        }
      }
      error_.clear();
      return Outcome::Done;
    }
    case KeyCode::Rune:
      // Inserts before the cursor, then steps past the new character; cursor_ stays within
      // 0..text_.size().
      text_.insert(cursor_++, 1, key.rune);
      edited = true;
      break;
    case KeyCode::Backspace:
      if (cursor_ > 0) {
        text_.erase(--cursor_, 1);
        edited = true;
      }
      break;
    case KeyCode::Delete:
      if (cursor_ < text_.size()) {
        text_.erase(cursor_, 1);
        edited = true;
      }
      break;
    // cursor_ is unsigned, so subtracting at 0 would wrap to a huge value.
    case KeyCode::Left: cursor_ = cursor_ > 0 ? cursor_ - 1 : 0; break;
    case KeyCode::Right: cursor_ = std::min(cursor_ + 1, text_.size()); break;
    case KeyCode::Home: cursor_ = 0; break;
    case KeyCode::End: cursor_ = text_.size(); break;
    case KeyCode::CtrlU:
      text_.erase(0, cursor_);
      cursor_ = 0;
      edited = true;
      break;
    case KeyCode::CtrlK:
      text_.erase(cursor_);
      edited = true;
      break;
    case KeyCode::CtrlW: {
      // Skips spaces left of the cursor, then the word before them. In "foo bar  " with the cursor
      // at 9, start goes to 7 and then 4, leaving "foo ".
      size_t start = cursor_;
      while (start > 0 && text_[start - 1] == U' ') --start;
      while (start > 0 && text_[start - 1] != U' ') --start;
      text_.erase(start, cursor_ - start);
      cursor_ = start;
      edited = true;
      break;
    }
    default: break;
  }
  // Once a message is showing, it follows the edits so it disappears as soon
  // as the input is fixed.
  if (edited && !error_.empty() && options_.validate) {
    errors::Error err = options_.validate(Value());
    error_ = err ? err.Message() : "";
  }
  return Outcome::Continue;
}

std::string InputModel::LabelLine() const { return QuestionMark() + " " + options_.label + ": " + Shown(0, text_.size()); }

View InputModel::Render() const {
  View view;
  std::string prefix = QuestionMark() + " " + options_.label + ": ";
  view.lines.push_back(prefix + Shown(0, text_.size()));
  view.cursor_line = 0;
  // Measures the text as drawn, so with a mask the column follows the mask and not the hidden
  // characters.
  view.cursor_column = term::DisplayWidth(prefix) + term::DisplayWidth(Shown(0, cursor_));
  if (!error_.empty()) view.lines.push_back(Painted("✗ " + error_, Color::Red));
  return view;
}

std::string InputModel::FinalLine() const { return CheckMark() + " " + options_.label + ": " + Shown(0, text_.size()); }

// ---- yes/no confirmation ----

ConfirmModel::ConfirmModel(const ConfirmOptions& options) : options_(options), answer_(options.default_value) {}

std::string ConfirmModel::Question() const {
  // The capital letter in the hint shows which answer a bare Enter gives.
  return QuestionMark() + " " + options_.message + " " + Painted(options_.default_value ? "[Y/n]" : "[y/N]", Color::Gray) +
         " ";
}

Outcome ConfirmModel::Handle(const Key& key) {
  if (Outcome o = CommonOutcome(key); o != Outcome::Continue) return o;
  switch (key.code) {
    case KeyCode::Enter: {
      std::string typed;
      for (char32_t r : text_) {
        // Drops spaces and lowers ASCII letters, so " Yes " reads as "yes". Other characters
        // become '?', which matches no accepted answer and keeps std::tolower within its valid
        // range.
        if (r != U' ') typed += static_cast<char>(r < 0x80 ? std::tolower(static_cast<int>(r)) : '?');
      }
      if (typed.empty()) {
        answer_ = options_.default_value;
      } else if (typed == "y" || typed == "yes") {
        answer_ = true;
      } else if (typed == "n" || typed == "no") {
        answer_ = false;
      } else {
        // The typed text is kept for correction, and the message stays until an answer is
        // accepted.
        error_ = "please answer y or n";
        return Outcome::Continue;
      }
      error_.clear();
      return Outcome::Done;
    }
    case KeyCode::Rune: text_ += key.rune; break;
    case KeyCode::Backspace:
      // pop_back on an empty string is undefined, hence the test.
      if (!text_.empty()) text_.pop_back();
      break;
    case KeyCode::CtrlU:
    case KeyCode::CtrlW: text_.clear(); break;
    default: break;
  }
  return Outcome::Continue;
}

std::string ConfirmModel::LabelLine() const { return Question() + ToUtf8(text_); }

View ConfirmModel::Render() const {
  View view;
  view.lines.push_back(LabelLine());
  view.cursor_line = 0;
  // There is no cursor movement here, so the cursor sits after the last typed character.
  view.cursor_column = term::DisplayWidth(view.lines[0]);
  if (!error_.empty()) view.lines.push_back(Painted("✗ " + error_, Color::Red));
  return view;
}

std::string ConfirmModel::FinalLine() const {
  // Shows the resolved answer and not the typed text, so "y" and a default of yes both end as
  // "Yes".
  return CheckMark() + " " + options_.message + " " + Painted(answer_ ? "Yes" : "No", Color::Cyan);
}

}  // namespace platform::prompt
