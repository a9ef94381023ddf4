#pragma once
// The flag records of the five cluster commands. Each starts with its own copy
// of the group-wide switches (GlobalFlags), refreshed from the group's parsed
// values before the command runs. delete and cleanup also carry a Force of
// their own: their local --force is bound to it, so inside those commands the
// record's own field is the one that counts.

#include <string>

#include "internal/shared/flags/common_flags.h"

namespace tarnwick::cluster::models {

using shared::flags::CommonFlags;

struct CreateFlags {
  CommonFlags GlobalFlags;
  std::string ClusterType;
  int NodeCount = 0;
  std::string K8sVersion;
  bool SkipWizard = false;
};

struct ListFlags {
  CommonFlags GlobalFlags;
  bool Quiet = false;
};

struct StatusFlags {
  CommonFlags GlobalFlags;
  bool Detailed = false;
  bool NoApps = false;
};

struct DeleteFlags {
  CommonFlags GlobalFlags;
  bool Force = false;  // --force: no question, and k3d's forced deletion
  bool Yes = false;    // --yes: delete without asking
};

struct CleanupFlags {
  CommonFlags GlobalFlags;
  bool Force = false;
  bool Yes = false;  // --yes: clean up without asking
};

}  // namespace tarnwick::cluster::models
