#pragma once
// Durations written the way users write them on a command line or in a
// setting: a sequence of numbers, each with a unit, such as "30s", "1h",
// "2m30s", "1.5h" or "250ms" (units ns, us, ms, s, m, h). The same compact
// form platform::errors::FormatDuration prints.

#include <expected>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace platform::clock {

// Fails with `invalid duration "<text>"` (or `... unknown unit "x"`, `...
// missing unit`) for anything else, including a negative duration and one
// too large for the clock.
std::expected<Duration, std::string> ParseDuration(std::string_view text);

}  // namespace platform::clock
