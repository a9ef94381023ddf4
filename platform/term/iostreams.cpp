#include "platform/term/iostreams.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform::term {

namespace {

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nothing sensible to do when our own output is gone
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::shared_ptr<IOStreams> IOStreams::System() {
  std::shared_ptr<IOStreams> io(new IOStreams());
  io->stdin_fd_ = STDIN_FILENO;
  io->stdout_fd_ = STDOUT_FILENO;
  io->stdin_tty_ = IsTerminal(STDIN_FILENO);
  io->stdout_tty_ = IsTerminal(STDOUT_FILENO);
  io->stderr_tty_ = IsTerminal(STDERR_FILENO);
  io->color_ = io->stdout_tty_ && EnvOr("NO_COLOR").empty() && EnvOr("TERM") != "dumb";
  io->in_ = &std::cin;
  return io;
}

std::shared_ptr<IOStreams> IOStreams::ForTest(std::string stdin_text) {
  std::shared_ptr<IOStreams> io(new IOStreams());
  io->test_ = true;
  io->in_buf_.str(std::move(stdin_text));
  io->in_ = &io->in_buf_;
  return io;
}

void IOStreams::Print(std::string_view text) {
  std::lock_guard lock(mu_);
  if (test_) {
    out_buf_ << text;
  } else {
    WriteAll(STDOUT_FILENO, text);
  }
}

void IOStreams::PrintErr(std::string_view text) {
  std::lock_guard lock(mu_);
  if (test_) {
    err_buf_ << text;
  } else {
    WriteAll(STDERR_FILENO, text);
  }
}

void IOStreams::Flush() {}

int IOStreams::TerminalWidth() const {
  if (test_ || !stdout_tty_) return 80;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string IOStreams::OutText() const {
  std::lock_guard lock(mu_);
  return out_buf_.str();
}

std::string IOStreams::ErrText() const {
  std::lock_guard lock(mu_);
  return err_buf_.str();
}

namespace {
std::mutex default_mu;
std::shared_ptr<IOStreams>& DefaultSlot() {
  static std::shared_ptr<IOStreams> slot;
  return slot;
}
}  // namespace

std::shared_ptr<IOStreams> DefaultShared() {
  std::lock_guard lock(default_mu);
  auto& slot = DefaultSlot();
  if (!slot) slot = IOStreams::System();
  return slot;
}

IOStreams& Default() { return *DefaultShared(); }

std::shared_ptr<IOStreams> SetDefault(std::shared_ptr<IOStreams> streams) {
  std::lock_guard lock(default_mu);
  auto previous = DefaultSlot();
  DefaultSlot() = std::move(streams);
  return previous;
}

}  // namespace platform::term
