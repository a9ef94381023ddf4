#pragma once
// Registers the switches every cluster command shares (--verbose/-v,
// --force/-f, --dry-run) on a command as inherited flags, bound to one
// CommonFlags record so the commands below can read the parsed values.

#include "internal/shared/flags/common_flags.h"

namespace platform::cli {
class Command;
}

namespace tarnwick::shared::flags {

class FlagManager {
 public:
  // common may be null: the flags are still accepted, into storage of the
  // flag set that nothing reads.
  explicit FlagManager(CommonFlags* common) : common_(common) {}

  // The three switches as persistent flags of cmd; each writes its default
  // (false) into the bound field at once.
  void AddCommonFlags(platform::cli::Command& cmd) const;

  CommonFlags* Common() const { return common_; }

 private:
  CommonFlags* common_;
};

FlagManager NewFlagManager(CommonFlags* common);

}  // namespace tarnwick::shared::flags
