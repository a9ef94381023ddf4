/*
 * Maps status words to colours and wraps the choice in a painting function.
 */
#include "internal/shared/ui/tables.h"

#include "platform/text/strings.h"

namespace tarnwick::shared::ui {

namespace term = platform::term;

term::Color StatusColor(std::string_view status) {
  const std::string s = platform::text::ToLower(status);
  if (s == "running" || s == "ready") return term::Color::Green;
  if (s == "pending" || s == "stopped" || s == "not ready") return term::Color::Yellow;
  if (s == "error" || s == "failed" || s == "unhealthy") return term::Color::Red;
  return term::Color::Gray;
}

ColorFunc GetStatusColor(const term::IOStreams& io, std::string_view status) {
  term::Color color = StatusColor(status);
  bool enabled = io.ColorEnabled();
  // Colour and switch are captured by value, so the function stays usable after io and status are
  // gone, and later changes to the switch do not reach it.
  return [color, enabled](std::string_view text) { return term::Paint(text, term::Style{.fg = color}, enabled); };
}

}  // namespace tarnwick::shared::ui
