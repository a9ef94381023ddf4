#pragma once

#include <memory>
#include <utility>

#include "platform/errors/errors.h"

namespace platform::sys {

// Owns one file descriptor and closes it when it goes; move-only.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

// A pipe whose ends are close-on-exec and numbered above the standard
// descriptors, so a child started meanwhile by another thread never inherits
// them, and a process running with 0-2 closed cannot have a child's dup2
// onto that number silently do nothing.
errors::Error MakePipe(Fd& read_end, Fd& write_end, bool nonblocking_read);

// A self-pipe: its read end becomes readable once Wake was called, so a
// poll() blocked on other descriptors can be woken from another thread (for
// example by a context ending). Both ends are non-blocking. Hold it by
// shared_ptr and capture that in the waking callback, so a late callback
// never writes to a descriptor that was closed and reused.
class WakePipe {
 public:
  // Null when no pipe could be made; callers then fall back to polling.
  static std::shared_ptr<WakePipe> Make();

  int ReadFd() const { return read_end_.get(); }
  void Wake() const;   // a full pipe is already awake
  void Drain() const;  // reads every pending wake-up byte

 private:
  Fd read_end_;
  Fd write_end_;
};

}  // namespace platform::sys
