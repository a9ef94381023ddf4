#include "support/scripted_prompter.h"

#include <gtest/gtest.h>

#include "platform/errors/format.h"

namespace platform::prompt {
namespace {

// A default-constructed Error is false and means the text is accepted.
Validator NotEmpty() {
  return [](const std::string& s) { return s.empty() ? errors::New("name cannot be empty") : errors::Error(); };
}

TEST(ScriptedPrompter, AnswersInOrder) {
  // In a test that follows its script, any reported problem is a failure at once.
  ScriptedPrompter p([](const std::string& problem) { ADD_FAILURE() << problem; });
  p.ExpectSelect("Pick").ChooseItem("b");
  p.ExpectSelect().SearchAndChoose("DEV", 1);
  // Both texts belong to a single Input call: the empty one is refused by the validator and its
  // message recorded, then "dev" is accepted.
  p.ExpectInput("Name").Type("").Type("dev");
  p.ExpectInput("Port").AcceptDefault();
  p.ExpectConfirm("Sure?").Yes();
  p.ExpectConfirm().AcceptDefault();

  EXPECT_EQ(p.Select({.label = "Pick", .items = {"a", "b"}}), 1);
  auto contains = [](const std::string& in, const std::string& item) { return item.find(in) != std::string::npos; };
  // Lowercases the search text only, so "DEV" matches items written in lower case. The cast to
  // unsigned char is needed because std::tolower is undefined for negative values other than EOF.
  auto upper = [&](const std::string& in, const std::string& item) {
    std::string lower;
    for (char c : in) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return contains(lower, item);
  };
  // "DEV" leaves "dev-a" and "dev-b". Choice 1 among those matches is "dev-b", and the result is
  // its index in the full list, 2.
  EXPECT_EQ(p.Select({.label = "Svc", .items = {"dev-a", "x", "dev-b"}, .searcher = upper}), 2);
  EXPECT_EQ(p.Input({.label = "Name", .validate = NotEmpty()}), "dev");
  EXPECT_EQ(p.Input({.label = "Port", .default_value = "8080"}), "8080");
  EXPECT_EQ(p.Confirm({.message = "Sure?"}), true);
  EXPECT_EQ(p.Confirm({.message = "Other", .default_value = true}), true);

  EXPECT_EQ(p.ValidationMessages(), std::vector<std::string>{"name cannot be empty"});
  EXPECT_EQ(p.SelectCalls().size(), 2u);
  EXPECT_EQ(p.InputCalls()[1].default_value, "8080");
  // A false error means that every expectation was used and nothing deviated.
  EXPECT_FALSE(p.Verify());
}

TEST(ScriptedPrompter, InterruptsAndFailuresComeBackAsErrors) {
  ScriptedPrompter p([](const std::string& problem) { ADD_FAILURE() << problem; });
  p.ExpectSelect().Interrupt();
  p.ExpectInput().Interrupt();
  p.ExpectConfirm().Interrupt();
  p.ExpectInput().Fails(errors::New("boom"));
  EXPECT_TRUE(errors::Is(p.Select({.label = "a", .items = {"x"}}).error(), ErrInterrupt()));
  // The message depends on the kind of prompt: an interrupted Input reads "^C", an interrupted
  // Confirm "interrupt".
  EXPECT_EQ(p.Input({.label = "b"}).error().Message(), "^C");
  EXPECT_EQ(p.Confirm({.message = "c"}).error().Message(), "interrupt");
  EXPECT_EQ(p.Input({.label = "d"}).error().Message(), "boom");
}

TEST(ScriptedPrompter, ReportsEveryDeviationFromTheScript) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers, and each case gets
    // a prompter of its own. They discard the prompt results because only the reported problems
    // are compared.
    void (*run)(ScriptedPrompter&);
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"prompt not expected",
       [](ScriptedPrompter& p) { (void)p.Confirm({.message = "Sure?"}); },
       {"unexpected Confirm prompt \"Sure?\" (no more expected)"}},
      {"wrong kind",
       [](ScriptedPrompter& p) {
         p.ExpectInput("Name").Type("x");
         (void)p.Confirm({.message = "Sure?"});
       },
       // The answer stays queued, so it is reported as unused too.
       {"unexpected Confirm prompt \"Sure?\", expected Input prompt \"Name\"",
        "expected Input prompt \"Name\" was never asked"}},
      {"wrong label",
       [](ScriptedPrompter& p) {
         p.ExpectSelect("Cluster").Choose(0);
         (void)p.Select({.label = "Mode", .items = {"a"}});
       },
       {"unexpected Select prompt \"Mode\", expected Select prompt \"Cluster\"",
        "expected Select prompt \"Cluster\" was never asked"}},
      {"no such item",
       [](ScriptedPrompter& p) {
         // The prompt itself matches, so the expectation is used up and only the bad answer is
         // reported, with no "never asked" after it.
         p.ExpectSelect().ChooseItem("c");
         (void)p.Select({.label = "M", .items = {"a", "b"}});
       },
       {"menu \"M\" has no item \"c\" (items: [a b])"}},
      {"last text rejected",
       [](ScriptedPrompter& p) {
         p.ExpectInput().Type("");
         (void)p.Input({.label = "Name", .validate = NotEmpty()});
       },
       {"input \"Name\" rejected the last scripted text \"\": name cannot be empty"}},
      {"retry scripted after an accepted text",
       [](ScriptedPrompter& p) {
         // The first accepted text ends the prompt, so "again" could never be typed and is
         // reported instead of ignored.
         p.ExpectInput().Type("ok").Type("again");
         (void)p.Input({.label = "Name", .validate = NotEmpty()});
       },
       {"input \"Name\" accepted \"ok\", but further texts were scripted after it"}},
      {"unused answer", [](ScriptedPrompter& p) { p.ExpectConfirm("Sure?").Yes(); },
       {"expected Confirm prompt \"Sure?\" was never asked"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> reported;
    // The callback holds a reference to reported, which is declared first so that it outlives the
    // prompter.
    ScriptedPrompter p([&](const std::string& problem) { reported.push_back(problem); });
    c.run(p);
    // Verify also sends unused expectations to the callback, so it has to run before reported is
    // compared.
    errors::Error err = p.Verify();
    ASSERT_TRUE(err) << c.name;
    std::string joined;
    // Verify joins its problems with "; " in the order they occurred. Inside this loop p is a
    // problem text and hides the prompter.
    for (const auto& p : c.problems) joined += (joined.empty() ? "" : "; ") + p;
    EXPECT_EQ(err.Message(), joined) << c.name;
    EXPECT_EQ(reported, c.problems) << c.name;
  }
}

}  // namespace
}  // namespace platform::prompt
