/*
 * Checks shell completion at three levels: the Complete function on a word list, the __complete
 * command that prints its result for a shell, and the scripts that call that command. Complete
 * resolves the words before the last one to a command, then returns candidates for the last one,
 * with an optional description after a tab, and a directive for the shell. Most tests share a
 * small command tree whose delete command offers values from a callback.
 */
#include "platform/cli/completion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "platform/cli/command.h"
#include "platform/sys/fs.h"

namespace platform::cli {
namespace {

struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Command* group = nullptr;
  Command* del = nullptr;
  std::shared_ptr<term::IOStreams> io = term::IOStreams::ForTest();
  bool verbose = false, force = false, delete_force = false;
  int nodes = 3;
  std::string output;
  std::vector<std::string> labels;
  std::vector<std::string> seen_args;

  static Command* Add(Command* parent, std::string use, std::string short_text) {
    auto c = std::make_unique<Command>();
    c->Use = std::move(use);
    c->Short = std::move(short_text);
    c->RunE = [](Command&, const std::vector<std::string>&) { return Error(); };
    return parent->AddCommand(std::move(c));
  }

  Tree() {
    root->Use = "app";
    root->SetIO(io);
    root->RunE = [](Command&, const std::vector<std::string>&) { return Error(); };
    root->PersistentFlags().BoolVarP(&verbose, "verbose", "v", false, "Enable verbose output");
    group = Add(root.get(), "cluster", "Manage clusters");
    group->Aliases = {"k"};
    group->PersistentFlags().BoolVarP(&force, "force", "f", false, "Skip confirmation prompts");
    Command* create = Add(group, "create [NAME]", "Create a cluster");
    create->Flags().IntVarP(&nodes, "nodes", "n", 3, "Number of worker nodes");
    create->Flags().StringSliceVar(&labels, "label", {}, "Labels");
    create->Flags().StringVarP(&output, "output", "o", "", "Output format")->ValueCandidates = {"json", "yaml", "name"};
    del = Add(group, "delete [NAME]", "Delete a cluster");
    del->Flags().BoolVarP(&delete_force, "force", "f", false, "Force deletion");
    // Returns the full list whatever was typed: the prefix filter is Complete's work, so "alp"
    // leaves alpha and alpine. The arguments are kept in seen_args for a later check, through
    // this, so the Tree must not be moved.
    del->ValidArgsFunction = [this](Command&, const std::vector<std::string>& args, const std::string&) {
      seen_args = args;
      return std::vector<std::string>{"alpha\tfirst", "beta\tsecond", "alpine"};
    };
    Command* secret = Add(group, "secret", "Not listed");
    secret->Hidden = true;
    Add(root.get(), "chart", "Manage charts")->Aliases = {"c"};
  }
};

// Drops the description after the tab. When there is no tab, find gives npos and substr keeps the
// whole string.
std::vector<std::string> Values(const Completions& c) {
  std::vector<std::string> out;
  for (const auto& candidate : c.candidates) out.push_back(candidate.substr(0, candidate.find('\t')));
  return out;
}

TEST(Complete, OffersCommandsAliasesFlagsAndDynamicValues) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;
    unsigned directive;
  };
  // The last word is the one being completed, and an empty one asks for what may follow. In "k d"
  // the alias is resolved as a complete word and d is matched against names, giving delete. After
  // "-v --label x --", --verbose is gone because it was given, while --label stays. For
  // "--output=n" the candidate repeats the flag, as it stands for the whole word.
  const Case cases[] = {
      {{""}, {"chart", "cluster", "completion", "help"}, kCompleteNoFileComp},
      {{"cl"}, {"cluster"}, kCompleteNoFileComp},
      {{"-v", "cl"}, {"cluster"}, kCompleteNoFileComp},
      // Aliases only when no name fits.
      {{"k"}, {"k"}, kCompleteNoFileComp},
      {{"cluster", ""}, {"create", "delete"}, kCompleteNoFileComp},
      {{"k", "d"}, {"delete"}, kCompleteNoFileComp},
      {{"cluster", "--"}, {"--force", "--help", "--verbose"}, kCompleteNoFileComp},
      {{"cluster", "-"}, {"--force", "-f", "--help", "-h", "--verbose", "-v"}, kCompleteNoFileComp},
      // The local --force of delete replaces the group's.
      {{"cluster", "delete", "--f"}, {"--force"}, kCompleteNoFileComp},
      // Given flags are not offered again, list flags are.
      {{"cluster", "create", "-v", "--label", "x", "--"}, {"--force", "--help", "--label", "--nodes", "--output"},
       kCompleteNoFileComp},
      // A flag with its own values offers them, in either spelling.
      {{"cluster", "create", "-o", ""}, {"json", "yaml", "name"}, kCompleteNoFileComp},
      {{"cluster", "create", "--output", "y"}, {"yaml"}, kCompleteNoFileComp},
      {{"cluster", "create", "--output=n"}, {"--output=name"}, kCompleteNoFileComp},
      {{"cluster", "delete", ""}, {"alpha", "beta", "alpine"}, kCompleteNoFileComp},
      {{"cluster", "delete", "alp"}, {"alpha", "alpine"}, kCompleteNoFileComp},
      // A flag waiting for its value: nothing of ours, the shell may offer files.
      {{"cluster", "create", "--nodes", ""}, {}, kCompleteDefault},
      {{"cluster", "create", "-n", ""}, {}, kCompleteDefault},
      {{"cluster", "create", ""}, {}, kCompleteDefault},
      {{"nope", ""}, {}, kCompleteError},
      {{"help", "cl"}, {"cluster"}, kCompleteNoFileComp},
      {{"help", "cluster", ""}, {"create", "delete"}, kCompleteNoFileComp},
      {{"completion", ""}, {"bash", "fish", "zsh"}, kCompleteNoFileComp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Tree t;
    Completions got = Complete(*t.root, c.words);
    EXPECT_EQ(Values(got), c.want);
    EXPECT_EQ(got.directive, c.directive);
  }
}

TEST(Complete, DynamicValuesSeeTheArgumentsAlreadyTyped) {
  Tree t;
  (void)Complete(*t.root, {"cluster", "delete", "-f", "one", "--", "two", "tw"});
  // "one" and "two" are the finished arguments. The flag, the "--" and the unfinished "tw" are
  // left out.
  EXPECT_EQ(t.seen_args, (std::vector<std::string>{"one", "two"}));
}

TEST(Complete, CallbackCommandPrintsCandidatesThenDirective) {
  Tree t;
  ASSERT_FALSE(t.root->Execute({"__complete", "cluster", "delete", "b"}));
  // The printed line keeps the description that Values would strip. The last line is a colon and
  // the directive as a number.
  EXPECT_EQ(t.io->OutText(), "beta\tsecond\n:4\n");

  Tree flags;
  // Flags on the line belong to the command being completed.
  ASSERT_FALSE(flags.root->Execute({"__complete", "cluster", "--verbose", "delete", "--fo"}));
  EXPECT_EQ(flags.io->OutText(), "--force\tForce deletion\n:4\n");
}

TEST(Complete, CallbackEscapesControlCharactersInCandidates) {
  // Names come from outside tools: one carrying a terminal title sequence, one
  // a line feed that would forge a candidate of its own, one a tab in the name.
  Tree t;
  t.del->ValidArgsFunction = [](Command&, const std::vector<std::string>&, const std::string&) {
    // The tab between value and description is kept; escape bytes and the line feed come out as
    // visible text, so "two\nforged" stays one line and one candidate.
    return std::vector<std::string>{"evil\x1b]0;pwned\x07\tcluster \x1b[31mred", "two\nforged\tdesc\x9b", "tab\x01"};
  };
  ASSERT_FALSE(t.root->Execute({"__complete", "cluster", "delete", ""}));
  EXPECT_EQ(t.io->OutText(),
            "evil\\x1b]0;pwned\\x07\tcluster \\x1b[31mred\n"
            "two\\nforged\tdesc\\x9b\n"
            "tab\\x01\n"
            ":4\n");
}

// Runs script text through a shell's syntax check.
int SyntaxCheck(const std::string& shell, const std::string& flag, const std::string& script) {
  sys::TempFile file;
  // Failure to prepare or start the check gives -1, which differs from the 0 of an accepted
  // script.
  if (sys::TempFile::Create(sys::TempDir(), "completion", ".sh", file)) return -1;
  if (file.Write(script) || file.Close()) return -1;
  // popen reads standard output only, so the shell's error messages are redirected into it.
  std::string command = shell + " " + flag + " " + file.path() + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  // Each chunk read from the shell's output becomes a test failure of its own, even when the exit
  // status is 0.
  char buf[256];
  while (fgets(buf, sizeof buf, p)) ADD_FAILURE() << shell << ": " << buf;
  int status = pclose(p);
  // pclose gives a wait status, whose exit code has a meaning only after a normal exit; a shell
  // killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CompletionScripts, AreValidShellAndRegisterTheProgram) {
  struct Case {
    std::string shell, check_flag, script, registration;
  };
  // The hyphen in my-app turns into an underscore in the function name, __my_app_complete, while
  // the registered program name keeps it.
  const Case cases[] = {
      {"bash", "-n", BashCompletionScript("my-app"), "complete -o default -F __my_app_complete my-app"},
      {"zsh", "-n", ZshCompletionScript("my-app"), "compdef __my_app_complete my-app"},
      {"fish", "--no-execute", FishCompletionScript("my-app"), "complete -c my-app -f -a '(__my_app_complete)'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_NE(c.script.find(c.registration), std::string::npos);
    EXPECT_NE(c.script.find("__complete"), std::string::npos);
    // A shell that is not installed skips only the syntax check; the text checks above have run by
    // then.
    if (sys::LookPath(c.shell).empty()) continue;  // the real-shell run lives in the end-to-end suite
    EXPECT_EQ(SyntaxCheck(c.shell, c.check_flag, c.script), 0);
  }
}

TEST(CompletionScripts, PrintedByTheCompletionCommand) {
  Tree t;
  ASSERT_FALSE(t.root->Execute({"completion", "bash"}));
  EXPECT_EQ(t.io->OutText(), BashCompletionScript("app"));
  Tree bad;
  bad.root->SilenceErrors = true;
  // The shell names are subcommands of completion, so an unsupported one fails as an unknown
  // command.
  Error err = bad.root->Execute({"completion", "powershell"});
  EXPECT_EQ(err.Message(), "unknown command \"powershell\" for \"app completion\"\nRun 'app completion --help' for usage.");
}

}  // namespace
}  // namespace platform::cli
