#pragma once
// The source tree's root, for tests that need files from it (fake tools,
// helper scripts): $TARNWICK_SOURCE_DIR when set (ctest sets it), else found
// from this header's own path, which the compiler gives relative to the
// build directory, where the test binary lives too.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sys/fs.h"

namespace tarnwick::testing {

inline std::string SourceDir() {
  if (const char* dir = std::getenv("TARNWICK_SOURCE_DIR"); dir && *dir) return dir;
  std::string support = platform::sys::DirName(__FILE__);  // <root>/tests/support
  if (!support.starts_with('/')) {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) support = platform::sys::JoinPath(platform::sys::DirName(std::string(exe, static_cast<size_t>(n))), support);
  }
  return platform::sys::DirName(platform::sys::DirName(support));
}

}  // namespace tarnwick::testing
