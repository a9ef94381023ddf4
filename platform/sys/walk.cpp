#include "platform/sys/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/sys/fs.h"

namespace platform::sys {

namespace {

// Large reads: a directory of a few thousand entries comes in one call.
constexpr size_t kBufferSize = 64 * 1024;

// Removes redundant separators and a trailing slash; "." for an empty path.
std::string CleanRoot(const std::string& root) {
  std::string out;
  out.reserve(root.size());
  for (size_t i = 0; i < root.size(); ++i) {
    if (root[i] == '/' && i > 0 && root[i - 1] == '/') continue;
    out.push_back(root[i]);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) return std::string(".");
  return out;
}

class Walker {
 public:
  Walker(const std::vector<std::string>& names, const FindOptions& options) : names_(names), options_(options) {}

  void Run(const std::string& root) {
    std::string clean = CleanRoot(root);
    int fd = ::open(clean.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Report(clean, "open", errno);
      return;
    }
    // Children of "." are named without a "./" prefix, as a joined path would be.
    path_ = clean == "." ? std::string() : clean;
    Walk(fd, 0);
    ::close(fd);
  }

 private:
  bool Matches(const char* name) const {
    for (const auto& n : names_) {
      if (n[0] == name[0] && std::strcmp(n.c_str(), name) == 0) return true;
    }
    return false;
  }

  // Appends "/name" ("name" directly under "."), returning the old length.
  size_t Push(const char* name) {
    size_t old = path_.size();
    if (!path_.empty() && path_.back() != '/') path_ += '/';
    path_ += name;
    return old;
  }

  std::string Current() const { return path_.empty() ? "." : path_; }

  void Report(const std::string& path, const char* op, int err) {
    if (options_.on_error) options_.on_error(path, PathError(op, path, err));
  }

  char* Buffer(size_t depth) {
    while (buffers_.size() <= depth) buffers_.push_back(std::make_unique<char[]>(kBufferSize));
    return buffers_[depth].get();
  }

  void Entry(int dirfd, size_t depth, const char* name, unsigned char type) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return;
    if (type == DT_UNKNOWN) {
      // Some file systems do not fill d_type; only then is the entry stat'ed.
      struct stat st;
      if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        size_t old = Push(name);
        Report(path_, "lstat", errno);
        path_.resize(old);
        return;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) {
      if (Matches(name) && options_.on_match) {
        size_t old = Push(name);
        options_.on_match(path_);
        path_.resize(old);
      }
      return;
    }
    size_t old = Push(name);
    int child = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      Report(path_, "open", errno);
    } else {
      Walk(child, depth + 1);
      ::close(child);
    }
    path_.resize(old);
  }

  void Walk(int fd, size_t depth) {
    char* buf = Buffer(depth);
#if defined(__linux__)
    for (;;) {
      long n = ::syscall(SYS_getdents64, fd, buf, kBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        Report(Current(), "readdirent", errno);
        return;
      }
      if (n == 0) return;
      for (long off = 0; off < n;) {
        // glibc's dirent64 has the layout of the kernel's getdents64 records.
        auto* d = reinterpret_cast<struct dirent64*>(buf + off);
        off += d->d_reclen;
        Entry(fd, depth, d->d_name, d->d_type);
      }
    }
#else
    // Elsewhere: readdir over a duplicate of fd (closedir closes it).
    (void)buf;
    int dup = ::dup(fd);
    DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!dir) {
      if (dup >= 0) ::close(dup);
      Report(Current(), "open", errno);
      return;
    }
    errno = 0;
    while (struct dirent* d = ::readdir(dir)) {
      Entry(fd, depth, d->d_name, d->d_type);
      errno = 0;
    }
    if (errno != 0) Report(Current(), "readdirent", errno);
    ::closedir(dir);
#endif
  }

  const std::vector<std::string>& names_;
  const FindOptions& options_;
  std::string path_;
  std::vector<std::unique_ptr<char[]>> buffers_;
};

}  // namespace

void FindByName(const std::string& root, const std::vector<std::string>& names, const FindOptions& options) {
  Walker(names, options).Run(root);
}

}  // namespace platform::sys
