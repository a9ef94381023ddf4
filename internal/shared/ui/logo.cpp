/*
 * Decides whether a start-up logo appears and in which form, then prints it. The context variant
 * checks its suppress key and hands over to the conditional one, which gathers stream and
 * environment facts, stops early for silent or piped output, and lets ChooseLogo pick between the
 * boxed and the plain drawing. Both drawings take their lines from the same art array.
 */
#include "internal/shared/ui/logo.h"

#include <cstdlib>

#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui {

namespace term = platform::term;
using platform::errors::Sprintf;

const std::array<std::string_view, 6> logoArt = {
    "████████╗   █████╗   ██████╗   ███╗   ██╗  ██╗    ██╗  ██╗   ██████╗  ██╗  ██╗",
    "╚══██╔══╝  ██╔══██╗  ██╔══██╗  ████╗  ██║  ██║    ██║  ██║  ██╔════╝  ██║ ██╔╝",
    "   ██║     ███████║  ██████╔╝  ██╔██╗ ██║  ██║ █╗ ██║  ██║  ██║       █████╔╝ ",
    "   ██║     ██╔══██║  ██╔══██╗  ██║╚██╗██║  ██║███╗██║  ██║  ██║       ██╔═██╗ ",
    "   ██║     ██║  ██║  ██║  ██║  ██║ ╚████║  ╚███╔███╔╝  ██║  ╚██████╗  ██║  ██╗",
    "   ╚═╝     ╚═╝  ╚═╝  ╚═╝  ╚═╝  ╚═╝  ╚═══╝   ╚══╝╚══╝   ╚═╝   ╚═════╝  ╚═╝  ╚═╝",
};


namespace {

constexpr std::string_view kTitle = "Tarnwick Platform Bootstrapper";

// Keeps an unset variable (nullopt) apart from one set to empty text. The value is copied, so
// later changes to the environment do not affect the result.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string Repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

// The override is compared exactly: "TRUE" or "1" counts as neither value and falls through to the
// terminal checks, just like an unset variable.
LogoKind ChooseLogo(const LogoFacts& facts) {
  const std::string fancy = facts.fancy_logo.value_or("");
  if (fancy == "true") return LogoKind::Fancy;
  if (fancy != "false" && facts.stdout_is_terminal && facts.color_enabled && !facts.term.empty() &&
      facts.no_color.empty()) {
    return LogoKind::Fancy;
  }
  return LogoKind::Plain;
}

LogoFacts CurrentLogoFacts(const term::IOStreams& io) {
  return LogoFacts{
      .fancy_logo = Env("TARNWICK_FANCY_LOGO"),
      .stdout_is_terminal = io.IsStdoutTTY(),
      .color_enabled = io.ColorEnabled(),
      .term = Env("TERM").value_or(""),
      .no_color = Env("NO_COLOR").value_or(""),
  };
}

void ShowLogoConditional(term::IOStreams& io, bool suppress) {
  // Streams that keep standard output for data (--silent, --quiet, --output)
  // show no logo anywhere, and neither does output that goes to a pipe or a
  // file (a script reading it wants the text, not the decoration) unless
  // TARNWICK_FANCY_LOGO=true asks for the large logo everywhere.
  if (suppress || io.Silent()) return;
  const LogoFacts facts = CurrentLogoFacts(io);
  // Without this test a pipe would still get the plain logo, since ChooseLogo has no answer for
  // showing nothing.
  if (!io.IsStdoutTTY() && facts.fancy_logo.value_or("") != "true") return;
  if (ChooseLogo(facts) == LogoKind::Fancy) {
    ShowFancyLogo(io);
  } else {
    ShowPlainLogo(io);
  }
}


void ShowLogoWithContext(term::IOStreams& io, const platform::context::Context& ctx) {
  if (const std::any* v = ctx.Value(std::string(suppressLogoKey))) {
    // The pointer form of any_cast yields null for a value of another type, so a non-bool entry is
    // ignored instead of throwing.
    if (const bool* suppress = std::any_cast<bool>(v); suppress != nullptr && *suppress) return;
  }
  ShowLogoConditional(io, false);
}


void ShowFancyLogo(term::IOStreams& io) {
  std::string content = "\n";
  for (std::string_view line : logoArt) content += " " + std::string(line) + " \n";

  // Set on the shared default box itself: later default boxes keep this border.
  term::BoxOptions& box = term::DefaultBox();
  box.border_style = term::Style{.fg = term::Color::Cyan, .bold = true};

  // A copy, so the title and its style stay with this box while the border set above remains in
  // the shared default.
  term::BoxOptions options = box;
  options.title = " " + std::string(kTitle) + " ";
  options.title_style = term::Style{.fg = term::Color::LightCyan, .bold = true};
  term::PrintBox(io, content, options);
  io.Print("\n");
}

void ShowPlainLogo(term::IOStreams& io) {
  const std::string separator = "┃" + Repeat("─", 82) + "┃\n";
  std::string out = "┏" + Repeat("━", 25) + "┫ " + std::string(kTitle) + " ┣" + Repeat("━", 26) + "┓\n";
  out += separator;
  for (std::string_view line : logoArt) out += Sprintf("%s %s %s\n", "┃", line, "┃");
  out += separator;
  out += "┗" + Repeat("━", 82) + "┛\n";
  out += "\n";
  io.Print(out);
}

}  // namespace tarnwick::shared::ui
