#pragma once
// The flag records of the five cluster commands. Each starts with its own copy
// of the group-wide switches (GlobalFlags), refreshed from the group's parsed
// values before the command runs. delete and cleanup also carry a Force of
// their own: their local --force is bound to it, so inside those commands the
// record's own field is the one that counts.

#include <string>
#include <vector>

#include "internal/shared/flags/common_flags.h"

namespace tarnwick::cluster::models {

using shared::flags::CommonFlags;

struct CreateFlags {
  CommonFlags GlobalFlags;
  std::string ClusterType;
  int NodeCount = 0;
  std::string K8sVersion;
  bool SkipWizard = false;
  std::string ConfigFile;          // --config/-c: a cluster file
  int Servers = 1;                 // --servers
  std::vector<std::string> Ports;  // --port, repeatable, as typed
  int APIPort = 0;                 // --api-port; 0: a free one
  bool Registry = false;           // --registry
  int RegistryPort = 0;            // --registry-port; 0: a free one
  bool NoSwitchContext = false;    // --no-switch-context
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

// cluster start and cluster stop have only the group's switches.
struct LifecycleFlags {
  CommonFlags GlobalFlags;
};

struct CleanupFlags {
  CommonFlags GlobalFlags;
  bool Force = false;
  bool Yes = false;  // --yes: clean up without asking
};

}  // namespace tarnwick::cluster::models
