/*
 * Wraps system and std::filesystem calls so that failures come back as PathError values or, in the
 * lookups, as empty strings. WriteFileAtomic ties several parts together: links are resolved
 * first, the data goes into a TempFile beside the target, and a rename puts it in place. TempFile
 * and TempDirectory track ownership through path_, where empty means there is nothing to remove.
 * Each path they create is also listed in a mutex-guarded registry, which a cleanup hook works
 * through at a forced exit.
 */
#include "platform/sys/fs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "platform/errors/format.h"
#include "platform/sys/signals.h"

namespace platform::sys {

namespace {

std::string Reason(int errno_value) {
  std::string reason = std::strerror(errno_value);
  // tolower is undefined for the negative values a plain char may hold, hence the cast through
  // unsigned char.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

}  // namespace

Error PathError(std::string_view op, std::string_view path, int errno_value) {
  return errors::New(std::string(op) + " " + std::string(path) + ": " + Reason(errno_value));
}

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) {
    // Trailing slashes go but a lone "/" stays: "/var/tmp//" gives "/var/tmp".
    std::string dir = t;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return "/tmp";
}

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string WorkingDir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Adds a slash only when a lacks one and drops the leading ones of b, so "a/" and "/b" give "a/b".
// An absolute b is kept as it is only when a is empty.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

// Cuts at the last slash without trimming trailing ones first: "a/b/" gives "a/b", "/x" gives "/"
// and a bare name gives ".".
std::string DirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Unlike DirName, ignores trailing slashes: "/a/b/" gives "b". The root "/" has no last part and
// gives an empty string.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Error MakeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int e = errno;
  // EEXIST says only that the name is taken. IsDir follows links, so a link to a directory counts
  // as success.
  if (e == EEXIST) {
    if (IsDir(path)) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  return PathError("mkdir", path, e);
}

Error MakeDirs(const std::string& path, mode_t mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  std::string parent = DirName(path);
  // Recursion ends at "/", at "." or at the first ancestor that exists. With only "/a" present,
  // "/a/b/c" makes "/a/b" and then itself.
  if (parent != path && parent != "." && parent != "/") {
    if (auto err = MakeDirs(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    // Another process may have made the directory since the stat above. A path such as "a/b/" also
    // lands here, because its parent "a/b" was just made by the recursion.
    if (e == EEXIST && IsDir(path)) return {};
    return PathError("mkdir", path, e);
  }
  return {};
}

Error ReadFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  // A failed open leaves out as it was; a failed read leaves the part read so far.
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return PathError("read", path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {};
}

namespace {

Error WriteAllFd(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path, errno);
    }
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<std::string, Error> ResolveLinks(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit for a lookup
  std::string current = path;
  // Up to 40 links are followed, and the last round, with hops at 40, checks where the 40th led.
  // If that is yet another link, the loop runs out and ELOOP is returned, which also ends cycles.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st{};
    // A failing lstat ends the walk as well, which is how a link to a file that does not exist yet
    // still resolves.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = 0;
    while (true) {
      n = ::readlink(current.c_str(), buf.data(), buf.size());
      if (n < 0) return std::unexpected(PathError("readlink", current, errno));
      // readlink cuts a long target silently, so a completely filled buffer may hold only part of
      // it. The extra byte in the buffer's size lets a full target leave room.
      if (static_cast<size_t>(n) < buf.size()) break;
      buf.resize(buf.size() * 2);  // the link changed under us, or st_size was 0
    }
    std::string target(buf.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own directory: "/x/a" pointing to "b" leads to
    // "/x/b".
    current = !target.empty() && target.front() == '/' ? target : JoinPath(DirName(current), target);
  }
  return std::unexpected(PathError("resolve", path, ELOOP));
}

Error WriteFileAtomic(const std::string& requested, std::string_view data, mode_t mode) {
  // Renaming over a link would replace the link with a plain file; the new
  // content goes to the file the link leads to instead.
  auto resolved = ResolveLinks(requested);
  if (!resolved) return resolved.error();
  const std::string& path = *resolved;
  TempFile tmp;
  // For "/x/app.conf" the temporary is "/x/.app.conf.tmp-" plus six characters. It must share the
  // target's directory because rename cannot cross file systems. Any early return below lets tmp's
  // destructor delete it.
  if (auto err = TempFile::Create(DirName(path), "." + BaseName(path) + ".tmp-", "", tmp)) return err;
  // The file starts out as 0600; fchmod sets the exact bits, unaffected by the umask.
  if (::fchmod(tmp.fd(), mode) != 0) return PathError("chmod", tmp.path(), errno);
  if (auto err = tmp.Write(data)) return err;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (::fsync(tmp.fd()) != 0) return PathError("sync", tmp.path(), errno);
  if (auto err = tmp.Close()) return err;
  if (::rename(tmp.path().c_str(), path.c_str()) != 0) return PathError("rename", path, errno);
  // The temporary name is gone after the rename, so tmp must forget it; before that point a
  // failure still needs the cleanup.
  tmp.Release();
  return {};
}

Error RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return PathError("remove", path, errno);
  return {};
}

Error RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return PathError("remove", path, ec.value());
  return {};
}

std::string LookPathAbsolute(const std::string& name) {
  std::string path = LookPath(name);
  if (path.empty() || path.front() != '/') return std::string();
  return path;
}

std::string LookPath(const std::string& name) {
  if (name.empty()) return {};
  auto executable = [](const std::string& p) {
    struct stat st{};
    // Directories can pass the X_OK check too, so only regular files count.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env ? path_env : "";
  while (true) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry means the working directory: in "/bin::/usr/bin" the second candidate is "./"
    // plus name. An unset PATH is treated as one empty entry.
    std::string candidate = JoinPath(dir.empty() ? "." : dir, name);
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

namespace {

// Temporary files and directories that exist right now. A forced exit ends
// the process without running destructors, so it removes these itself, after
// the children that may be writing into them are dead.
struct LiveTemps {
  std::mutex mu;
  std::set<std::string> files;
  std::set<std::string> dirs;
};

LiveTemps& Temps() {
  static LiveTemps* temps = new LiveTemps();  // never destroyed: a forced exit may use it at the very end
  return *temps;
}

void RemoveTempsOnForcedExit() {
  auto& t = Temps();
  // Whoever holds the lock holds it only to add or drop a name.
  std::lock_guard lock(t.mu);
  // The names stay in the sets: Untrack would lock mu again while this thread holds it.
  for (const auto& f : t.files) ::unlink(f.c_str());
  for (const auto& d : t.dirs) {
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}

// The member pointer picks the set, files or dirs. The first call also registers the forced-exit
// cleanup, exactly once even when threads race.
void Track(std::set<std::string> LiveTemps::*which, const std::string& path) {
  static std::once_flag once;
  std::call_once(once, [] { AddForcedExitCleanup(&RemoveTempsOnForcedExit); });
  auto& t = Temps();
  std::lock_guard lock(t.mu);
  (t.*which).insert(path);
}

void Untrack(std::set<std::string> LiveTemps::*which, const std::string& path) {
  if (path.empty()) return;
  auto& t = Temps();
  std::lock_guard lock(t.mu);
  (t.*which).erase(path);
}

}  // namespace

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // Deletes the file this object owned so far before taking over the other one.
    Remove();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

TempFile::~TempFile() { Remove(); }

Error TempFile::Create(const std::string& dir, const std::string& prefix, const std::string& suffix, TempFile& out) {
  std::string templ = JoinPath(dir, prefix + "XXXXXX" + suffix);
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkostemps replaces the six X's in place and needs the suffix length to find them, so buf holds
  // the real name afterwards.
  int fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return PathError("open", templ, errno);
  TempFile f;
  f.path_ = buf.data();
  f.fd_ = fd;
  Track(&LiveTemps::files, f.path_);
  out = std::move(f);
  return {};
}

void TempFile::Release() {
  // Must run before path_ is cleared, since the path is the registry key. An open descriptor stays
  // with the object and is closed later.
  Untrack(&LiveTemps::files, path_);
  path_.clear();
}

Error TempFile::Write(std::string_view data) {
  if (fd_ < 0) return PathError("write", path_, EBADF);
  return WriteAllFd(fd_, data, path_);
}

Error TempFile::Close() {
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // Forgotten even when close fails, so that Remove cannot close a number that may already belong
  // to another file.
  fd_ = -1;
  if (rc != 0) return PathError("close", path_, errno);
  return {};
}

void TempFile::Remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    // Dropped from the registry only after the unlink, so a forced exit in between still knows the
    // file.
    Untrack(&LiveTemps::files, path_);
    path_.clear();
  }
}

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempDirectory::~TempDirectory() { Remove(); }

Error TempDirectory::Create(const std::string& dir, const std::string& prefix, TempDirectory& out) {
  std::string templ = JoinPath(dir, prefix + "XXXXXX");
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return PathError("mkdir", templ, errno);
  TempDirectory d;
  d.path_ = buf.data();
  Track(&LiveTemps::dirs, d.path_);
  // Moving into out removes whatever directory it held before; d is left empty and its destructor
  // does nothing.
  out = std::move(d);
  return {};
}

std::string TempDirectory::Release() {
  Untrack(&LiveTemps::dirs, path_);
  return std::exchange(path_, std::string());
}

void TempDirectory::Remove() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    Untrack(&LiveTemps::dirs, path_);
    path_.clear();
  }
}

}  // namespace platform::sys
