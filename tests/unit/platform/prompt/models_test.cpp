/*
 * Drives the select, input and confirm prompts without a terminal: byte strings are decoded into
 * keys, passed one at a time to Handle, and the resulting value, rendered view or final line is
 * checked. A prompt stays open as long as Handle returns Continue. Models keep their state between
 * Type calls, so later steps in a test build on earlier ones.
 */
#include "platform/prompt/models.h"

#include <gtest/gtest.h>

#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace platform::prompt {
namespace {

// Flushing at the end turns a trailing lone "\x1b" into Escape. Each call has its own decoder, so
// an escape sequence must be complete within one string.
std::vector<Key> Keys(std::string_view bytes) {
  KeyDecoder d;
  auto keys = d.Feed(bytes);
  auto rest = d.Flush();
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// Feeds keys until one ends the prompt; returns that outcome (Continue when none did).
template <class Model>
Outcome Type(Model& model, std::string_view bytes) {
  // Keys after the one that ends the prompt are dropped, so a test string should have its Enter
  // last.
  for (const Key& k : Keys(bytes)) {
    if (Outcome o = model.Handle(k); o != Outcome::Continue) return o;
  }
  return Outcome::Continue;
}

// Drops the ANSI styling so that expectations hold only the visible text.
std::vector<std::string> Plain(const View& view) {
  std::vector<std::string> out;
  for (const auto& l : view.lines) out.push_back(term::StripAnsi(l));
  return out;
}

// A searcher gets the typed text first and the item second; swapping them would look for the item
// inside the filter. The cast to unsigned char is needed because std::tolower is undefined for
// negative char values.
bool Contains(const std::string& input, const std::string& item) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(item).find(lower(input)) != std::string::npos;
}

TEST(SelectModel, MovesWithArrowsAndVimKeysWithinBounds) {
  SelectOptions options{.label = "Pick", .items = {"a", "b", "c", "d"}};
  struct Case {
    const char* name;
    int start;
    std::string keys;
    int want;
  };
  // Moves past either end stop there instead of wrapping: from 2, six j's stay at 3. "jjjk" from 0
  // goes to 3 and back to 2.
  const Case cases[] = {
      {"enter takes the start item", 0, "\r", 0},
      {"down twice", 0, "\x1b[B\x1b[B\r", 2},
      {"j and k", 0, "jjjk\r", 2},
      {"stops at the top", 1, "kkkk\r", 0},
      {"stops at the bottom", 2, "jjjjjj\r", 3},
      {"end and home", 1, "\x1b[F\r", 3},
      {"start index honoured", 3, "k\r", 2},
      {"out-of-range start is clamped", 9, "\r", 3},
      {"slash does nothing without a searcher", 0, "/j\r", 1},
  };
  for (const auto& c : cases) {
    options.start_index = c.start;
    SelectModel m(options);
    EXPECT_EQ(Type(m, c.keys), Outcome::Done) << c.name;
    EXPECT_EQ(m.Current(), c.want) << c.name;
  }
}

TEST(SelectModel, SearchFiltersAndReturnsTheOriginalIndex) {
  SelectOptions options{.label = "Service",
                        .items = {"api", "tarnwick-dev", "billing", "tarnwick-prod"},
                        .searcher = Contains};
  SelectModel m(options);
  EXPECT_EQ(Type(m, "/DEV"), Outcome::Continue);
  EXPECT_TRUE(m.Searching());
  EXPECT_EQ(m.Matches(), std::vector<int>{1});
  EXPECT_EQ(Plain(m.Render()), (std::vector<std::string>{
                                   "Service:", "Search: DEV", "▸ tarnwick-dev",
                                   "type to filter • ↑/↓ move • enter choose • esc stop searching"}));
  // j and k are letters while searching; backspace widens the filter again.
  EXPECT_EQ(Type(m, "\x7f\x7f\x7f" "tarnwick\x1b[B"), Outcome::Continue);
  // The three backspaces empty the filter, "tarnwick" then matches items 1 and 3, and Down picks
  // the second match. Current therefore gives 3, the index in items, not 1, the place among the
  // matches.
  EXPECT_EQ(m.Matches(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Type(m, "\r"), Outcome::Done);
  EXPECT_EQ(m.Current(), 3);
  EXPECT_EQ(term::StripAnsi(m.FinalLine()), "✔ tarnwick-prod");
}

TEST(SelectModel, NoMatchKeepsTheMenuOpenAndEscapeRestoresTheList) {
  SelectOptions options{.label = "Service", .items = {"api", "web", "worker"}, .searcher = Contains};
  SelectModel m(options);
  EXPECT_EQ(Type(m, "/zzz\r"), Outcome::Continue);  // Enter on no match does nothing
  // With nothing matched there is no current item, so callers must expect -1 before using the
  // result as an index.
  EXPECT_EQ(m.Current(), -1);
  EXPECT_EQ(Plain(m.Render())[2], "  no matches");
  EXPECT_EQ(Type(m, "\x15w\x1b[B"), Outcome::Continue);  // Ctrl-U clears, "w" keeps web and worker
  EXPECT_EQ(m.Current(), 2);
  EXPECT_EQ(Type(m, "\x1b"), Outcome::Continue);  // leave search on the same item
  EXPECT_FALSE(m.Searching());
  EXPECT_EQ(m.Current(), 2);
  EXPECT_EQ(m.Matches().size(), 3u);
}

TEST(SelectModel, ShowsAWindowOfRowsThatFollowsTheCursor) {
  SelectOptions options{.label = "N", .items = {"0", "1", "2", "3", "4"}, .rows = 2};
  SelectModel m(options);
  // Three moves put the cursor on index 3. With two rows the window shows items 2 and 3, and the
  // footer counts from one, hence 4/5.
  Type(m, "jjj");
  EXPECT_EQ(Plain(m.Render()), (std::vector<std::string>{"N:", "  2", "▸ 3", "↑/↓ or j/k move • enter choose • 4/5"}));
}

TEST(SelectModel, UsesTheGivenTemplates) {
  SelectOptions options{.label = "Pick", .items = {"a", "b"}};
  options.templates.label = [](const std::string& s) { return "<" + s + ">"; };
  options.templates.active = [](const std::string& s) { return "*" + s; };
  options.templates.inactive = [](const std::string& s) { return "-" + s; };
  options.templates.selected = [](const std::string& s) { return "=" + s; };
  SelectModel m(options);
  auto lines = m.Render().lines;
  // Only the label and the two item rows come from the templates, so the help line after them is
  // left out. The text is compared unstripped, as the templates replace the default styling too.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), (std::vector<std::string>{"<Pick>", "*a", "-b"}));
  Type(m, "j\r");
  EXPECT_EQ(m.FinalLine(), "=b");
}

TEST(CommonKeys, CtrlCInterruptsAndCtrlDEndsEveryPrompt) {
  SelectOptions select{.label = "L", .items = {"a"}};
  InputOptions input{.label = "L"};
  ConfirmOptions confirm{.message = "M"};
  // Models are rebuilt for each key because the previous pass has already ended them.
  for (auto [bytes, want] : {std::pair{"\x03", Outcome::Interrupted}, std::pair{"\x04", Outcome::EndOfInput}}) {
    SelectModel s(select);
    InputModel i(input);
    ConfirmModel c(confirm);
    EXPECT_EQ(Type(s, bytes), want);
    EXPECT_EQ(Type(i, bytes), want);
    EXPECT_EQ(Type(c, bytes), want);
  }
}

TEST(InputModel, EditsThePrefilledDefault) {
  struct Case {
    const char* name;
    std::string default_value;
    std::string keys;
    std::string want;
  };
  // Editing starts with the cursor at the end of the default. In "left then delete" two moves left
  // put it between a and b, so Delete removes b and leaves "ac". One backspace removes both bytes
  // of é. The split literal there stops the compiler from reading the e as another hex digit of
  // \x7f.
  const Case cases[] = {
      {"enter keeps the default", "tarnwick-dev", "\r", "tarnwick-dev"},
      {"backspace and type", "tarnwick-dev", "\x7f\x7f\x7fprod\r", "tarnwick-prod"},
      {"insert at home", "dev", "\x1b[Hmy-\r", "my-dev"},
      {"left then delete", "abc", "\x1b[D\x1b[D\x1b[3~\r", "ac"},
      {"ctrl-u clears before cursor", "abc", "\x15xyz\r", "xyz"},
      {"ctrl-w deletes a word", "one two", "\x17three\r", "one three"},
      {"ctrl-k deletes to the end", "abcdef", "\x1b[H\x1b[C\x1b[C\x0b\r", "ab"},
      {"multibyte characters", "né", "\x7f" "e\r", "ne"},
  };
  for (const auto& c : cases) {
    InputOptions options{.label = "Name", .default_value = c.default_value};
    InputModel m(options);
    EXPECT_EQ(Type(m, c.keys), Outcome::Done) << c.name;
    EXPECT_EQ(m.Value(), c.want) << c.name;
  }
}

TEST(InputModel, ValidationMessageKeepsTheInputUntilItPasses) {
  // An empty Error means the value is accepted.
  InputOptions options{.label = "Nodes", .default_value = "3", .validate = [](const std::string& s) {
                         return s == "11" ? errors::New("node count must be between 1 and 10") : errors::Error();
                       }};
  InputModel m(options);
  EXPECT_EQ(Type(m, "\x7f" "11\r"), Outcome::Continue);
  EXPECT_EQ(m.Value(), "11");
  View v = m.Render();
  EXPECT_EQ(Plain(v), (std::vector<std::string>{"? Nodes: 11", "✗ node count must be between 1 and 10"}));
  // The cursor stays on the input line although the message is drawn below it. Its column is 11,
  // just past "? Nodes: 11".
  EXPECT_EQ(v.cursor_line, 0);
  EXPECT_EQ(v.cursor_column, std::string("? Nodes: 11").size());
  // The message follows edits and disappears once the input is valid.
  EXPECT_EQ(Type(m, "\x7f"), Outcome::Continue);
  EXPECT_EQ(m.ErrorMessage(), "");
  EXPECT_EQ(Type(m, "\r"), Outcome::Done);
  EXPECT_EQ(m.Value(), "1");
}

TEST(InputModel, MaskHidesEveryCharacter) {
  InputOptions options{.label = "Token", .mask = "*"};
  InputModel m(options);
  Type(m, "s3cr3t🚀\x1b[D");
  View v = m.Render();
  // The mask counts characters, not bytes: the four-byte rocket gets one star, making seven. After
  // one move left the cursor sits behind six of them, at column 9 + 6 = 15.
  EXPECT_EQ(Plain(v)[0], "? Token: *******");
  EXPECT_EQ(v.cursor_column, std::string("? Token: ******").size());
  EXPECT_EQ(Type(m, "\r"), Outcome::Done);
  EXPECT_EQ(m.Value(), "s3cr3t🚀");
  // The line left behind after the prompt must stay masked as well, while Value returns the real
  // text.
  EXPECT_EQ(term::StripAnsi(m.FinalLine()), "✔ Token: *******");
}

TEST(ConfirmModel, AnswersWithDefaultsAndWords) {
  struct Case {
    bool default_value;
    std::string keys;
    bool want;
  };
  // Enter alone takes the default, and words count in any case shown here. In "yx\x7f\r" the
  // backspace removes the x, so the answer read is "y".
  const Case cases[] = {
      {true, "\r", true},    {false, "\r", false}, {false, "y\r", true}, {false, "YES\r", true},
      {true, "n\r", false},  {true, "No\r", false}, {false, "yx\x7f\r", true},
  };
  for (const auto& c : cases) {
    ConfirmOptions options{.message = "Go?", .default_value = c.default_value};
    ConfirmModel m(options);
    EXPECT_EQ(Type(m, c.keys), Outcome::Done) << c.keys;
    EXPECT_EQ(m.Answer(), c.want) << c.keys;
  }
  ConfirmOptions options{.message = "Go?", .default_value = false};
  ConfirmModel m(options);
  // An unknown answer keeps both the prompt and the typed text, so Ctrl-U has to clear "maybe"
  // before y can be accepted. The capital in [y/N] shows that the default is no.
  EXPECT_EQ(Type(m, "maybe\r"), Outcome::Continue);
  EXPECT_EQ(Plain(m.Render()), (std::vector<std::string>{"? Go? [y/N] maybe", "✗ please answer y or n"}));
  EXPECT_EQ(Type(m, "\x15y\r"), Outcome::Done);
  EXPECT_EQ(term::StripAnsi(m.FinalLine()), "✔ Go? Yes");
}

}  // namespace
}  // namespace platform::prompt
