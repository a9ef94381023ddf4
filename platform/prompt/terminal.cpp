// The real prompter: raw terminal mode, key reading and inline drawing.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/context/context.h"
#include "platform/errors/format.h"
#include "platform/prompt/models.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/fd.h"
#include "platform/sys/signals.h"
#include "platform/term/style.h"
#include "platform/term/width.h"

namespace platform::prompt {

// ---- errors ----

const errors::Error& ErrInterrupt() {
  static const errors::Error err = errors::New("^C");
  return err;
}

const errors::Error& ErrEndOfInput() {
  static const errors::Error err = errors::New("^D");
  return err;
}

const errors::Error& ErrConfirmInterrupt() {
  static const errors::Error err = errors::New("interrupt");
  return err;
}

std::string NotTerminalError::Message() const {
  std::string msg = "cannot prompt";
  if (!prompt_.empty()) msg += " for " + errors::Quote(prompt_);
  msg += ": " + stream_ + " is not a terminal";
  if (!hint_.empty()) msg += "; " + hint_;
  return msg;
}

// ---- the terminal ----

namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";

void WriteFd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Raw mode for the life of the object. The saved settings come back in the
// destructor and, should the process be ended by a second signal while a
// prompt is open, through an emergency hook.
class RawMode {
 public:
  static std::expected<std::unique_ptr<RawMode>, errors::Error> Enter(int in_fd, int out_fd) {
    termios saved{};
    if (::tcgetattr(in_fd, &saved) != 0) {
      return std::unexpected(errors::New(std::string("cannot read the terminal settings: ") + std::strerror(errno)));
    }
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output processing stays on, so "\n" still starts a new line at column 0.
    if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
      return std::unexpected(errors::New(std::string("cannot switch the terminal to raw mode: ") + std::strerror(errno)));
    }
    return std::unique_ptr<RawMode>(new RawMode(in_fd, out_fd, saved));
  }

  ~RawMode() { Restore(in_fd_, out_fd_, saved_); }

 private:
  RawMode(int in_fd, int out_fd, termios saved)
      : in_fd_(in_fd), out_fd_(out_fd), saved_(saved), hook_([in_fd, out_fd, saved] { Restore(in_fd, out_fd, saved); }) {}

  static void Restore(int in_fd, int out_fd, const termios& saved) {
    ::tcsetattr(in_fd, TCSANOW, &saved);
    if (out_fd >= 0) WriteFd(out_fd, kShowCursor);
  }

  int in_fd_;
  int out_fd_;
  termios saved_;
  sys::EmergencyHook hook_;
};

// A wake-up pipe that becomes readable when the prompt's context ends (the
// root context on a termination signal, or the caller's own), so a prompt
// blocked on a key wakes up. Without one, the prompt still ends on its keys.
class ContextWake {
 public:
  explicit ContextWake(const context::Context& ctx) : pipe_(sys::WakePipe::Make()) {
    if (pipe_) sub_ = ctx.OnDone([pipe = pipe_] { pipe->Wake(); });
  }
  ~ContextWake() { sub_.Reset(); }
  int ReadFd() const { return pipe_ ? pipe_->ReadFd() : -1; }

 private:
  std::shared_ptr<sys::WakePipe> pipe_;
  context::Subscription sub_;
};

// Draws a prompt's View in place: every redraw returns to the first line of
// the previous drawing, clears to the end of the screen and draws again.
class Screen {
 public:
  Screen(term::IOStreams& io, bool to_stderr) : io_(io), to_stderr_(to_stderr) {}

  void Draw(const View& view) {
    std::string out = ToTop();
    const size_t width = Width();
    std::vector<size_t> rows;
    for (size_t i = 0; i < view.lines.size(); ++i) {
      if (i > 0) out += "\n";
      std::string line = Clean(view.lines[i]);
      size_t w = term::DisplayWidth(line);
      rows.push_back(w == 0 ? 1 : (w + width - 1) / width);
      out += line;
    }
    size_t last_row = 0;
    for (size_t r : rows) last_row += r;
    last_row = last_row > 0 ? last_row - 1 : 0;
    if (view.cursor_line >= 0 && static_cast<size_t>(view.cursor_line) < rows.size()) {
      size_t row = 0;
      for (int i = 0; i < view.cursor_line; ++i) row += rows[static_cast<size_t>(i)];
      row += view.cursor_column / width;
      size_t col = view.cursor_column % width;
      if (row > last_row) row = last_row;
      if (last_row > row) out += "\x1b[" + std::to_string(last_row - row) + "A";
      out += "\r";
      if (col > 0) out += "\x1b[" + std::to_string(col) + "C";
      out += kShowCursor;
      cursor_row_ = row;
    } else {
      out += kHideCursor;
      cursor_row_ = last_row;
    }
    Write(out);
  }

  // Replaces the drawing with one final line and leaves the cursor below it.
  void Finish(const std::string& line) {
    Write(ToTop() + std::string(kShowCursor) + Clean(line) + "\n");
    cursor_row_ = 0;
  }

 private:
  std::string ToTop() const {
    std::string out = "\r";
    if (cursor_row_ > 0) out += "\x1b[" + std::to_string(cursor_row_) + "A";
    out += "\x1b[J";
    return out;
  }
  std::string Clean(const std::string& line) const { return io_.ColorEnabled() ? line : term::StripAnsi(line); }
  size_t Width() const {
    int w = io_.TerminalWidth();
    return w > 0 ? static_cast<size_t>(w) : 80;
  }
  void Write(const std::string& text) {
    if (to_stderr_) {
      io_.PrintErr(text);
    } else {
      // A question is drawn even on silent streams: it is what the user
      // must answer.
      io_.PrintData(text);
    }
  }

  term::IOStreams& io_;
  bool to_stderr_;
  size_t cursor_row_ = 0;
};

// How long to wait for the rest of an escape sequence before taking a lone
// Escape key.
constexpr int kEscapeWaitMillis = 30;

// Runs one prompt to its end; interrupt is the error this kind of prompt
// returns for Ctrl-C.
template <class Model>
errors::Error Run(term::IOStreams& io, const context::Context& ctx, Model& model, const std::string& what,
                  const errors::Error& interrupt) {
  const std::string name = term::StripAnsi(what);
  if (!io.IsStdinTTY()) return errors::Make<NotTerminalError>(name, std::string(kGenericNonInteractiveHint));
  if (!io.IsStdoutTTY() && !io.IsStderrTTY()) {
    return errors::Make<NotTerminalError>(name, std::string(kGenericNonInteractiveHint), "standard output");
  }
  const bool to_stderr = !io.IsStdoutTTY();
  const int out_fd = to_stderr ? io.StderrFd() : io.StdoutFd();
  auto raw = RawMode::Enter(io.StdinFd(), out_fd);
  if (!raw) return errors::Errorf("cannot prompt for %q: %w", name, raw.error());
  ContextWake wake(ctx);
  Screen screen(io, to_stderr);
  KeyDecoder decoder;
  screen.Draw(model.Render());

  auto finish = [&](Outcome outcome) -> errors::Error {
    switch (outcome) {
      case Outcome::Done: screen.Finish(model.FinalLine()); return {};
      case Outcome::Interrupted: screen.Finish(model.LabelLine()); return interrupt;
      case Outcome::EndOfInput: screen.Finish(model.LabelLine()); return ErrEndOfInput();
      case Outcome::Continue: break;
    }
    return {};
  };

  for (;;) {
    pollfd fds[2] = {{io.StdinFd(), POLLIN, 0}, {wake.ReadFd(), POLLIN, 0}};
    int ready = ::poll(fds, wake.ReadFd() >= 0 ? 2 : 1, decoder.Pending() ? kEscapeWaitMillis : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return finish(Outcome::EndOfInput);
    }
    if (ready > 0 && wake.ReadFd() >= 0 && (fds[1].revents & POLLIN)) return finish(Outcome::Interrupted);

    std::vector<Key> keys;
    if (ready == 0) {
      keys = decoder.Flush();
    } else {
      char buf[256];
      ssize_t n = ::read(io.StdinFd(), buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return finish(Outcome::EndOfInput);  // the terminal went away
      keys = decoder.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
    for (const Key& key : keys) {
      Outcome outcome = model.Handle(key);
      if (outcome != Outcome::Continue) return finish(outcome);
    }
    screen.Draw(model.Render());
  }
}

}  // namespace

std::expected<int, errors::Error> TerminalPrompter::Select(const SelectOptions& options) {
  if (options.items.empty()) return std::unexpected(errors::Errorf("nothing to choose from for %q", options.label));
  SelectModel model(options);
  if (errors::Error err = Run(*io_, cancel_, model, options.label, ErrInterrupt())) return std::unexpected(err);
  return model.Current();
}

std::expected<std::string, errors::Error> TerminalPrompter::Input(const InputOptions& options) {
  InputModel model(options);
  if (errors::Error err = Run(*io_, cancel_, model, options.label, ErrInterrupt())) return std::unexpected(err);
  return model.Value();
}

std::expected<bool, errors::Error> TerminalPrompter::Confirm(const ConfirmOptions& options) {
  ConfirmModel model(options);
  if (errors::Error err = Run(*io_, cancel_, model, options.message, ErrConfirmInterrupt())) return std::unexpected(err);
  return model.Answer();
}

}  // namespace platform::prompt
