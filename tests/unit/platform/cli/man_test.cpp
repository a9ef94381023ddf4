/*
 * Checks the man page generator by comparing its roff output with exact strings. Each test builds
 * its own Tree of commands, passes the root, group or leaf to the generator together with the
 * shared Options(), and in most cases cuts single sections out of the page with Section(). The
 * last test writes the pages to a temporary directory and compares the files with the generated
 * text. The expected strings repeat literals from Tree and Options(), so a change there has to be
 * carried into the tests.
 */
#include "platform/cli/man.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/cli/command.h"
#include "platform/sys/fs.h"

namespace platform::cli {
namespace {

// A program with a persistent flag, a group with an alias and a long text
// that holds its examples, a runnable leaf with flags of every kind, and a
// hidden command.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  // group and leaf do not own anything: AddCommand takes over the unique_ptr and hands back a
  // plain pointer, which is good only as long as root lives.
  Command* group = nullptr;
  Command* leaf = nullptr;
  // The flags are bound to the addresses of the fields below, so a Tree has to stay where it was
  // built; moving it would leave the flags pointing at the old object.
  int nodes = 0;
  std::string name;
  std::string image;
  bool force = false;
  Duration timeout{};
  std::vector<std::string> ports;

  Tree() {
    root->Use = "prog";
    root->Short = "Does things";
    // The indented list must come out with its line breaks kept. Its lead-in is not "Examples:",
    // so it stays in DESCRIPTION and the root page gets no EXAMPLES section.
    root->Long = "Prog does things.\n\nKey points:\n  - one\n  - two";
    // Having RunE as well as subcommands gives the root two synopsis lines, "[flags]" and
    // "[command]"; the group has no RunE and gets only the second.
    root->RunE = [](Command&, const std::vector<std::string>&) { return Error{}; };
    root->PersistentFlags().BoolP("verbose", "v", false, "Say more");

    auto g = std::make_unique<Command>();
    g->Use = "group";
    g->Aliases = {"g"};
    g->Short = "Manage groups";
    // No Example is set here, so the EXAMPLES section of the group page can only come from the
    // "Examples:" part of this text.
    g->Long = "Manage groups of things.\n"
              "A second line of the same paragraph.\n"
              "\n"
              "Examples:\n"
              "  prog group make --nodes 3\n"
              "  prog group make -o json | jq -r '.[].name'";
    group = root->AddCommand(std::move(g));

    auto l = std::make_unique<Command>();
    l->Use = "make [name]";
    l->Short = "Make a group";
    // Each line after the first holds something roff or UTF-8 handling could trip over: a leading
    // dot, a leading quote, then a backslash, two multi-byte characters and a byte that is not
    // valid UTF-8.
    l->Long = "Make a group.\n"
              ".starts with a dot\n"
              "'starts with a quote\n"
              "C:\\path and caf\xC3\xA9 \xE2\x9C\x93 and a bad byte \xFF.";
    l->Example = "  prog group make big";
    l->RunE = [](Command&, const std::vector<std::string>&) { return Error{}; };
    l->Flags().IntVarP(&nodes, "nodes", "n", 3, "Number of nodes");
    // The empty default must not show up: this flag's entry ends without a "(default ...)" part.
    l->Flags().StringVar(&name, "name", "", "Name of the group");
    // The word in backquotes becomes the name of the value, so the page shows "--image IMAGE"
    // instead of a type name, and the quotes vanish from the description.
    l->Flags().StringVar(&image, "image", "base:1", "The `IMAGE` to start from");
    l->Flags().BoolVar(&force, "force", false, "Do it anyway");
    l->Flags().DurationVar(&timeout, "timeout", std::chrono::minutes(5), "How long to wait");
    l->Flags().StringSliceVar(&ports, "port", {"80", "443"}, "Ports to open");
    l->Flags().BoolVar(&force, "secret-switch", false, "Not shown")->Hidden = true;
    leaf = group->AddCommand(std::move(l));

    auto h = std::make_unique<Command>();
    h->Use = "__hidden";
    h->Hidden = true;
    h->RunE = [](Command&, const std::vector<std::string>&) { return Error{}; };
    root->AddCommand(std::move(h));
  }
};

ManOptions Options() {
  ManOptions o;
  // A fixed date keeps the .TH line the same on every run.
  o.Date = "2024-05-01";
  o.Source = "prog 1.2.3";
  // The first section has no introduction, so its body must start directly with .TP; the second
  // has one, which must come before its entries.
  o.Sections = {ManSection{"EXIT STATUS", "", {{"0", "Success."}, {"1", "Failure."}}},
                ManSection{"ENVIRONMENT", "Tools read their own.", {{"PROG_HOME", "Where prog \"lives\"."}}}};
  o.SeeAlso = {"kubectl(1)", "prog.conf(5)"};
  return o;
}

// The lines of a section's body ("" when the page has no such section).
std::string Section(const std::string& page, const std::string& heading) {
  // Roff headings with a space are quoted in the page, so callers pass the quotes too, as in
  // "\"EXIT STATUS\"".
  const std::string start = ".SH " + heading + "\n";
  auto at = page.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  auto end = page.find("\n.SH ", at);
  // The + 1 keeps the newline that ends the body: for "abc\n.SH X" the match is at offset 3 and
  // four characters are returned, "abc\n". The last section runs to the end of the page.
  return page.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// File names join the command path with hyphens. A command's subcommands follow it before its next
// sibling, so prog-completion-zsh.1 comes ahead of prog-group.1.
TEST(ManPages, OnePagePerListedCommandParentsFirst) {
  Tree t;
  std::vector<std::string> names;
  for (const auto& page : GenerateManPages(*t.root, Options())) names.push_back(page.FileName);
  // No page for the hidden command or the help command; the completion
  // commands the root gets are listed in its help, so they have pages.
  EXPECT_EQ(names, (std::vector<std::string>{"prog.1", "prog-completion.1", "prog-completion-bash.1",
                                             "prog-completion-fish.1", "prog-completion-zsh.1", "prog-group.1",
                                             "prog-group-make.1"}));
}

TEST(ManPages, LeafPageHasEverySectionInOrderWithTheFlagsOfTheHelp) {
  Tree t;
  const std::string page = GenerateManPage(*t.leaf, Options()).Text;

  EXPECT_NE(page.find(".TH \"PROG\\-GROUP\\-MAKE\" \"1\" \"2024\\-05\\-01\" \"prog 1.2.3\" \"User Commands\"\n"),
            std::string::npos)
      << page;
  std::vector<std::string> headings;
  // The first match starts at the dot, later ones at the newline before it, hence the skip of 4 or
  // 5 characters to reach the heading. Searching from at + 1 keeps the loop from finding the same
  // heading again.
  for (std::size_t at = page.find(".SH "); at != std::string::npos; at = page.find("\n.SH ", at + 1)) {
    std::size_t start = page[at] == '\n' ? at + 5 : at + 4;
    headings.push_back(page.substr(start, page.find('\n', start) - start));
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "\"EXIT STATUS\"",
                                                "ENVIRONMENT", "EXAMPLES", "\"SEE ALSO\""}));

  EXPECT_EQ(Section(page, "NAME"), "prog\\-group\\-make \\- Make a group\n");
  EXPECT_EQ(Section(page, "SYNOPSIS"), "\\fBprog group make\\fR [name] [flags]\n");
  // Sorted like the help, hidden flag left out, defaults as the help shows
  // them, inherited flags apart.
  EXPECT_EQ(Section(page, "OPTIONS"),
            ".TP\n\\fB\\-\\-force\\fR\nDo it anyway\n"
            ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for make\n"
            ".TP\n\\fB\\-\\-image\\fR \\fIIMAGE\\fR\nThe IMAGE to start from (default \"base:1\")\n"
            ".TP\n\\fB\\-\\-name\\fR \\fIstring\\fR\nName of the group\n"
            ".TP\n\\fB\\-n\\fR, \\fB\\-\\-nodes\\fR \\fIint\\fR\nNumber of nodes (default 3)\n"
            ".TP\n\\fB\\-\\-port\\fR \\fIstrings\\fR\nPorts to open (default [80,443])\n"
            ".TP\n\\fB\\-\\-timeout\\fR \\fIduration\\fR\nHow long to wait (default 5m0s)\n"
            ".SS \"Options inherited from parent commands\"\n"
            ".TP\n\\fB\\-v\\fR, \\fB\\-\\-verbose\\fR\nSay more\n");
  EXPECT_EQ(Section(page, "\"EXIT STATUS\""), ".TP\n\\fB0\\fR\nSuccess.\n.TP\n\\fB1\\fR\nFailure.\n");
  EXPECT_EQ(Section(page, "ENVIRONMENT"), "Tools read their own.\n.TP\n\\fBPROG_HOME\\fR\nWhere prog \"lives\".\n");
  // The two-space indent of the source text is removed, because .RS 4 does the indenting; .nf
  // keeps the line breaks.
  EXPECT_EQ(Section(page, "EXAMPLES"), ".RS 4\n.nf\nprog group make big\n.fi\n.RE\n");
  // The parent command comes first, then the entries from Options() with name and section number
  // split apart. Every line but the last ends in a comma.
  EXPECT_EQ(Section(page, "\"SEE ALSO\""), ".BR prog\\-group (1),\n.BR kubectl (1),\n.BR prog.conf (5)\n");
}

// Roff treats a line that begins with a dot or a single quote as a request. The zero-width \& in
// front makes it plain text without printing anything.
TEST(ManPages, TextIsEscapedSoNoLineBecomesARequest) {
  Tree t;
  const std::string description = Section(GenerateManPage(*t.leaf, Options()).Text, "DESCRIPTION");
  EXPECT_EQ(description,
            "Make a group.\n"
            "\\&.starts with a dot\n"
            "\\&'starts with a quote\n"
            "C:\\epath and caf\\[u00E9] \\[u2713] and a bad byte \\[uFFFD].\n");

  struct Case {
    std::string in, want;
  };
  // Only a dot or quote at the start of a line gets \&, so "ok .not" is unchanged. A tab turns
  // into a space, other control characters are dropped, and each slash is followed by \:, a point
  // where a long URL may break without a hyphen.
  for (const Case& c : std::vector<Case>{
           {"--flag -x a-b", "\\-\\-flag \\-x a\\-b"},
           {"back\\slash", "back\\eslash"},
           {".TH x\n'br\nok .not", "\\&.TH x\n\\&'br\nok .not"},
           {"tab\there\x01", "tab here"},
           {"\xF0\x9F\x8F\x97", "\\[u1F3D7]"},
           {"https://x.io/a", "https:/\\:/\\:x.io/\\:a"},
       }) {
    EXPECT_EQ(RoffEscape(c.in), c.want) << c.in;
  }
}

TEST(ManPages, GroupPageListsCommandsTakesExamplesOutOfTheLongTextAndKeepsIndentedLines) {
  Tree t;
  const std::string group = GenerateManPage(*t.group, Options()).Text;
  EXPECT_EQ(Section(group, "SYNOPSIS"), "\\fBprog group\\fR [command]\n");
  EXPECT_EQ(Section(group, "DESCRIPTION"),
            "Manage groups of things.\nA second line of the same paragraph.\n.PP\nAliases: group, g\n");
  EXPECT_EQ(Section(group, "COMMANDS"), ".TP\n\\fBmake\\fR\nMake a group\n");
  EXPECT_EQ(Section(group, "EXAMPLES"),
            ".RS 4\n.nf\nprog group make \\-\\-nodes 3\nprog group make \\-o json | jq \\-r '.[].name'\n.fi\n.RE\n");
  // On a group page the parent is followed by the subcommands; the comma after the last one is
  // there because the entries from Options() come next.
  EXPECT_NE(group.find(".BR prog (1),\n.BR prog\\-group\\-make (1),\n"), std::string::npos) << group;

  const std::string root = GenerateManPage(*t.root, Options()).Text;
  EXPECT_EQ(Section(root, "SYNOPSIS"), "\\fBprog\\fR [flags]\n.br\n\\fBprog\\fR [command]\n");
  EXPECT_EQ(Section(root, "DESCRIPTION"), "Prog does things.\n.PP\nKey points:\n.RS 4\n.nf\n\\- one\n\\- two\n.fi\n.RE\n");
  EXPECT_EQ(Section(root, "EXAMPLES"), "");
}

TEST(ManPages, WriteManPagesWritesEachPageWholeAndNamesWhatFailed) {
  Tree t;
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char templ[] = "/tmp/man-test-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string dir = std::string(templ) + "/man";
  // The "man" directory does not exist yet, so this also shows that WriteManPages creates the last
  // level of the path. An Error is true when something failed, hence ASSERT_FALSE for success.
  ASSERT_FALSE(WriteManPages(*t.root, Options(), dir));
  for (const auto& page : GenerateManPages(*t.root, Options())) {
    std::string text;
    ASSERT_FALSE(sys::ReadFile(dir + "/" + page.FileName, text)) << page.FileName;
    EXPECT_EQ(text, page.Text);
  }
  // Nothing else is in the directory (no temporary file left behind).
  std::vector<std::string> files;
  // directory_iterator gives no fixed order, so both lists are sorted before they are compared.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  std::vector<std::string> want;
  for (const auto& page : GenerateManPages(*t.root, Options())) want.push_back(page.FileName);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files, want);

  // A directory whose parent is missing: an error that names it, nothing made.
  Error err = WriteManPages(*t.root, Options(), std::string(templ) + "/missing/man");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find(std::string(templ) + "/missing/man"), std::string::npos) << err.Message();
  // Only the last level may be created: a missing parent is an error, and it must not be made
  // along the way.
  EXPECT_FALSE(sys::Exists(std::string(templ) + "/missing"));
  ASSERT_FALSE(sys::RemoveAll(templ));
}

}  // namespace
}  // namespace platform::cli
