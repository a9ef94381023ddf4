/*
 * Descriptor ownership and the pipes built on it. Fd holds -1 when it owns nothing, which makes
 * closing repeatable. MakePipe fills two Fds, and WakePipe::Make uses it with both ends set
 * non-blocking, a setting Wake and Drain rely on.
 */
#include "platform/sys/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/fs.h"

namespace platform::sys {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    Close();
    // Leaves other at -1, so its destructor cannot close the descriptor that moved here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Moves fd to a number above 2 (close-on-exec); -1 when that fails.
int RaiseAboveStdio(int fd) {
  if (fd > 2) return fd;
  int raised = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return raised;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

errors::Error MakePipe(Fd& read_end, Fd& write_end, bool nonblocking_read) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return PathError("pipe", "", errno);
  fds[0] = RaiseAboveStdio(fds[0]);
  // The second raise can overwrite errno, so the first one's reason is kept.
  const int raise_errno = errno;
  fds[1] = RaiseAboveStdio(fds[1]);
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  if (!read_end.valid() || !write_end.valid()) {
    return PathError("pipe", "", read_end.valid() ? errno : raise_errno);
  }
  if (nonblocking_read) SetNonBlocking(read_end.get());
  return {};
}

std::shared_ptr<WakePipe> WakePipe::Make() {
  auto pipe = std::make_shared<WakePipe>();
  if (MakePipe(pipe->read_end_, pipe->write_end_, true)) return nullptr;
  SetNonBlocking(pipe->write_end_.get());
  return pipe;
}

void WakePipe::Wake() const {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(write_end_.get(), &byte, 1);
}

void WakePipe::Drain() const {
  char buf[64];
  // Ends when the emptied pipe gives EAGAIN; a blocking read end would hang here.
  while (::read(read_end_.get(), buf, sizeof buf) > 0) {
  }
}

}  // namespace platform::sys
