/*
 * Drives a command tree from argument lists to outcomes: which command runs, which flag definition
 * receives a value, which hooks fire in what order, and what is printed. Most tests build a Tree,
 * call Execute or ExecuteC on its root, then read the bound flag fields, the hook log and the
 * captured output streams. The hooks of a tree share one log that is never cleared, so an empty
 * log is the proof that no recording hook ran.
 */
#include "platform/cli/command.h"
#include "platform/cli/suggest.h"

#include <gtest/gtest.h>

#include "platform/errors/format.h"

namespace platform::cli {
namespace {

// A small program shaped like the real one: a root with persistent flags, a
// group that redefines one of them and adds its own, and subcommands, one of
// which hides a group flag with a local flag of the same name.
struct Tree {
  // Owns the whole tree: AddCommand takes each child by unique_ptr, so the raw pointers below only
  // borrow and must not be used once root is gone.
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Command* group = nullptr;
  Command* del = nullptr;
  Command* list = nullptr;
  Command* create = nullptr;
  std::shared_ptr<term::IOStreams> io = term::IOStreams::ForTest();

  // One field for each flag definition, so a test can tell which --verbose or --force took the
  // value, not just that one of them did.
  bool root_verbose = false, root_silent = false;
  bool group_verbose = false, group_force = false, group_dry_run = false;
  bool delete_force = false;
  int nodes = 0;

  std::vector<std::string> log;  // "hook:command args..."
  Command* ran = nullptr;
  std::vector<std::string> ran_args;

  // Makes a hook that logs its label, the running command's name and the arguments, as in
  // "pre:delete x". The closure holds this, and the flags hold addresses of the fields above, so a
  // Tree must stay where it was built: moving it would leave both pointing at the old object.
  RunFunc Record(std::string hook) {
    return [this, hook](Command& cmd, const std::vector<std::string>& args) -> Error {
      std::string entry = hook + ":" + cmd.Name();
      for (const auto& a : args) entry += " " + a;
      log.push_back(entry);
      if (hook == "run") {
        ran = &cmd;
        ran_args = args;
      }
      return {};
    };
  }

  Tree() {
    root->Use = "app";
    root->Short = "An app";
    root->SetIO(io);
    root->RunE = Record("run");
    root->PersistentPreRunE = Record("root-ppre");
    root->PersistentFlags().BoolVarP(&root_verbose, "verbose", "v", false, "Enable verbose output");
    root->PersistentFlags().BoolVar(&root_silent, "silent", false, "Suppress all output except errors");

    auto g = std::make_unique<Command>();
    g->Use = "cluster";
    g->Aliases = {"k"};
    g->Short = "Manage clusters";
    g->PersistentPreRunE = Record("group-ppre");
    g->RunE = Record("run");
    // Same long and short name as the root's flag but a different field, so for the group and its
    // subcommands this definition hides the root's.
    g->PersistentFlags().BoolVarP(&group_verbose, "verbose", "v", false, "Enable verbose output");
    g->PersistentFlags().BoolVarP(&group_force, "force", "f", false, "Skip confirmation prompts");
    g->PersistentFlags().BoolVar(&group_dry_run, "dry-run", false, "Show what would be done");
    group = root->AddCommand(std::move(g));

    auto d = std::make_unique<Command>();
    d->Use = "delete [NAME]";
    d->Short = "Delete a cluster";
    d->Args = MaximumNArgs(1);
    d->PreRunE = Record("pre");
    d->RunE = Record("run");
    d->Flags().BoolVarP(&delete_force, "force", "f", false, "Force deletion");
    del = group->AddCommand(std::move(d));

    auto l = std::make_unique<Command>();
    l->Use = "list";
    l->Short = "List clusters";
    l->RunE = Record("run");
    list = group->AddCommand(std::move(l));

    auto c = std::make_unique<Command>();
    c->Use = "create [NAME]";
    c->Aliases = {"new"};
    c->Short = "Create a cluster";
    c->RunE = Record("run");
    c->Flags().IntVarP(&nodes, "nodes", "n", 3, "Number of worker nodes (default 3)");
    create = group->AddCommand(std::move(c));
  }
};

TEST(Command, DispatchesWordsAndFlagsInAnyOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string ran;  // command path
    std::vector<std::string> positional = {};
    bool root_verbose = false, group_verbose = false, group_force = false, delete_force = false;
    int nodes = 3;
  };
  // The command is settled before flags are matched to their definitions. In "cluster -vf delete"
  // the flags come before the last word, yet -v sets group_verbose and -f sets delete_force,
  // because delete is the command that runs and its own --force wins. With "-v" alone the root
  // runs and root_verbose is set.
  const Case cases[] = {
      {{}, "app"},
      {{"-v"}, "app", {}, true},
      {{"cluster", "list"}, "app cluster list"},
      {{"k", "list"}, "app cluster list"},
      // The group's --verbose is the nearest persistent flag for its subcommands.
      {{"-v", "cluster", "list"}, "app cluster list", {}, false, true},
      {{"cluster", "-v", "list"}, "app cluster list", {}, false, true},
      {{"cluster", "list", "--verbose"}, "app cluster list", {}, false, true},
      // A local --force hides the group's.
      {{"cluster", "delete", "-f", "one"}, "app cluster delete", {"one"}, false, false, false, true},
      {{"cluster", "list", "-f"}, "app cluster list", {}, false, false, true},
      {{"cluster", "-vf", "delete"}, "app cluster delete", {}, false, true, false, true},
      // A flag value is never taken for a command word.
      {{"cluster", "new", "--nodes", "5", "list"}, "app cluster create", {"list"}, false, false, false, false, 5},
      {{"cluster", "delete", "--", "-f"}, "app cluster delete", {"-f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new tree for each row keeps the log, ran and the flag fields of one row from leaking into
    // the next.
    Tree t;
    Error err = t.root->Execute(c.args);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_NE(t.ran, nullptr);
    EXPECT_EQ(t.ran->CommandPath(), c.ran);
    EXPECT_EQ(t.ran_args, c.positional);
    EXPECT_EQ(t.root_verbose, c.root_verbose);
    EXPECT_EQ(t.group_verbose, c.group_verbose);
    EXPECT_EQ(t.group_force, c.group_force);
    EXPECT_EQ(t.delete_force, c.delete_force);
    EXPECT_EQ(t.nodes, c.nodes);
  }
}

TEST(Command, FlagLookupUsesTheRunningCommandsMergedSet) {
  Tree t;
  // -f lands on delete's local flag, while --silent is found two levels up on the root.
  ASSERT_FALSE(t.root->Execute({"cluster", "delete", "-f", "--silent"}));
  EXPECT_EQ(t.del->LookupFlag("force")->Usage(), "Force deletion");
  EXPECT_EQ(t.list->LookupFlag("force")->Usage(), "Skip confirmation prompts");
  EXPECT_TRUE(t.del->Changed("force"));
  EXPECT_TRUE(t.del->Changed("silent"));
  EXPECT_FALSE(t.del->Changed("verbose"));
  EXPECT_FALSE(t.del->Changed("dry-run"));
  // --nodes is a local flag of create, and a sibling's local flags are not visible here.
  EXPECT_EQ(t.del->LookupFlag("nodes"), nullptr);
  EXPECT_TRUE(t.del->GetBool("silent").value());
  // This tests the result itself: reading an undefined flag gives an error, not a false value. The
  // line above takes the value out first.
  EXPECT_FALSE(t.del->GetBool("nodes"));
  EXPECT_EQ(t.del->ArgsLenAtDash(), -1);
}

TEST(Command, RunsTheNearestPersistentPreRunThenPreRunThenRun) {
  Tree t;
  ASSERT_FALSE(t.root->Execute({"cluster", "delete", "x"}));
  // The group's persistent hook replaces the root's rather than adding to it: no root-ppre entry
  // appears. The hook is handed the command that runs, so the entry names delete and not cluster.
  EXPECT_EQ(t.log, (std::vector<std::string>{"group-ppre:delete x", "pre:delete x", "run:delete x"}));

  Tree root_only;
  ASSERT_FALSE(root_only.root->Execute({"-v"}));
  EXPECT_EQ(root_only.log, (std::vector<std::string>{"root-ppre:app", "run:app"}));
}

TEST(Command, HookErrorStopsTheChainAndIsReturned) {
  Tree t;
  t.group->PersistentPreRunE = [](Command& cmd, const std::vector<std::string>&) -> Error {
    return errors::Errorf("prerequisites missing for %s", cmd.Name());
  };
  t.root->SilenceErrors = true;
  Error err = t.root->Execute({"cluster", "delete"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "prerequisites missing for delete");
  EXPECT_TRUE(t.log.empty());
}

TEST(Command, ReportsParseErrorsWithoutRunningAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::string failed;  // command reported as the one that failed
  };
  // %s is filled with the path of the command the error is blamed on. In the rows below, unknown
  // commands and flags carry this hint; a missing flag value and a wrong argument count do not.
  const std::string hint = "\nRun '%s --help' for usage.";
  // Words are still resolved after a bad flag where they can be: "-x cluster" blames app cluster,
  // not app. An unknown word wins over a later unknown flag, so "-v nope --bogus" complains about
  // nope.
  const Case cases[] = {
      {{"nope"}, "unknown command \"nope\" for \"app\"" + errors::Sprintf(hint, "app"), "app"},
      {{"-v", "nope", "--bogus"}, "unknown command \"nope\" for \"app\"" + errors::Sprintf(hint, "app"), "app"},
      // After an unknown flag, a word may be its value: the flag is the error.
      {{"cluster", "--nodes", "3"}, "unknown flag: --nodes" + errors::Sprintf(hint, "app cluster"), "app cluster"},
      {{"-x", "cluster"}, "unknown shorthand flag: 'x' in -x" + errors::Sprintf(hint, "app cluster"), "app cluster"},
      {{"cluster", "nope"}, "unknown command \"nope\" for \"app cluster\"" + errors::Sprintf(hint, "app cluster"),
       "app cluster"},
      {{"cluster", "delete", "a", "b"}, "accepts at most 1 arg(s), received 2", "app cluster delete"},
      {{"cluster", "list", "--bogus"}, "unknown flag: --bogus" + errors::Sprintf(hint, "app cluster list"),
       "app cluster list"},
      {{"cluster", "create", "-n"}, "flag needs an argument: 'n' in -n", "app cluster create"},
      {{"--bogus"}, "unknown flag: --bogus" + errors::Sprintf(hint, "app"), "app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Tree t;
    auto [cmd, err] = t.root->ExecuteC(context::Background(), c.args);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(cmd->CommandPath(), c.failed);
    EXPECT_TRUE(t.log.empty());
    // Not silenced: the error line, then the failing command's usage.
    EXPECT_EQ(t.io->ErrText(), "Error: " + c.error + "\n" + cmd->UsageString() + "\n");
    EXPECT_EQ(t.io->OutText(), "");
  }
}

// Mistyped words and flags, and what the parser offers for them: names
// within two edits or starting with what was typed, over command names and
// aliases (an alias's command is named) and over the command's flags.
TEST(Command, TyposGetSuggestionsAndTheUsageHint) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> suggestions;
    std::string path;  // of the command whose usage the hint names
  };
  // "clustr" lacks one letter of "cluster" and "lst" one of "list", so both are within two edits;
  // "nwe" needs two to become "new". "clu" is four letters short and matches only as a prefix. A
  // lone "-z" gets the usage hint but no suggestions.
  const Case cases[] = {
      {{"clustr"}, {"cluster"}, "app"},
      {{"CLUSTER"}, {"cluster"}, "app"},          // case is not an edit
      {{"clu"}, {"cluster"}, "app"},              // the start of a name
      {{"hlep"}, {"help"}, "app"},                // a swap is two edits
      {{"cluster", "delet"}, {"delete"}, "app cluster"},
      {{"k", "lst"}, {"list"}, "app cluster"},    // through the group's alias
      {{"cluster", "nwe"}, {"create"}, "app cluster"},  // close to create's alias "new": the command is named
      {{"cluster", "lis", "x"}, {"list"}, "app cluster"},
      {{"cluster", "remove"}, {}, "app cluster"},  // nothing close: the hint alone
      {{"cluster", "list", "--verbse"}, {"--verbose"}, "app cluster list"},
      {{"cluster", "delete", "--forc"}, {"--force"}, "app cluster delete"},
      {{"cluster", "list", "--dry"}, {"--dry-run"}, "app cluster list"},
      {{"cluster", "list", "--zzzzzz"}, {}, "app cluster list"},
      {{"cluster", "list", "-z"}, {}, "app cluster list"},  // one letter: nothing to compare
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Tree t;
    t.root->SilenceErrors = true;
    t.root->SilenceUsage = true;
    auto [cmd, err] = t.root->ExecuteC(context::Background(), c.args);
    ASSERT_TRUE(err);
    // Get looks for a UsageError inside the Error and gives null when there is none, so the assert
    // must come before the fields are read.
    const auto* usage = err.Get<UsageError>();
    ASSERT_NE(usage, nullptr) << err.Message();
    EXPECT_EQ(usage->Suggestions, c.suggestions);
    EXPECT_EQ(usage->CommandPath, c.path);
    // Rebuilds the full message from its parts: the cause, the optional suggestion block, then the
    // hint. The block ends in a line feed and the hint starts with one, so a blank line separates
    // them; without suggestions the hint follows directly on the next line.
    std::string want = usage->Cause.Message();
    if (!c.suggestions.empty()) {
      want += "\n\nDid you mean this?";
      for (const auto& s : c.suggestions) want += "\n  " + s;
      want += "\n";
    }
    want += "\nRun '" + c.path + " --help' for usage.";
    EXPECT_EQ(err.Message(), want);
    EXPECT_TRUE(t.log.empty());
  }
}

TEST(Command, SilenceSettingsOfTheRootHoldForEveryCommand) {
  Tree t;
  t.root->SilenceErrors = true;
  t.root->SilenceUsage = true;
  EXPECT_TRUE(t.root->Execute({"cluster", "delete", "a", "b"}));
  EXPECT_EQ(t.io->ErrText(), "");

  Tree usage_only;
  // The two settings act separately: with errors silenced, the failing command's usage still goes
  // to the error stream, without the "Error:" line.
  usage_only.root->SilenceErrors = true;
  EXPECT_TRUE(usage_only.root->Execute({"cluster", "list", "--bogus"}));
  EXPECT_EQ(usage_only.io->ErrText(), usage_only.list->UsageString() + "\n");
}

TEST(Command, ArgumentChecks) {
  struct Case {
    PositionalArgs check;
    int given;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {NoArgs, 0, ""},
      {NoArgs, 1, "unknown command \"a0\" for \"app\"\nRun 'app --help' for usage."},
      {ArbitraryArgs, 5, ""},
      {MaximumNArgs(1), 1, ""},
      {MaximumNArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {MinimumNArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {ExactArgs(1), 0, "accepts 1 arg(s), received 0"},
      {ExactArgs(1), 1, ""},
      {RangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
  };
  for (const auto& c : cases) {
    Command cmd;
    cmd.Use = "app";
    std::vector<std::string> args;
    for (int i = 0; i < c.given; ++i) args.push_back("a" + std::to_string(i));
    Error err = c.check(cmd, args);
    // A success has an empty message, so one comparison covers accepted and rejected rows.
    EXPECT_EQ(err.Message(), c.error);
  }
}

TEST(Command, HelpIsTheSameFromEverySpellingAndRunsNoHooks) {
  struct Case {
    std::vector<std::string> args;
    // A member pointer rather than a Command*, because the table is built before the Tree of each
    // row exists. It is applied to that row's tree further down.
    Command* Tree::*shown;
  };
  const Case cases[] = {
      {{"cluster", "-h"}, &Tree::group},
      {{"cluster", "--help"}, &Tree::group},
      {{"help", "cluster"}, &Tree::group},
      {{"help", "k"}, &Tree::group},
      {{"k", "list", "--help", "extra"}, &Tree::list},
      {{"-v", "help", "cluster", "delete"}, &Tree::del},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Tree t;
    ASSERT_FALSE(t.root->Execute(c.args));
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.io->OutText(), (t.*c.shown)->HelpString());
  }
  Tree t;
  // The topic words are followed as far as they resolve: cluster is found, bogus is not, so the
  // message names app cluster as the place where the search stopped.
  Error err = t.root->Execute({"help", "cluster", "bogus"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unknown help topic \"bogus\" for \"app cluster\"");
}

TEST(Command, HelpLayout) {
  Tree t;
  // The trailing spaces and blank lines are trimmed in the expected text, which has a single blank
  // line before "Usage:".
  t.group->Long = "Cluster management.\n\nLonger words.  \n\n";
  t.group->Example = "  app cluster create\n  app cluster delete";
  // Has no run hook and no subcommands, so the help lists it under "Additional help topics" and
  // not among the commands.
  auto topic = std::make_unique<Command>();
  topic->Use = "naming";
  topic->Short = "How clusters are named";
  t.group->AddCommand(std::move(topic));
  auto hidden = std::make_unique<Command>();
  hidden->Use = "secret";
  hidden->Hidden = true;
  hidden->RunE = [](Command&, const std::vector<std::string>&) { return Error(); };
  t.group->AddCommand(std::move(hidden));

  // Entries are sorted by name, not by order of adding: --dry-run comes first though it was added
  // last. "Flags" holds what the group defines plus the automatic --help; "Global Flags" shows
  // only --silent because the root's --verbose is hidden by the group's. Both a "[flags]" and a
  // "[command]" usage line appear, as the group is runnable and has children.
  EXPECT_EQ(t.group->HelpString(),
            "Cluster management.\n"
            "\n"
            "Longer words.\n"
            "\n"
            "Usage:\n"
            "  app cluster [flags]\n"
            "  app cluster [command]\n"
            "\n"
            "Aliases:\n"
            "  cluster, k\n"
            "\n"
            "Examples:\n"
            "  app cluster create\n"
            "  app cluster delete\n"
            "\n"
            "Available Commands:\n"
            "  create      Create a cluster\n"
            "  delete      Delete a cluster\n"
            "  list        List clusters\n"
            "\n"
            "Flags:\n"
            "      --dry-run   Show what would be done\n"
            "  -f, --force     Skip confirmation prompts\n"
            "  -h, --help      help for cluster\n"
            "  -v, --verbose   Enable verbose output\n"
            "\n"
            "Global Flags:\n"
            "      --silent   Suppress all output except errors\n"
            "\n"
            "Additional help topics:\n"
            "  app cluster naming How clusters are named\n"
            "\n"
            "Use \"app cluster [command] --help\" for more information about a command.\n");

  // A leaf: no command sections; the local --force hides the group's in
  // "Global Flags".
  EXPECT_EQ(t.del->HelpString(),
            "Delete a cluster\n"
            "\n"
            "Usage:\n"
            "  app cluster delete [NAME] [flags]\n"
            "\n"
            "Flags:\n"
            "  -f, --force   Force deletion\n"
            "  -h, --help    help for delete\n"
            "\n"
            "Global Flags:\n"
            "      --dry-run   Show what would be done\n"
            "      --silent    Suppress all output except errors\n"
            "  -v, --verbose   Enable verbose output\n");
}

TEST(Command, RootListsHelpAndCompletionAndVersionFlag) {
  Tree t;
  t.root->Version = "1.2.3";
  std::string help = t.root->HelpString();
  EXPECT_NE(help.find("Available Commands:\n"
                      "  cluster     Manage clusters\n"
                      "  completion  Generate the autocompletion script for the specified shell\n"
                      "  help        Help about any command\n"
                      "\n"),
            std::string::npos)
      << help;
  EXPECT_EQ(help.find("__complete"), std::string::npos);
  EXPECT_NE(help.find("      --version   version for app\n"), std::string::npos) << help;
}

TEST(Command, VersionFlagOnlyOnTheRoot) {
  Tree t;
  t.root->Version = "1.2.3";
  ASSERT_FALSE(t.root->Execute({"--version"}));
  EXPECT_EQ(t.io->OutText(), "app version 1.2.3\n");
  EXPECT_TRUE(t.log.empty());

  Tree custom;
  custom.root->Version = "1.2.3";
  custom.root->VersionTemplate = [](Command& cmd) { return "v=" + cmd.Version + "\n"; };
  // -v is the short form of --verbose, not of --version; giving both still prints the version,
  // here through the template.
  ASSERT_FALSE(custom.root->Execute({"-v", "--version"}));
  EXPECT_EQ(custom.io->OutText(), "v=1.2.3\n");

  Tree sub;
  sub.root->Version = "1.2.3";
  sub.root->SilenceErrors = true;
  Error err = sub.root->Execute({"cluster", "list", "--version"});
  EXPECT_EQ(err.Message(), "unknown flag: --version\nRun 'app cluster list --help' for usage.");
}

TEST(Command, CommandWithoutRunHookPrintsItsHelp) {
  Tree t;
  // The group keeps its PersistentPreRunE, so the empty log also shows that this hook is skipped
  // when there is nothing to run. The result is a success, not an error.
  t.group->RunE = nullptr;
  ASSERT_FALSE(t.root->Execute({"cluster"}));
  EXPECT_EQ(t.io->OutText(), t.group->HelpString());
  EXPECT_TRUE(t.log.empty());
}

TEST(Command, ContextReachesTheRunningCommand) {
  Tree t;
  // The value is stored as a std::string because any_cast must name the exact stored type; a bare
  // literal would be held as a pointer and the cast would throw.
  auto ctx = context::WithValue(context::Background(), "key", std::string("value"));
  std::string seen;
  t.list->RunE = [&](Command& cmd, const std::vector<std::string>&) -> Error {
    const std::any* v = cmd.Context().Value("key");
    seen = v ? std::any_cast<std::string>(*v) : "";
    return {};
  };
  ASSERT_FALSE(t.root->ExecuteContext(ctx, {"cluster", "list"}));
  EXPECT_EQ(seen, "value");

  // A command that was never executed still has a usable context, in which a lookup finds nothing.
  Command lonely;
  EXPECT_EQ(lonely.Context().Value("key"), nullptr);
}

}  // namespace
}  // namespace platform::cli
