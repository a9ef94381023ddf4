#pragma once
// Points in time as tools print them in JSON and as we write them: RFC 3339
// with optional fractional seconds and a "Z" or numeric offset.

#include <expected>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace platform::clock {

// Parses "2024-01-15T10:30:00Z", "2024-01-15T10:30:00.123456789+02:00" and the
// like. The zero time that Go-based tools print ("0001-01-01T00:00:00Z")
// becomes the zero WallTime. Fails with a message naming the text when it is
// not such a time or lies outside the years 1678 to 2261.
std::expected<WallTime, std::string> ParseRFC3339(std::string_view text);

// UTC form with as many fractional digits as needed: "2024-01-15T08:30:00.5Z".
std::string FormatRFC3339(WallTime t);

}  // namespace platform::clock
