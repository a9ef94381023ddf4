/*
 * Declares the force and dry-run switches on a command's persistent flag set, so that parsing
 * writes straight into the CommonFlags record the manager points to.
 */
#include "internal/shared/flags/flag_manager.h"

#include "platform/cli/command.h"

namespace tarnwick::shared::flags {

void FlagManager::AddCommonFlags(platform::cli::Command& cmd) const {
  auto& fs = cmd.PersistentFlags();
  if (common_ == nullptr) {
    fs.BoolP("force", "f", false, "Skip confirmation prompts");
    fs.Bool("dry-run", false, "Show what would be done without executing");
    return;
  }
  // The flag set works through these field addresses, so the record must outlive parsing.
  fs.BoolVarP(&common_->Force, "force", "f", false, "Skip confirmation prompts");
  fs.BoolVar(&common_->DryRun, "dry-run", false, "Show what would be done without executing");
}

FlagManager NewFlagManager(CommonFlags* common) { return FlagManager(common); }

}  // namespace tarnwick::shared::flags
