#pragma once
// File-system services: well-known directories, path helpers, directory
// creation, temporary files that remove themselves, atomic writes and
// search-path lookup. Errors read like "mkdir /a/b: not a directory".

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <sys/types.h>

#include "platform/errors/errors.h"

namespace platform::sys {

using errors::Error;

// $TMPDIR when set and not empty, else "/tmp".
std::string TempDir();
// $HOME when set, else the password database entry; empty when neither is known.
std::string HomeDir();
// The current working directory; empty on failure.
std::string WorkingDir();

std::string JoinPath(std::string_view a, std::string_view b);
std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

bool Exists(const std::string& path);
bool IsDir(const std::string& path);

// Creates the directory path (not its parents) with mode (before umask). An
// existing directory is not an error; an existing non-directory is, and so
// is a missing parent ("mkdir /a/b: no such file or directory").
Error MakeDir(const std::string& path, mode_t mode);

// Creates path and missing parents with mode (before umask). An existing
// directory is not an error; an existing non-directory is.
Error MakeDirs(const std::string& path, mode_t mode);

// Reads a whole file.
Error ReadFile(const std::string& path, std::string& out);
// Writes data through a temporary file in the same directory that is then
// renamed over path, with the given permission bits, so readers never see a
// half-written file and a failed write leaves an existing file untouched.
// When path is a symbolic link (a file kept in a dotfiles folder, say), the
// link stays and its final target gets the new content, written the same way
// beside that target.
Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

// The file path finally names: path itself when it is not a symbolic link,
// else the target of the chain of links it starts (a relative target is taken
// from the link's directory). The target need not exist. A chain longer than
// 40 links fails ("resolve <path>: too many levels of symbolic links").
std::expected<std::string, Error> ResolveLinks(const std::string& path);

// Removes a file; a missing file is not an error.
Error RemoveFile(const std::string& path);
// Removes a file or a directory tree; a missing path is not an error.
Error RemoveAll(const std::string& path);

// An error value for a failed system call: "<op> <path>: <reason>".
Error PathError(std::string_view op, std::string_view path, int errno_value);

// Searches PATH for an executable named name (a name containing "/" is checked
// as it is). Empty when not found.
std::string LookPath(const std::string& name);
// LookPath, but only a program found through an absolute search-path entry:
// a relative entry would let the working directory supply the program.
// Empty when there is none.
std::string LookPathAbsolute(const std::string& name);

// A file created with a unique name (dir/<prefix>XXXXXX<suffix>, mode 0600)
// and removed when this object goes away unless Release() was called. A
// forced exit (platform/sys/signals), which runs no destructors, removes it
// too.
class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept { *this = std::move(other); }
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates the file. On failure returns the error and leaves out empty.
  static Error Create(const std::string& dir, const std::string& prefix, const std::string& suffix, TempFile& out);

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  Error Write(std::string_view data);
  Error Close();
  // Removes the file now.
  void Remove();
  // Keeps the file on destruction (and at a forced exit).
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
};

// A directory created with a unique name (dir/<prefix>XXXXXX) and removed with
// its contents when this object goes away.
class TempDirectory {
 public:
  TempDirectory() = default;
  TempDirectory(TempDirectory&& other) noexcept { *this = std::move(other); }
  TempDirectory& operator=(TempDirectory&& other) noexcept;
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory();

  static Error Create(const std::string& dir, const std::string& prefix, TempDirectory& out);
  const std::string& path() const { return path_; }
  void Remove();
  // Keeps the directory on destruction (and at a forced exit) and returns
  // its path; the caller removes it from then on.
  std::string Release();

 private:
  std::string path_;
};

}  // namespace platform::sys
