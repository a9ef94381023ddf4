#pragma once
// The registry of files an installation writes into the user's directories,
// with what is needed to put each back: the earlier content (in memory or in a
// backup copy on disk) for a file that existed, or deletion for a file the
// program generated. Restores never fail as a whole; a file that cannot be
// restored becomes a warning line (verbose only) and the others go on.

#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::files {

using Error = platform::errors::Error;
using IOStreams = platform::term::IOStreams;

// One managed file.
struct FileBackup {
  std::string OriginalPath{};     // the managed file
  std::string BackupPath{};       // backup copy on disk; empty when there is none
  bool ContentOnly = false;       // the earlier content is held in OriginalContent
  std::string OriginalContent{};  // the earlier bytes, for ContentOnly entries
  bool FileExisted = false;       // whether the file existed when it was registered
  unsigned OriginalMode = 0;      // its permission bits then (0: not known)
};

class FileCleanup {
 public:
  // Reports go to io, which must outlive the registry.
  explicit FileCleanup(IOStreams& io) : io_(&io) {}

  // With enabled, RestoreFilesWithResult keeps generated files until a
  // successful run.
  void SetCleanupOnSuccessOnly(bool enabled) { cleanupOnSuccess_ = enabled; }

  // Registers a file the program is about to create; restoring it deletes it.
  // Always returns no error.
  Error RegisterTempFile(const std::string& filePath);

  // Records path before the program changes it. A missing path is registered
  // like RegisterTempFile. An existing file is kept in memory (contentOnly)
  // or copied to a private backup file in the temporary directory, which the
  // restore copies back and then deletes. Errors ("failed to back up <path>:
  // ...") leave the registry and the disk unchanged.
  Error BackupFile(const std::string& path, bool contentOnly);

  // Forced restore after a failure or an interrupt: every entry is put back.
  Error RestoreFiles(bool verbose);
  // RestoreFilesWithResult(verbose, true).
  Error RestoreFilesOnSuccess(bool verbose);
  // Puts entries back; with cleanup-on-success enabled and success false,
  // generated files are kept. Always returns no error.
  Error RestoreFilesWithResult(bool verbose, bool success);

  const std::vector<FileBackup>& Backups() const { return backups_; }
  bool CleanupOnSuccessOnly() const { return cleanupOnSuccess_; }

 private:
  enum class Mode { Forced, ResultAware };

  IOStreams& io() const { return *io_; }
  Error restoreAll(bool verbose, bool success, Mode mode);
  Error restoreFile(const FileBackup& backup, bool verbose);
  void cleanupBackupFiles(bool verbose, const std::vector<bool>& failed);

  IOStreams* io_;
  std::vector<FileBackup> backups_;
  bool cleanupOnSuccess_ = false;
};

FileCleanup NewFileCleanup(IOStreams& io);

}  // namespace tarnwick::shared::files
