#pragma once
// A progress spinner for a long blocking step.
//
// On a terminal it animates on its own thread as a live status line (see
// IOStreams::SetStatusLine), so other output printed meanwhile appears above
// it. Elsewhere (a pipe, a file, a CI log, a terminal with TERM=dumb) it
// prints its start text once as a plain line and, at the end, its final
// line; no control characters and no repeated frames.
//
// The final line is one of the prefixed message lines: Success gives the
// SUCCESS line, Fail the ERROR line, Warning and Info theirs. Every method is
// safe to call from several threads; after the spinner ended, further calls
// do nothing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/term/iostreams.h"
#include "platform/term/style.h"

namespace platform::term {

struct SpinnerOptions {
  std::chrono::milliseconds interval{100};  // time between frames
  bool show_elapsed = false;                // append the time since start, e.g. " (12s)"
  bool remove_when_stopped = true;          // Stop() erases the line; false leaves the last frame on screen
  // false: no animation thread; frames are drawn only by Tick(). For tests.
  bool animate = true;
  // The clock behind the elapsed time; steady_clock::now when empty.
  std::function<std::chrono::steady_clock::time_point()> now{};
};

class Spinner {
 public:
  // Starts a spinner showing text. io must outlive the spinner.
  static std::unique_ptr<Spinner> Start(IOStreams& io, std::string text, SpinnerOptions options = {});
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Replaces the text shown beside the animation (not printed off a terminal).
  void UpdateText(std::string text);
  void Success(std::string_view message);
  void Fail(std::string_view message);
  void Warning(std::string_view message);
  void Info(std::string_view message);
  // Ends without a final line.
  void Stop();
  bool IsActive() const;
  // Redrawn in place on a terminal (false: plain lines, no control sequences).
  bool Animated() const { return animated_; }
  // Draws the next frame now (the animation thread calls this every interval).
  void Tick();

 private:
  Spinner(IOStreams& io, std::string text, SpinnerOptions options);
  void Finish(const LineKind* kind, std::string_view message);
  std::string FrameLocked();
  std::chrono::steady_clock::time_point Now() const;

  IOStreams& io_;
  SpinnerOptions options_;
  const bool animated_;  // stdout is a terminal
  std::chrono::steady_clock::time_point started_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::string text_;
  size_t frame_ = 0;
  bool active_ = true;
  std::thread thread_;
};

}  // namespace platform::term
