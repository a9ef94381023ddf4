#include "internal/shared/files/cleanup.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"

namespace tarnwick::shared::files {

using platform::errors::Errorf;
using platform::errors::Sprintf;
namespace sys = platform::sys;
namespace term = platform::term;

namespace {

// Mode for a file that does not exist yet: 0666 less the usual 022 mask.
constexpr mode_t kNewFileMode = 0644;

// Replaces path's content with data through a temporary file renamed into
// place, so an interrupted restore never leaves a half-written file. The file
// gets mode when it is known (the bits it had when it was recorded: a 0600
// file holding secrets comes back 0600 even if it was deleted or replaced
// meanwhile), else keeps the bits it has now.
Error replaceContent(const std::string& path, const std::string& data, mode_t mode) {
  if (mode == 0) {
    mode = kNewFileMode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }
  return sys::WriteFileAtomic(path, data, mode);
}

// Copies src over dst, creating dst's missing parent directories (0755).
Error copyFile(const std::string& src, const std::string& dst, mode_t mode) {
  std::string data;
  if (Error err = sys::ReadFile(src, data)) return err;
  if (Error err = sys::MakeDirs(sys::DirName(dst), 0755)) return err;
  return replaceContent(dst, data, mode);
}

}  // namespace

Error FileCleanup::RegisterTempFile(const std::string& filePath) {
  backups_.push_back(FileBackup{.OriginalPath = filePath});
  return {};
}

Error FileCleanup::BackupFile(const std::string& path, bool contentOnly) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return RegisterTempFile(path);
    return Errorf("failed to back up %s: %w", path, sys::PathError("stat", path, errno));
  }
  if (!S_ISREG(st.st_mode)) return Errorf("failed to back up %s: not a regular file", path);

  std::string content;
  if (Error err = sys::ReadFile(path, content)) return Errorf("failed to back up %s: %w", path, err);

  if (contentOnly) {
    backups_.push_back(FileBackup{.OriginalPath = path,
                                  .ContentOnly = true,
                                  .OriginalContent = std::move(content),
                                  .FileExisted = true,
                                  .OriginalMode = static_cast<unsigned>(st.st_mode & 07777)});
    return {};
  }

  // The copy lives in the temporary directory under a unique private name, so
  // it can never clobber a file of the user's.
  sys::TempFile copy;
  if (Error err = sys::TempFile::Create(sys::TempDir(), "tarnwick-backup-" + sys::BaseName(path) + "-", "", copy)) {
    return Errorf("failed to back up %s: %w", path, err);
  }
  if (Error err = copy.Write(content)) return Errorf("failed to back up %s: %w", path, err);
  if (Error err = copy.Close()) return Errorf("failed to back up %s: %w", path, err);
  backups_.push_back(FileBackup{.OriginalPath = path,
                                .BackupPath = copy.path(),
                                .FileExisted = true,
                                .OriginalMode = static_cast<unsigned>(st.st_mode & 07777)});
  copy.Release();
  return {};
}

Error FileCleanup::RestoreFiles(bool verbose) { return restoreAll(verbose, false, Mode::Forced); }

Error FileCleanup::RestoreFilesOnSuccess(bool verbose) { return RestoreFilesWithResult(verbose, true); }

Error FileCleanup::RestoreFilesWithResult(bool verbose, bool success) {
  return restoreAll(verbose, success, Mode::ResultAware);
}

Error FileCleanup::restoreAll(bool verbose, bool success, Mode mode) {
  IOStreams& out = io();
  if (backups_.empty()) {
    if (verbose) term::Info(out, "No files to restore");
    return {};
  }

  int restored = 0;
  std::vector<bool> failed(backups_.size(), false);
  for (size_t i = 0; i < backups_.size(); ++i) {
    const FileBackup& backup = backups_[i];
    const bool keep = mode == Mode::ResultAware && cleanupOnSuccess_ && !backup.FileExisted && !success;
    if (keep) {
      if (verbose)
        term::Info(out, Sprintf("⏳ Keeping temporary file until successful completion: %s\n", backup.OriginalPath));
      continue;
    }
    if (Error err = restoreFile(backup, verbose)) {
      failed[i] = true;
      if (verbose) term::Warning(out, Sprintf("Failed to restore %s: %v\n", backup.OriginalPath, err));
      continue;
    }
    ++restored;
  }

  if (restored > 0 && verbose) {
    if (success) {
      term::Success(out, Sprintf("✅ Cleaned up %d temporary file(s) after successful operation\n", restored));
    } else if (mode == Mode::Forced) {
      term::Success(out, Sprintf("✅ Cleaned up %d file(s) after interruption\n", restored));
    } else {
      term::Success(out, Sprintf("✅ Cleaned up %d file(s) after failed operation\n", restored));
    }
  }

  cleanupBackupFiles(verbose, failed);
  return {};
}

Error FileCleanup::restoreFile(const FileBackup& backup, bool verbose) {
  IOStreams& out = io();
  if (backup.FileExisted) {
    if (backup.ContentOnly) {
      if (Error err = replaceContent(backup.OriginalPath, backup.OriginalContent, backup.OriginalMode)) {
        return Errorf("failed to restore file from memory: %w", err);
      }
    } else if (Error err = copyFile(backup.BackupPath, backup.OriginalPath, backup.OriginalMode)) {
      return Errorf("failed to restore from backup file: %w", err);
    }
    if (verbose) term::Success(out, Sprintf("✓ Restored original: %s\n", backup.OriginalPath));
    return {};
  }

  // A generated file: deleting it restores the earlier state. One that is
  // already gone counts as deleted.
  if (Error err = sys::RemoveFile(backup.OriginalPath)) {
    return Errorf("failed to remove file that didn't exist originally: %w", err);
  }
  if (verbose) term::Success(out, Sprintf("✓ Removed generated file: %s\n", backup.OriginalPath));
  return {};
}

void FileCleanup::cleanupBackupFiles(bool verbose, const std::vector<bool>& failed) {
  IOStreams& out = io();
  for (size_t i = 0; i < backups_.size(); ++i) {
    const FileBackup& backup = backups_[i];
    if (backup.ContentOnly || backup.BackupPath.empty()) continue;
    // The copy is the only record of the earlier content while its file could
    // not be put back: deleting it would lose the user's data.
    if (failed[i] && sys::Exists(backup.BackupPath)) {
      if (verbose) term::Warning(out, Sprintf("Backup of %s kept at %s\n", backup.OriginalPath, backup.BackupPath));
      continue;
    }
    if (Error err = sys::RemoveFile(backup.BackupPath)) {
      if (verbose) term::Warning(out, Sprintf("Failed to remove backup file %s: %v\n", backup.BackupPath, err));
    }
  }
}

FileCleanup NewFileCleanup(IOStreams& io) { return FileCleanup(io); }

}  // namespace tarnwick::shared::files
