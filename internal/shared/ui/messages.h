#pragma once
// The two standard message blocks: "nothing to act on" (with the commands
// that create and list the resource) and "operation failed" (with numbered
// troubleshooting tips).

#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::ui {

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
