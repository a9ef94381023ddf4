/*
 * Writes program output to descriptors or, for tests, to string buffers, and keeps a redrawable
 * status line beneath it. Print picks its stream by the narration setting, while PrintData and
 * PrintErr have fixed ones; their text goes out through WriteLocked. That method and the status
 * methods share status_line_ (the wanted text), status_shown_ (whether it is on screen) and
 * at_line_start_, under mu_. The process-wide instance sits in a slot with a mutex of its own.
 */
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

// write may take only part of the text, so the loop drops what was written and sends the rest.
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

std::string StripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      // j is at the final byte, which the loop's ++i then skips: in "\x1b[31mred" it stops at 'm'
      // and copying resumes at 'r'. An unfinished sequence runs to the end of the text.
      i = j;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::shared_ptr<IOStreams> IOStreams::System() {
  auto io = ForFds(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  // ForFds leaves in_ on the empty in_buf_; this makes In() read the real standard input.
  io->in_ = &std::cin;
  return io;
}

std::shared_ptr<IOStreams> IOStreams::ForFds(int in_fd, int out_fd, int err_fd) {
  std::shared_ptr<IOStreams> io(new IOStreams());
  io->stdin_fd_ = in_fd;
  io->stdout_fd_ = out_fd;
  io->stderr_fd_ = err_fd;
  io->stdin_tty_ = IsTerminal(in_fd);
  io->stdout_tty_ = IsTerminal(out_fd);
  io->stderr_tty_ = IsTerminal(err_fd);
  io->dumb_ = EnvOr("TERM") == "dumb";
  io->color_ = io->stdout_tty_ && EnvOr("NO_COLOR").empty() && !io->dumb_;
  return io;
}

std::shared_ptr<IOStreams> IOStreams::ForTest(std::string stdin_text) {
  std::shared_ptr<IOStreams> io(new IOStreams());
  io->test_ = true;
  io->in_buf_.str(std::move(stdin_text));
  io->in_ = &io->in_buf_;
  return io;
}

namespace {
// The carriage return comes first because the erase sequence clears the line without moving the
// cursor.
constexpr std::string_view kClearLine = "\r\x1b[2K";
}

// Writes text to one stream, keeping a live status line (if any) below it.
// Called with mu_ held.
void IOStreams::WriteLocked(int fd, std::ostringstream& buf, std::string_view text) {
  auto emit = [&](int to, std::ostringstream& b, std::string_view t) {
    if (test_) {
      b << t;
    } else {
      WriteAll(to, t);
    }
  };
  // text.back() below needs at least one character.
  if (text.empty()) return;
  // The status line is drawn on standard output, so it is erased there even when the text goes to
  // standard error.
  if (status_shown_) {
    emit(stdout_fd_, out_buf_, kClearLine);
    status_shown_ = false;
  }
  emit(fd, buf, text);
  // One flag covers both streams. After "abc" the status line stays off screen; a later "\n" on
  // either stream brings it back.
  at_line_start_ = text.back() == '\n';
  if (!status_line_.empty() && at_line_start_) {
    emit(stdout_fd_, out_buf_, status_line_);
    status_shown_ = true;
  }
}

void IOStreams::Print(std::string_view text) {
  switch (narration_) {
    case Narration::Stdout: PrintData(text); return;
    case Narration::Stderr: {
      // Colour was decided for standard output; standard error gets it only
      // when it is a terminal too.
      std::lock_guard lock(mu_);
      // Both branches make a temporary string that lives until the call returns, so the view
      // passed stays valid.
      WriteLocked(stderr_fd_, err_buf_, color_ && stderr_tty_ ? std::string(text) : StripAnsi(text));
      return;
    }
    case Narration::Off: return;
  }
}

void IOStreams::PrintData(std::string_view text) {
  std::lock_guard lock(mu_);
  WriteLocked(stdout_fd_, out_buf_, text);
}

void IOStreams::PrintErr(std::string_view text) {
  std::lock_guard lock(mu_);
  WriteLocked(stderr_fd_, err_buf_, text);
}

void IOStreams::SetStatusLine(std::string line) {
  std::lock_guard lock(mu_);
  if (!stdout_tty_ || dumb_ || narration_ != Narration::Stdout) return;
  status_line_ = std::move(line);
  if (!at_line_start_) return;  // someone is mid-line; draw after their newline
  std::string frame = std::string(kClearLine) + status_line_;
  if (test_) {
    out_buf_ << frame;
  } else {
    WriteAll(stdout_fd_, frame);
  }
  // An empty line erases the old drawing and leaves nothing to clear later.
  status_shown_ = !status_line_.empty();
}

void IOStreams::KeepStatusLine() {
  std::lock_guard lock(mu_);
  // Forgotten even when it is not on screen, or the next text ending a line would draw it again.
  status_line_.clear();
  if (!status_shown_) return;
  status_shown_ = false;
  at_line_start_ = true;
  if (test_) {
    out_buf_ << '\n';
  } else {
    WriteAll(stdout_fd_, "\n");
  }
}

void IOStreams::ClearStatusLine() {
  std::lock_guard lock(mu_);
  status_line_.clear();
  if (!status_shown_) return;
  status_shown_ = false;
  if (test_) {
    out_buf_ << kClearLine;
  } else {
    WriteAll(stdout_fd_, kClearLine);
  }
}

// Output goes straight to write() or a test buffer, so nothing is held back here.
void IOStreams::Flush() {}

int IOStreams::TerminalWidth() const {
  // Test streams report 80 even after SetStdoutTTY(true), as they have no descriptor to ask.
  if (test_ || !stdout_tty_) return 80;
  winsize ws{};
  if (::ioctl(stdout_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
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

// The reference does not keep the streams alive: after SetDefault it is valid only while someone
// still holds the previous pointer.
IOStreams& Default() { return *DefaultShared(); }

std::shared_ptr<IOStreams> SetDefault(std::shared_ptr<IOStreams> streams) {
  std::lock_guard lock(default_mu);
  auto previous = DefaultSlot();
  // Storing null makes the next DefaultShared create the system streams afresh.
  DefaultSlot() = std::move(streams);
  return previous;
}

}  // namespace platform::term
