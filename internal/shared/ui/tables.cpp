#include "internal/shared/ui/tables.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::shared::ui {

namespace term = platform::term;

term::Color StatusColor(std::string_view status) {
  std::string s(status);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (s == "running" || s == "ready") return term::Color::Green;
  if (s == "pending" || s == "stopped" || s == "not ready") return term::Color::Yellow;
  if (s == "error" || s == "failed" || s == "unhealthy") return term::Color::Red;
  return term::Color::Gray;
}

ColorFunc GetStatusColor(std::string_view status) {
  term::Color color = StatusColor(status);
  return [color](std::string_view text) { return term::Paint(text, term::Style{.fg = color}); };
}

ColorFunc GetStatusColor(const term::IOStreams& io, std::string_view status) {
  term::Color color = StatusColor(status);
  bool enabled = io.ColorEnabled();
  return [color, enabled](std::string_view text) { return term::Paint(text, term::Style{.fg = color}, enabled); };
}

}  // namespace tarnwick::shared::ui
