/*
 * Tests the menu, confirmation and input helpers against a scripted prompter instead of a
 * terminal. Each test first queues the answers, then calls the helper, then looks at the result
 * and at the options the prompter recorded. Helpers return either a value or the prompt's error,
 * so an interrupt stays distinct from a "no". The validators are tested both inside an input
 * prompt and on their own.
 */
#include "internal/shared/ui/prompts.h"

#include <gtest/gtest.h>

#include "support/scripted_prompter.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui {
namespace {

namespace prompt = platform::prompt;
using platform::term::StripAnsi;

// Turns a problem reported by the prompter into a test failure without stopping the test.
prompt::ScriptedPrompter::Reporter FailTest() {
  return [](const std::string& problem) { ADD_FAILURE() << problem; };
}

TEST(SelectFromList, ShowsTheMenuWithItsTemplatesAndReturnsIndexAndItem) {
  prompt::ScriptedPrompter p(FailTest());
  p.ExpectSelect("Select cluster").ChooseItem("beta");
  auto chosen = SelectFromList(p, "Select cluster", {"alpha", "beta"});
  ASSERT_TRUE(chosen.has_value()) << chosen.error().Message();
  // The index counts from 0, so "beta" is 1.
  EXPECT_EQ(chosen->index, 1);
  EXPECT_EQ(chosen->item, "beta");

  const auto options = p.SelectCalls().at(0);
  EXPECT_EQ(options.items, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(options.start_index, 0);
  // The plain menu offers no search, unlike SelectFromListWithSearch.
  EXPECT_FALSE(options.searcher);
  // The template adds the question mark, so callers pass the label without one.
  EXPECT_EQ(options.templates.label("Select cluster"), "Select cluster?");
  EXPECT_EQ(options.templates.active("dev"), "→ \x1b[36mdev\x1b[0m");
  EXPECT_EQ(options.templates.inactive("dev"), "  \x1b[97mdev\x1b[0m");
  EXPECT_EQ(options.templates.selected("dev"), "✓ \x1b[32mdev\x1b[0m");
}

TEST(SelectFromList, ReturnsPromptErrorsUnchanged) {
  prompt::ScriptedPrompter p(FailTest());
  p.ExpectSelect().Interrupt();
  auto chosen = SelectFromList(p, "Select cluster", {"alpha"});
  ASSERT_FALSE(chosen.has_value());
  // Identified by the error's kind and not by its text, so a caller can tell an interrupt from
  // other failures.
  EXPECT_TRUE(platform::errors::Is(chosen.error(), prompt::ErrInterrupt()));
}

TEST(SelectFromListWithSearch, SearchIgnoresCase) {
  struct Case {
    std::string input, item;
    bool want;
  };
  const Case cases[] = {
      {"DEV", "tarnwick-dev", true}, {"dev", "TARNWICK-DEV", true}, {"", "anything", true},
      {"wick-d", "tarnwick-dev", true}, {"prod", "tarnwick-dev", false},
  };
  // The typed text is looked for inside the item, not the other way round, and empty text matches,
  // so the full list shows before typing starts.
  for (const auto& c : cases) EXPECT_EQ(ContainsIgnoringCase(c.input, c.item), c.want) << c.input << " in " << c.item;

  prompt::ScriptedPrompter p(FailTest());
  p.ExpectSelect("Which service would you like to use").SearchAndChoose("DEV");
  auto chosen = SelectFromListWithSearch(p, "Which service would you like to use", {"api", "tarnwick-dev", "web"});
  ASSERT_TRUE(chosen.has_value()) << chosen.error().Message();
  // The position is the one in the full list. "DEV" matches a single item, which would be 0 if the
  // filtered list were counted.
  EXPECT_EQ(chosen->index, 1);
  EXPECT_EQ(chosen->item, "tarnwick-dev");
  EXPECT_EQ(p.SelectCalls().at(0).templates.label("x"), "x?");
}

TEST(ConfirmActionInteractive, PassesMessageAndDefault) {
  prompt::ScriptedPrompter p(FailTest());
  // Answers are used up in the order they are queued: the first call takes the default, the second
  // answers no.
  p.ExpectConfirm("Install now?").AcceptDefault();
  p.ExpectConfirm("Install now?").No();
  auto accepted = ConfirmActionInteractive(p, "Install now?", true);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().Message();
  EXPECT_TRUE(*accepted);
  EXPECT_TRUE(p.ConfirmCalls().at(0).default_value);
  auto yes = ConfirmActionInteractive(p, "Install now?", true);
  ASSERT_TRUE(yes.has_value()) << yes.error().Message();
  // An explicit no wins over the default of yes.
  EXPECT_FALSE(*yes);
}

TEST(ConfirmDeletion, AsksWithTheNameInCyanAndDefaultNo) {
  prompt::ScriptedPrompter p(FailTest());
  // Written without colour codes, although the message recorded below has them around the name.
  p.ExpectConfirm("Are you sure you want to delete cluster 'dev'?").AcceptDefault();
  p.ExpectConfirm().Interrupt();
  auto yes = ConfirmDeletion(p, "cluster", "dev");
  ASSERT_TRUE(yes.has_value()) << yes.error().Message();
  EXPECT_FALSE(*yes);
  const auto options = p.ConfirmCalls().at(0);
  EXPECT_EQ(options.message, "Are you sure you want to delete cluster '\x1b[36mdev\x1b[0m'?");
  // Deletion must be confirmed on purpose: just pressing Enter leaves the resource alone.
  EXPECT_FALSE(options.default_value);

  auto yes2 = ConfirmDeletion(p, "cluster", "dev");
  // An interrupt comes back as an error, so the caller must check for one before reading the
  // answer.
  ASSERT_FALSE(yes2.has_value());
  EXPECT_EQ(yes2.error().Message(), "interrupt");
}

TEST(GetInput, OffersTheDefaultAndKeepsAskingUntilValid) {
  prompt::ScriptedPrompter p(FailTest());
  // "ten" is not a number and "11" is above the limit, so each is refused with a message of its
  // own. "4" passes and ends the prompt.
  p.ExpectInput("Number of Worker Nodes").Type("ten").Type("11").Type("4");
  auto text = GetInput(p, "Number of Worker Nodes", "3", ValidateIntRange("node count", 1, 10));
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(*text, "4");
  EXPECT_EQ(p.InputCalls().at(0).default_value, "3");
  EXPECT_EQ(p.InputCalls().at(0).mask, "");
  EXPECT_EQ(p.ValidationMessages(), (std::vector<std::string>{"please enter a valid number for node count",
                                                              "node count must be between 1 and 10"}));
}

TEST(Validators, NonEmptyAndIntRange) {
  struct Case {
    Validator validate;
    std::string input;
    std::string want;  // empty: accepted
  };
  // Text that does not parse and a number outside the limits give different messages.
  const std::string number = "please enter a valid number for node count";
  const std::string range = "node count must be between 1 and 10";
  const Validator non_empty = ValidateNonEmpty("cluster name");
  const Validator int_range = ValidateIntRange("node count", 1, 10);
  // Both limits are allowed. One leading sign is accepted, so "-3" parses and fails on the range,
  // while "+-3" does not parse. A leading space is refused, and a number too large to hold counts
  // as no number instead of wrapping round into the range.
  const Case cases[] = {
      {non_empty, "dev", ""},
      {non_empty, "", "cluster name cannot be empty"},
      {non_empty, "  \t ", "cluster name cannot be empty"},
      {int_range, "1", ""},
      {int_range, "10", ""},
      {int_range, "+7", ""},
      {int_range, "0", range},
      {int_range, "11", range},
      {int_range, "-3", range},
      {int_range, "ten", number},
      {int_range, "", number},
      {int_range, "1.5", number},
      {int_range, " 3", number},
      {int_range, "+-3", number},
      {int_range, "99999999999999999999", number},
  };
  for (const auto& c : cases) {
    platform::errors::Error err = c.validate(c.input);
    // An Error without a failure has an empty message, so one comparison covers accepted and
    // refused input.
    EXPECT_EQ(err.Message(), c.want) << "[" << c.input << "]";
  }
}

}  // namespace
}  // namespace tarnwick::shared::ui
