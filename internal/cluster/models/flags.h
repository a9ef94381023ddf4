#pragma once
// Registration of the cluster commands' flags on the command-line parser.
// Registering a flag stores its default in the bound field at once, replacing
// whatever the record held before: after registration a CreateFlags holds an
// empty type, 3 nodes and an empty version, whatever it was preset to.

#include "internal/cluster/models/flag_records.h"

namespace platform::cli {
class Command;
}

namespace tarnwick::cluster::models {

// --type/-t, --nodes/-n, --version, --skip-wizard (local flags).
void AddCreateFlags(platform::cli::Command& cmd, CreateFlags& flags);
// --quiet/-q.
void AddListFlags(platform::cli::Command& cmd, ListFlags& flags);
// --detailed/-d, --no-apps.
void AddStatusFlags(platform::cli::Command& cmd, StatusFlags& flags);
// --force/-f, bound to the record's own Force.
void AddDeleteFlags(platform::cli::Command& cmd, DeleteFlags& flags);
// --force/-f, bound to the record's own Force, and --yes/-y.
void AddCleanupFlags(platform::cli::Command& cmd, CleanupFlags& flags);
// The group-wide switches --verbose/-v, --force/-f and --dry-run as inherited
// (persistent) flags of cmd, bound to global.
void AddGlobalFlags(platform::cli::Command& cmd, CommonFlags& global);

}  // namespace tarnwick::cluster::models
