#pragma once
// The switches every cluster command shares. The cluster group registers them
// once as inherited flags; each command record keeps its own copy, refreshed
// from the group's values before the command runs.

namespace tarnwick::shared::flags {

struct CommonFlags {
  bool Verbose = false;
  bool DryRun = false;
  bool Force = false;
};

}  // namespace tarnwick::shared::flags
