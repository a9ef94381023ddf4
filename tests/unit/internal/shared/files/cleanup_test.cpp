/*
 * Runs a registry of files through recording and restoring, against real files in a temporary
 * directory. A generated file is registered by path and deleted on restore. An existing file is
 * backed up, as a copy on disk or as bytes in memory, and its content is put back. The restore
 * calls stand for a forced clean-up, a success and a known outcome. A single entry that fails
 * shows up as a warning in the captured output, not as a returned error.
 */
#include "internal/shared/files/cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/sys/fs.h"

namespace tarnwick::shared::files {
namespace {

namespace sys = platform::sys;

// Each test works in its own temporary directory, which also serves as the
// temporary directory for backup copies, so nothing escapes it.
class FileCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means the call succeeded.
    // The directory is created before TMPDIR changes, so it lands in the outer temporary
    // directory.
    ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "cleanup-test-", dir_));
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    io_ = platform::term::IOStreams::ForTest();
  }
  // Runs before the fixture's members are destroyed, so dir_ still exists while TMPDIR points into
  // it.
  void TearDown() override {
    if (oldTmp_) {
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::string Path(const std::string& name) const { return sys::JoinPath(dir_.path(), name); }
  // A failed ASSERT leaves this helper alone: the test is marked as failed, but its body runs on.
  void Write(const std::string& path, const std::string& data) { ASSERT_FALSE(sys::WriteFileAtomic(path, data, 0644)); }
  std::string Read(const std::string& path) {
    std::string data;
    EXPECT_FALSE(sys::ReadFile(path, data)) << path;
    return data;
  }
  // Uses the streams io_ points at now, so a test that replaces io_ has to do so before calling
  // this.
  FileCleanup Fresh() { return NewFileCleanup(*io_); }

  sys::TempDirectory dir_;
  // Empty when TMPDIR was unset before the test, which is not the same as being set to an empty
  // string.
  std::optional<std::string> oldTmp_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

TEST_F(FileCleanupTest, NothingRegistered) {
  FileCleanup cleanup = NewFileCleanup(*io_);
  EXPECT_FALSE(cleanup.CleanupOnSuccessOnly());
  for (bool verbose : {false, true}) {
    EXPECT_FALSE(cleanup.RestoreFiles(verbose));
    EXPECT_FALSE(cleanup.RestoreFilesOnSuccess(verbose));
    EXPECT_FALSE(cleanup.RestoreFilesWithResult(verbose, false));
  }
  // Three lines, not six: the three calls of the verbose round print one each, and those of the
  // quiet round print nothing.
  EXPECT_EQ(io_->OutText(), "INFO: No files to restore\nINFO: No files to restore\nINFO: No files to restore\n");
}

TEST_F(FileCleanupTest, GeneratedFilesAreDeletedAndMissingOnesCountAsDeleted) {
  struct Case {
    const char* name;
    std::function<Error(FileCleanup&)> restore;
    const char* summary;
  };
  Case cases[] = {
      {"forced", [](FileCleanup& c) { return c.RestoreFiles(true); },
       "SUCCESS: ✅ Cleaned up 2 file(s) after interruption\n"},
      {"on success", [](FileCleanup& c) { return c.RestoreFilesOnSuccess(true); },
       "SUCCESS: ✅ Cleaned up 2 temporary file(s) after successful operation\n"},
      {"failed, keep-until-success off", [](FileCleanup& c) { return c.RestoreFilesWithResult(true, false); },
       "SUCCESS: ✅ Cleaned up 2 file(s) after failed operation\n"},
  };
  for (const auto& c : cases) {
    // New streams for each case, so the output compared below holds this case's lines alone.
    io_ = platform::term::IOStreams::ForTest();
    const std::string made = Path("helm-values-tmp.yaml");
    // Registered but not created. Its removal still reports success, which is why each summary
    // counts 2 files.
    const std::string never = Path("never-written.yaml");
    Write(made, "a: 1\n");
    FileCleanup cleanup = Fresh();
    EXPECT_FALSE(cleanup.RegisterTempFile(made));
    EXPECT_FALSE(cleanup.RegisterTempFile(never));

    EXPECT_FALSE(c.restore(cleanup)) << c.name;
    EXPECT_FALSE(sys::Exists(made)) << c.name;
    // Compared before the second restore, whose own lines would be added to the same output.
    EXPECT_EQ(io_->OutText(), "SUCCESS: ✓ Removed generated file: " + made +
                                  "\nSUCCESS: ✓ Removed generated file: " + never + "\n" + c.summary)
        << c.name;
    // The registry is kept: a second restore repeats harmlessly.
    EXPECT_EQ(cleanup.Backups().size(), 2u);
    EXPECT_FALSE(c.restore(cleanup)) << c.name;
  }
}

TEST_F(FileCleanupTest, BackupsPutEarlierContentBack) {
  const std::string onDisk = Path("values.yaml");
  const std::string inMemory = Path("notes.txt");
  const std::string absent = Path("new.yaml");
  Write(onDisk, "original\n");
  ASSERT_EQ(::chmod(onDisk.c_str(), 0600), 0);
  // The length is given because the text has a zero byte in the middle: 5 + 1 + 4 = 10 bytes.
  // Built from the pointer alone, the string would end after "bytes".
  Write(inMemory, std::string("bytes\0kept", 10));
  ASSERT_EQ(::chmod(inMemory.c_str(), 0640), 0);

  FileCleanup cleanup = Fresh();
  ASSERT_FALSE(cleanup.BackupFile(onDisk, false));
  ASSERT_FALSE(cleanup.BackupFile(inMemory, true));
  ASSERT_FALSE(cleanup.BackupFile(absent, false));

  // Entries keep the order of the calls above: 0 is the copy on disk, 1 the copy in memory, 2 the
  // file that did not exist.
  const auto& entries = cleanup.Backups();
  ASSERT_EQ(entries.size(), 3u);
  // Kept for the check after the restore that the copy itself has been removed.
  const std::string backupPath = entries[0].BackupPath;
  EXPECT_TRUE(entries[0].FileExisted);
  EXPECT_FALSE(entries[0].ContentOnly);
  // The copy lands here because SetUp pointed TMPDIR at this directory.
  EXPECT_EQ(sys::DirName(backupPath), dir_.path());
  EXPECT_EQ(Read(backupPath), "original\n");
  EXPECT_TRUE(entries[1].ContentOnly);
  EXPECT_TRUE(entries[1].BackupPath.empty());
  EXPECT_EQ(entries[1].OriginalContent, std::string("bytes\0kept", 10));
  EXPECT_FALSE(entries[2].FileExisted);

  // Rewritten meanwhile with other permission bits, and deleted: each comes
  // back with the bits it had when it was recorded.
  Write(onDisk, "changed\n");
  ASSERT_FALSE(sys::RemoveFile(inMemory));
  Write(absent, "generated\n");

  EXPECT_FALSE(cleanup.RestoreFiles(true));
  EXPECT_EQ(Read(onDisk), "original\n");
  struct stat st {};
  ASSERT_EQ(::stat(onDisk.c_str(), &st), 0);
  // The mask drops the file type bits that stat reports along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(inMemory), std::string("bytes\0kept", 10));
  ASSERT_EQ(::stat(inMemory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(sys::Exists(absent));
  EXPECT_FALSE(sys::Exists(backupPath));
  EXPECT_EQ(io_->OutText(), "SUCCESS: ✓ Restored original: " + onDisk + "\nSUCCESS: ✓ Restored original: " + inMemory +
                                "\nSUCCESS: ✓ Removed generated file: " + absent +
                                "\nSUCCESS: ✅ Cleaned up 3 file(s) after interruption\n");
}

TEST_F(FileCleanupTest, KeepsGeneratedFilesAfterAFailureWhenAskedTo) {
  const std::string generated = Path("helm-values-tmp.yaml");
  const std::string existing = Path("helm-values.yaml");
  Write(existing, "mine\n");
  FileCleanup cleanup = Fresh();
  cleanup.SetCleanupOnSuccessOnly(true);
  ASSERT_FALSE(cleanup.RegisterTempFile(generated));
  ASSERT_FALSE(cleanup.BackupFile(existing, true));
  Write(generated, "tmp\n");
  Write(existing, "edited\n");

  // The second argument is the outcome, here a failure. The setting holds back the generated file
  // but not the backup, so the summary counts 1 file although two are registered.
  EXPECT_FALSE(cleanup.RestoreFilesWithResult(true, false));
  EXPECT_EQ(Read(generated), "tmp\n");
  EXPECT_EQ(Read(existing), "mine\n");
  EXPECT_EQ(io_->OutText(), "INFO: ⏳ Keeping temporary file until successful completion: " + generated +
                                "\nSUCCESS: ✓ Restored original: " + existing +
                                "\nSUCCESS: ✅ Cleaned up 1 file(s) after failed operation\n");

  // Success, or the forced restore, removes it.
  EXPECT_FALSE(cleanup.RestoreFilesWithResult(false, true));
  EXPECT_FALSE(sys::Exists(generated));
  // Written again so that the forced restore has something to delete. The setting is still on,
  // which shows that RestoreFiles disregards it.
  Write(generated, "tmp\n");
  EXPECT_FALSE(cleanup.RestoreFiles(false));
  EXPECT_FALSE(sys::Exists(generated));
}

TEST_F(FileCleanupTest, OneFailingEntryDoesNotStopTheOthers) {
  const std::string lostBackup = Path("a.yaml");
  const std::string generated = Path("b.yaml");
  Write(lostBackup, "a\n");
  FileCleanup cleanup = Fresh();
  ASSERT_FALSE(cleanup.BackupFile(lostBackup, false));
  ASSERT_FALSE(cleanup.RegisterTempFile(generated));
  // Index 0 belongs to the backup because BackupFile was called before RegisterTempFile. Deleting
  // the copy behind the registry's back makes that entry fail first, with the generated file still
  // to come.
  const std::string backupPath = cleanup.Backups()[0].BackupPath;
  ASSERT_FALSE(sys::RemoveFile(backupPath));
  Write(lostBackup, "changed\n");
  Write(generated, "b\n");

  EXPECT_FALSE(cleanup.RestoreFiles(true));
  // With no copy to read, the file keeps its current content instead of being emptied or deleted.
  EXPECT_EQ(Read(lostBackup), "changed\n");
  EXPECT_FALSE(sys::Exists(generated));
  EXPECT_EQ(io_->OutText(), "WARNING: Failed to restore " + lostBackup + ": failed to restore from backup file: open " +
                                backupPath + ": no such file or directory\nSUCCESS: ✓ Removed generated file: " +
                                generated + "\nSUCCESS: ✅ Cleaned up 1 file(s) after interruption\n");

  // Quiet restores say nothing, whatever happens.
  auto quiet = platform::term::IOStreams::ForTest();
  // A registry of its own, so that the failure here cannot be mixed up with the entries and output
  // of the first one.
  FileCleanup again = NewFileCleanup(*quiet);
  ASSERT_FALSE(again.BackupFile(lostBackup, false));
  ASSERT_FALSE(sys::RemoveFile(again.Backups()[0].BackupPath));
  EXPECT_FALSE(again.RestoreFiles(false));
  EXPECT_EQ(quiet->OutText(), "");
}

TEST_F(FileCleanupTest, ABackupWhoseFileCannotBePutBackIsKept) {
  const std::string sub = Path("sub");
  const std::string file = sys::JoinPath(sub, "values.yaml");
  ASSERT_FALSE(sys::MakeDirs(sub, 0755));
  Write(file, "precious\n");
  FileCleanup cleanup = Fresh();
  ASSERT_FALSE(cleanup.BackupFile(file, false));
  // Read now, since the path is needed to show that the copy outlives the failed restore.
  const std::string backupPath = cleanup.Backups()[0].BackupPath;
  // The file's directory is replaced by a plain file, so the copy back fails.
  ASSERT_FALSE(sys::RemoveAll(sub));
  Write(sub, "not a directory");

  EXPECT_FALSE(cleanup.RestoreFiles(true));
  // The copy is the last place that holds the earlier content, so it may be deleted only once the
  // file has been put back.
  EXPECT_EQ(Read(backupPath), "precious\n");
  const std::string out = io_->OutText();
  EXPECT_NE(out.find("WARNING: Failed to restore " + file + ": failed to restore from backup file: mkdir " + sub +
                     ": not a directory\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("WARNING: Backup of " + file + " kept at " + backupPath + "\n"), std::string::npos) << out;
  // The one entry failed, and a count of zero prints no summary.
  EXPECT_EQ(out.find("Cleaned up"), std::string::npos) << out;
}

TEST_F(FileCleanupTest, BackupFileRejectsWhatItCannotRecord) {
  FileCleanup cleanup = Fresh();
  // A directory is refused at once, and the list stays empty, so a later restore does not meet a
  // half-made entry.
  Error err = cleanup.BackupFile(dir_.path(), false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed to back up " + dir_.path() + ": not a regular file");
  EXPECT_TRUE(cleanup.Backups().empty());
}

}  // namespace
}  // namespace tarnwick::shared::files
