#pragma once
// Finding files by name in a whole directory tree, fast.
//
// The walk visits every directory under the root and follows no symbolic
// link. It reads directories with large getdents64 calls, decides from each
// entry's d_type (stat only where the file system does not say), opens
// subdirectories relative to their parent's descriptor, and keeps one path
// buffer that grows and shrinks with the depth: no stat per entry and no
// path built for entries that do not match.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::sys {

struct FindOptions {
  // Called with the path of every entry that is not a directory (a regular
  // file, a symbolic link, ...) whose name is one of the names. The path is
  // root joined with the entry's relative path ("../a/b/name"; "a/b/name"
  // for the root "."); the view is valid during the call only.
  std::function<void(std::string_view path)> on_match;
  // Called for a path that could not be read (the root, a directory, an
  // entry whose type had to be asked for); the walk goes on without it.
  std::function<void(const std::string& path, const errors::Error& err)> on_error;
};

// Walks root as described above. Entries come in directory order, not sorted.
void FindByName(const std::string& root, const std::vector<std::string>& names, const FindOptions& options);

}  // namespace platform::sys
