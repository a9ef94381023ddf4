#pragma once
// Colours for status words in tables and status screens.

#include <functional>
#include <string>
#include <string_view>

#include "platform/term/iostreams.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui {

using ColorFunc = std::function<std::string(std::string_view)>;

// The colour for a status, ignoring case: running/ready green;
// pending/stopped/not ready yellow; error/failed/unhealthy red; else gray.
platform::term::Color StatusColor(std::string_view status);

// A function that paints text in StatusColor(status). The first form follows
// the process-wide colour switch at the time it is called; the second the
// given streams' switch.
ColorFunc GetStatusColor(const platform::term::IOStreams& io, std::string_view status);

}  // namespace tarnwick::shared::ui
