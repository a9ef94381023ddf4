#pragma once
// The start-up logo and the rule that picks one of its two forms: a fancy
// one in a coloured box for capable terminals, and a plain framed one for
// other terminals (NO_COLOR, dumb terminals). Output that is not a terminal
// (a pipe, a file) gets no logo at all.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::ui {

// The product name in block capitals: six lines of exactly 78 columns.
extern const std::array<std::string_view, 6> logoArt;

// Context key under which a boolean true suppresses the logo in
// ShowLogoWithContext.
inline constexpr std::string_view suppressLogoKey = "suppressLogo";

enum class LogoKind { Plain, Fancy };

// The facts the choice depends on. Unset environment variables are empty
// optionals (TERM and NO_COLOR only matter when non-empty, so empty text
// there is fine too).
struct LogoFacts {
  std::optional<std::string> fancy_logo{};  // TARNWICK_FANCY_LOGO
  bool stdout_is_terminal = false;
  bool color_enabled = false;
  std::string term{};      // TERM
  std::string no_color{};  // NO_COLOR
};

// "true" forces the fancy logo; otherwise it needs a terminal with colour
// on, a non-empty TERM, an empty NO_COLOR and TARNWICK_FANCY_LOGO not
// "false".
LogoKind ChooseLogo(const LogoFacts& facts);
// The facts of this process and these streams.
LogoFacts CurrentLogoFacts(const platform::term::IOStreams& io);

// Prints the logo chosen by ChooseLogo when standard output is a terminal;
// nothing under suppress, silent streams or any other standard
// output.
void ShowLogoConditional(platform::term::IOStreams& io, bool suppress);
// As ShowLogoConditional(false), unless ctx carries true
// under suppressLogoKey.
void ShowLogoWithContext(platform::term::IOStreams& io, const platform::context::Context& ctx);

// The two forms. The fancy one sets the kit's default box border to cyan
// bold for the rest of the run.
void ShowFancyLogo(platform::term::IOStreams& io);
void ShowPlainLogo(platform::term::IOStreams& io);

}  // namespace tarnwick::shared::ui
