#pragma once
// The version of this very build. The definition is not in the source tree:
// the build writes it (scripts/version.cmake) into a small source file of
// its own that only the program links, so a new commit recompiles that file
// alone. Tests use cmd::DefaultVersionInfo instead.

namespace tarnwick::cmd::version {

struct BuildInfo {
  const char* Version;  // from `git describe`, or the project's version outside a checkout
  const char* Commit;   // short commit hash, "unknown" outside a checkout
  const char* Date;     // UTC, "2006-01-02T15:04:05Z"; SOURCE_DATE_EPOCH when set
};

extern const BuildInfo kBuild;

}  // namespace tarnwick::cmd::version
