#pragma once
// One object owns every terminal fact: where output goes, whether each stream
// is a terminal, and whether colour is on. The facts are worked out once, when
// the object is made, and only asked afterwards. Tests build one over string
// buffers (ForTest) and read back exactly what a user would have seen.
//
// All writes go through Print/PrintErr, which serialise output from several
// threads (a spinner animating beside the command thread).

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace platform::term {

class IOStreams {
 public:
  // The process's own stdin/stdout/stderr. Colour is on only when stdout is a
  // terminal, NO_COLOR is empty or unset and TERM is not "dumb"; a "dumb"
  // terminal is never redrawn in place either (CanRedraw).
  static std::shared_ptr<IOStreams> System();
  // Buffers instead of the process streams: no terminal, colour off, and
  // stdin reading from stdin_text.
  static std::shared_ptr<IOStreams> ForTest(std::string stdin_text = "");
  // Streams over the given descriptors (a pseudo-terminal in tests, for
  // example). Terminal facts and colour are worked out as in System(); the
  // descriptors stay owned by the caller.
  static std::shared_ptr<IOStreams> ForFds(int in_fd, int out_fd, int err_fd);

  // Narration on standard output: progress, hints, boxes. Dropped while the
  // streams are silent.
  void Print(std::string_view text);
  // What the user asked for (a list of names, a JSON document, a question
  // being drawn): always written to standard output, silent or not.
  void PrintData(std::string_view text);
  void PrintErr(std::string_view text);

  // Where narration (Print) goes. Stdout is the default. Stderr keeps
  // standard output for data (a list of names, a JSON document) while the
  // user still sees warnings and questions' context; Off drops narration
  // (--silent). In both of the latter, error lines go to standard error.
  enum class Narration { Stdout, Stderr, Off };
  void SetNarration(Narration narration) { narration_ = narration; }
  Narration GetNarration() const { return narration_; }
  // Standard output carries data only (narration elsewhere or off).
  bool Silent() const { return narration_ != Narration::Stdout; }
  // Flushes the real streams (no-op for test buffers).
  void Flush();

  bool IsStdoutTTY() const { return stdout_tty_; }
  bool IsStderrTTY() const { return stderr_tty_; }
  bool IsStdinTTY() const { return stdin_tty_; }
  bool ColorEnabled() const { return color_; }
  void SetColorEnabled(bool on) { color_ = on; }
  // Standard output is a terminal that can move its cursor and clear a line
  // (not TERM=dumb): a line may be redrawn in place (spinners, status lines).
  bool CanRedraw() const { return stdout_tty_ && !dumb_; }
  // Test switch: pretend TERM is (or is not) "dumb".
  void SetDumbTerminal(bool dumb) { dumb_ = dumb; }
  // Test switches: pretend the streams are (or are not) terminals.
  void SetStdoutTTY(bool tty) { stdout_tty_ = tty; }
  void SetStdinTTY(bool tty) { stdin_tty_ = tty; }
  void SetStderrTTY(bool tty) { stderr_tty_ = tty; }

  // File descriptors of the real streams; -1 for test buffers.
  int StdinFd() const { return stdin_fd_; }
  int StdoutFd() const { return stdout_fd_; }
  int StderrFd() const { return stderr_fd_; }

  // A live status line (a spinner's current frame) at the bottom of the
  // output on a terminal. While one is set, Print and PrintErr first clear
  // it, write their text, and draw it again after text that ends a line, so
  // other output never runs into the animation. Ignored when stdout is not a
  // terminal. SetStatusLine draws the new line at once; ClearStatusLine
  // erases it and leaves the cursor at the start of the empty line.
  void SetStatusLine(std::string line);
  void ClearStatusLine();
  // Ends the status line but leaves its last drawing on screen, followed by
  // a line break.
  void KeepStatusLine();
  // Columns of the terminal on stdout; 80 when unknown.
  int TerminalWidth() const;

  // Test buffers: everything printed so far.
  std::string OutText() const;
  std::string ErrText() const;
  std::istream& In() { return *in_; }

 private:
  IOStreams() = default;
  void WriteLocked(int fd, std::ostringstream& buf, std::string_view text);

  mutable std::mutex mu_;
  bool test_ = false;
  bool stdout_tty_ = false;
  bool stderr_tty_ = false;
  bool stdin_tty_ = false;
  bool color_ = false;
  bool dumb_ = false;
  Narration narration_ = Narration::Stdout;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string status_line_;
  bool status_shown_ = false;
  bool at_line_start_ = true;
  std::ostringstream out_buf_;
  std::ostringstream err_buf_;
  std::istringstream in_buf_;
  std::istream* in_ = &in_buf_;
};

// The process-wide streams used when no other is injected (System() on first use).
IOStreams& Default();
std::shared_ptr<IOStreams> DefaultShared();
// Replaces the process-wide streams (tests); returns the previous ones.
std::shared_ptr<IOStreams> SetDefault(std::shared_ptr<IOStreams> streams);

// True when fd refers to a terminal.
bool IsTerminal(int fd);

// Removes ANSI escape sequences (for width measurement and plain output).
std::string StripAnsi(std::string_view text);

}  // namespace platform::term
