/*
 * Prints the standard blocks for missing resources and failed operations, plus single lines that
 * must survive silent mode. Each block is put together from message lines, plain prints and a box
 * or table, with names and commands painted before they are inserted, so that the colour covers
 * just those parts. The failure block adapts to where the two output streams go and to whether
 * tips were passed.
 */
#include "internal/shared/ui/messages.h"

#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "platform/term/style.h"
#include "platform/term/table.h"

namespace tarnwick::shared::ui {

void Explain(platform::term::IOStreams& io, platform::term::LineKind kind, std::string_view text) {
  using platform::term::IOStreams;
  if (io.GetNarration() == IOStreams::Narration::Off) {
    // Colour needs both the general switch and a terminal on standard error, because that stream
    // may be redirected to a file on its own.
    io.PrintErr(platform::term::FormatLine(kind, text, io.ColorEnabled() && io.IsStderrTTY()));
    return;
  }
  platform::term::PrintLine(io, kind, text);
}

namespace term = platform::term;
using platform::errors::Sprintf;

namespace {

std::string Colored(const term::IOStreams& io, std::string_view text, term::Color color) {
  return term::Paint(text, term::Style{.fg = color}, io.ColorEnabled());
}

}  // namespace

void ShowNoResourcesMessage(term::IOStreams& io, const std::string& resourceType, const std::string& operation,
                            const std::string& createCommand, const std::string& listCommand) {
  term::Warning(io, Sprintf("No %s found for %s operation\n", resourceType, operation));
  io.Print("\n");
  std::string body = Sprintf(
      "No %s are currently available.\n\nTo get started:\n  • Create a new %s: %s\n  • List existing %s: %s\n\nNeed "
      "help? Try: %s",
      resourceType, resourceType, Colored(io, createCommand, term::Color::Green), resourceType,
      Colored(io, listCommand, term::Color::Cyan), Colored(io, "--help", term::Color::Gray));
  term::PrintDefaultBox(io, body, Sprintf(" No %s Available ", resourceType));
  io.Print("\n");
}

void ShowOperationError(term::IOStreams& io, const std::string& operation, const std::string& resourceName,
                        const platform::errors::Error& err, const std::vector<TroubleshootingTip>& tips) {
  term::Error(io, Sprintf("Operation '%s' failed for %s\n", operation, Colored(io, resourceName, term::Color::Cyan)));
  // An empty error still gets a readable line rather than a blank.
  const std::string details = err ? err.Message() : "unknown error";
  // With both streams on the terminal, the entry point's "Error: <details>"
  // line shows on the same screen: the details are said there, once.
  if (io.IsStdoutTTY() && io.IsStderrTTY()) {
    io.Print("\n");
  } else {
    io.Print(Sprintf("Error details: %s\n\n", Colored(io, details, term::Color::Red)));
  }

  // With no tips the heading is left out too, and just the closing blank line follows.
  if (!tips.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < tips.size(); ++i) {
      // Numbers shown start at 1 while i starts at 0, so the first tip gets "1."; description and
      // command share the second cell.
      rows.push_back({Sprintf("%d.", i + 1), Colored(io, tips[i].Description, term::Color::Gray) + " " +
                                                 Colored(io, tips[i].Command, term::Color::Cyan)});
    }
    term::Info(io, "Troubleshooting Tips:");
    // The result is tested before it is used; when it holds no table, the same tips are rebuilt as
    // text lines and still reach the reader.
    if (auto table = term::RenderTable(rows, term::TableOptions{}, io.ColorEnabled())) {
      io.Print(*table);
    } else {
      std::string fallback = "Troubleshooting:\n";
      for (size_t i = 0; i < tips.size(); ++i) {
        fallback += Sprintf("  %d. %s: %s\n", i + 1, tips[i].Description, Colored(io, tips[i].Command, term::Color::Cyan));
      }
      io.Print(fallback);
    }
  }
  io.Print("\n");
}

}  // namespace tarnwick::shared::ui
