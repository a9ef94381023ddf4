/*
 * Checks which of two logo frames is chosen, what each prints byte for byte, and when nothing is
 * printed. The choice is tested on plain facts first, then through the calls that read the
 * environment, the streams and the context. Expected frames are built from the same art lines the
 * code prints, so a separate test guards the art itself. Tests change environment variables and
 * the process-wide default box, which ScopedEnv and the LogoTest fixture put back.
 */
#include "internal/shared/ui/logo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>

#include "platform/term/box.h"
#include "platform/term/width.h"

namespace tarnwick::shared::ui {
namespace {

namespace term = platform::term;

// Takes a string and not a char, because a box-drawing character is several bytes long in UTF-8.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // A null value unsets the variable. List each name once: a second entry would overwrite the
  // saved value with the one just set.
  ScopedEnv(std::initializer_list<std::pair<std::string, const char*>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) {
        ::setenv(name.c_str(), value, 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // An empty optional records that the variable was unset, so the destructor removes it instead of
  // setting it to an empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Keeps the process-wide box settings as they were.
class LogoTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_box_ = term::DefaultBox(); }
  void TearDown() override { term::DefaultBox() = saved_box_; }
  term::BoxOptions saved_box_;
};

// The art comes from logoArt, while the lengths of the rules and the padding are fixed here, so a
// change to the frame has to be made here as well.
std::string PlainLogo() {
  std::string out = "┏" + Repeat("━", 25) + "┫ Tarnwick Platform Bootstrapper ┣" + Repeat("━", 26) + "┓\n";
  out += "┃" + Repeat("─", 82) + "┃\n";
  for (auto line : logoArt) out += "┃ " + std::string(line) + " ┃\n";
  out += "┃" + Repeat("─", 82) + "┃\n";
  out += "┗" + Repeat("━", 82) + "┛\n\n";
  return out;
}

// The inside is 82 columns wide on each line: 2 + 78 + 2 for the art, and 1 for the first rule, 32
// for the title with its spaces and 49 for the rest at the top.
std::string FancyLogoWithoutColour() {
  std::string empty = "│" + std::string(82, ' ') + "│\n";
  std::string out = "┌─ Tarnwick Platform Bootstrapper " + Repeat("─", 49) + "┐\n" + empty;
  for (auto line : logoArt) out += "│  " + std::string(line) + "  │\n";
  out += empty;
  out += "└" + Repeat("─", 82) + "┘\n\n";
  return out;
}

TEST_F(LogoTest, ArtIsSixLinesOf78ColumnsInTheShadowStyle) {
  const std::string allowed[] = {"█", "╔", "╗", "╚", "╝", "═", "║", " "};
  for (auto line : logoArt) {
    EXPECT_EQ(term::DisplayWidth(line), 78u) << line;
    std::string_view rest = line;
    // Takes one known character off the front per round. In UTF-8 no character's bytes begin
    // another's, so the order of the list does not matter.
    while (!rest.empty()) {
      bool known = false;
      for (const auto& a : allowed) {
        if (rest.starts_with(a)) {
          rest.remove_prefix(a.size());
          known = true;
          break;
        }
      }
      ASSERT_TRUE(known) << "unexpected character in " << line;
    }
  }
}

TEST_F(LogoTest, ChoosesTheFormFromEnvironmentAndTerminal) {
  // Each fact here favours the fancy logo, so a case that changes one of them shows that this fact
  // alone turns the choice to plain.
  const LogoFacts capable{.fancy_logo = std::nullopt, .stdout_is_terminal = true, .color_enabled = true,
                          .term = "xterm-256color", .no_color = ""};
  struct Case {
    const char* name;
    LogoFacts facts;
    LogoKind want;
  };
  // Works on a copy, so one case's change does not reach the next.
  auto with = [&](auto change) {
    LogoFacts f = capable;
    change(f);
    return f;
  };
  // The setting is compared exactly. "yes" and "TRUE" count as no setting, which leaves the other
  // facts to decide: fancy on the capable terminal, plain once output is redirected.
  const Case cases[] = {
      {"capable terminal", capable, LogoKind::Fancy},
      {"forced on when redirected", with([](LogoFacts& f) { f = LogoFacts{.fancy_logo = "true"}; }), LogoKind::Fancy},
      {"forced on despite NO_COLOR", with([](LogoFacts& f) { f.fancy_logo = "true"; f.no_color = "1"; }), LogoKind::Fancy},
      {"forced off", with([](LogoFacts& f) { f.fancy_logo = "false"; }), LogoKind::Plain},
      {"other values ignored", with([](LogoFacts& f) { f.fancy_logo = "yes"; }), LogoKind::Fancy},
      {"other values ignored, redirected", with([](LogoFacts& f) { f.fancy_logo = "TRUE"; f.stdout_is_terminal = false; }),
       LogoKind::Plain},
      {"not a terminal", with([](LogoFacts& f) { f.stdout_is_terminal = false; }), LogoKind::Plain},
      {"colour off", with([](LogoFacts& f) { f.color_enabled = false; }), LogoKind::Plain},
      {"TERM unset", with([](LogoFacts& f) { f.term = ""; }), LogoKind::Plain},
      {"NO_COLOR set", with([](LogoFacts& f) { f.no_color = "1"; }), LogoKind::Plain},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseLogo(c.facts), c.want) << c.name;
}

// Streams whose standard output counts as a terminal.
std::shared_ptr<term::IOStreams> TerminalStreams() {
  auto io = term::IOStreams::ForTest();
  io->SetStdoutTTY(true);
  return io;
}

TEST_F(LogoTest, PrintsThePlainFrameExactly) {
  ScopedEnv env({{"TARNWICK_FANCY_LOGO", "false"}});
  auto io = TerminalStreams();
  ShowLogoConditional(*io, false);
  EXPECT_EQ(io->OutText(), PlainLogo());
}

TEST_F(LogoTest, FancyLogoIsForcedIntoABoxOnATerminalWithoutColour) {
  // NO_COLOR alone would lead to the plain logo. The forced setting wins over it, and the box is
  // then drawn without colour codes.
  ScopedEnv env({{"TARNWICK_FANCY_LOGO", "true"}, {"NO_COLOR", "1"}});
  auto io = TerminalStreams();
  ShowLogoConditional(*io, false);
  EXPECT_EQ(io->OutText(), FancyLogoWithoutColour());
}

// Output to a pipe or a file gets no logo, unless TARNWICK_FANCY_LOGO=true
// asks for the large one everywhere (but never among data: --silent,
// --quiet, --output).
TEST_F(LogoTest, OutputThatIsNotATerminalGetsALogoOnlyWhenAskedFor) {
  struct Case {
    const char* fancy;
    bool silent;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"true", false, FancyLogoWithoutColour()},
           {"true", true, ""},
           {"false", false, ""},
           {nullptr, false, ""},
       }) {
    ScopedEnv env({{"TARNWICK_FANCY_LOGO", c.fancy}});
    auto io = term::IOStreams::ForTest();
    // Input and error output count as terminals here, so the result can depend on standard output
    // alone.
    io->SetStdinTTY(true);
    io->SetStderrTTY(true);
    // Silence outranks the forced logo: the same "true" that prints the box in the first case
    // prints nothing here.
    if (c.silent) io->SetNarration(term::IOStreams::Narration::Off);
    ShowLogoWithContext(*io, platform::context::Background());
    const std::string name = std::string(c.fancy ? c.fancy : "(unset)") + (c.silent ? " silent" : "");
    EXPECT_EQ(io->OutText(), c.want) << name;
    EXPECT_EQ(io->ErrText(), "") << name;
  }
}

// NO_COLOR and TERM=dumb give the plain logo on a terminal.
TEST_F(LogoTest, NoColourOrADumbTerminalGetsThePlainLogo) {
  for (const auto& vars : std::vector<std::pair<const char*, const char*>>{{"NO_COLOR", "1"}, {"TERM", "dumb"}}) {
    // Starts from settings that would allow the fancy logo, whatever the test was started with.
    // The second object then changes one variable, and being destroyed first it hands back these
    // values before this one restores the outer ones.
    ScopedEnv env({{"TARNWICK_FANCY_LOGO", nullptr}, {"TERM", "xterm"}, {"NO_COLOR", nullptr}});
    ScopedEnv set({{vars.first, vars.second}});
    auto io = TerminalStreams();
    // Compared as a std::string, since comparing two char pointers would compare addresses.
    io->SetColorEnabled(vars.first != std::string("TERM"));  // TERM=dumb turns colour off
    ShowLogoConditional(*io, false);
    EXPECT_EQ(io->OutText(), PlainLogo()) << vars.first;
  }
}

TEST_F(LogoTest, FancyLogoColoursTheSharedDefaultBox) {
  auto io = term::IOStreams::ForTest();
  io->SetColorEnabled(true);
  ShowFancyLogo(*io);
  const std::string out = io->OutText();
  // The layout is checked with the codes stripped, then the codes on their own: bold cyan for the
  // border, bold bright cyan for the title.
  EXPECT_EQ(term::StripAnsi(out), FancyLogoWithoutColour());
  EXPECT_TRUE(out.starts_with("\x1b[1;36m┌─\x1b[0m\x1b[1;96m Tarnwick Platform Bootstrapper \x1b[0m")) << out;
  // Later default boxes keep the cyan bold border.
  EXPECT_TRUE(term::DefaultBox().border_style.bold);
  EXPECT_EQ(term::DefaultBox().border_style.fg, term::Color::Cyan);
}

TEST_F(LogoTest, NothingIsPrintedWhenSuppressed) {
  // The logo is forced on, so an empty output can come only from the suppression.
  ScopedEnv env({{"TARNWICK_FANCY_LOGO", "true"}});
  auto io = TerminalStreams();
  ShowLogoConditional(*io, true);
  auto suppressed = platform::context::WithValue(platform::context::Background(), std::string(suppressLogoKey), true);
  ShowLogoWithContext(*io, suppressed);
  EXPECT_EQ(io->OutText(), "");
}

TEST_F(LogoTest, ContextWithoutATrueSuppressionShowsTheLogo) {
  ScopedEnv env({{"TARNWICK_FANCY_LOGO", "false"}});
  auto bg = platform::context::Background();
  // Only a boolean true suppresses the logo. A stored false, or the string "true", has the same
  // effect as no value.
  for (auto ctx : {bg, platform::context::WithValue(bg, std::string(suppressLogoKey), false),
                   platform::context::WithValue(bg, std::string(suppressLogoKey), std::string("true"))}) {
    auto io = TerminalStreams();
    ShowLogoWithContext(*io, ctx);
    EXPECT_EQ(io->OutText(), PlainLogo());
  }
}

}  // namespace
}  // namespace tarnwick::shared::ui
