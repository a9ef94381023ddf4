#pragma once
// The two standard message blocks: "nothing to act on" (with the commands
// that create and list the resource) and "operation failed" (with numbered
// troubleshooting tips).

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui {

// A line that is the only explanation of what comes next (why a command is
// about to fail, what a question still being asked is about): printed like
// platform::term::PrintLine, but never dropped; with narration off
// (--silent) it goes to standard error.
void Explain(platform::term::IOStreams& io, platform::term::LineKind kind, std::string_view text);

struct TroubleshootingTip {
  std::string Description;  // what to do, e.g. "Check cluster exists:"
  std::string Command;      // the command line to type
};

// A warning line, then a default-style box telling how to create or list the
// missing resources.
void ShowNoResourcesMessage(platform::term::IOStreams& io, const std::string& resourceType,
                            const std::string& operation, const std::string& createCommand,
                            const std::string& listCommand);

// An error line naming the operation and resource, the error's text, and the
// tips as a numbered table (a plain numbered list if the table cannot be
// drawn).
void ShowOperationError(platform::term::IOStreams& io, const std::string& operation, const std::string& resourceName,
                        const platform::errors::Error& err, const std::vector<TroubleshootingTip>& tips);

}  // namespace tarnwick::shared::ui
