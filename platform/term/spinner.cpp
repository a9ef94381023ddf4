/*
 * Shows a progress line that a background thread redraws at a fixed interval until the spinner is
 * finished. Where the line cannot be redrawn or narration is not on standard output, the text is
 * printed once instead. mu_ guards active_, text_ and the frame counter, and is held while calling
 * SetStatusLine, which takes the streams' own lock second.
 */
#include "platform/term/spinner.h"

#include <array>

#include "platform/errors/format.h"
#include "platform/term/width.h"

namespace platform::term {

namespace {
constexpr std::array<std::string_view, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
}  // namespace

std::unique_ptr<Spinner> Spinner::Start(IOStreams& io, std::string text, SpinnerOptions options) {
  return std::unique_ptr<Spinner>(new Spinner(io, std::move(text), std::move(options)));
}

Spinner::Spinner(IOStreams& io, std::string text, SpinnerOptions options)
    : io_(io), options_(std::move(options)), animated_(io.CanRedraw() && !io.Silent()), text_(std::move(text)) {
  // Set before the first Tick, since FrameLocked measures elapsed time from it.
  started_ = Now();
  if (!animated_) {
    io_.Print(text_ + "\n");
    return;
  }
  Tick();
  if (options_.animate) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      while (active_) {
        // The wait releases mu_, so other calls can get in. It returns true once active_ is false,
        // and false when the interval has passed and a frame is due.
        if (wake_.wait_for(lock, options_.interval, [this] { return !active_; })) break;
        io_.SetStatusLine(FrameLocked());
      }
    });
  }
}

Spinner::~Spinner() { Stop(); }

std::chrono::steady_clock::time_point Spinner::Now() const {
  return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

// Call with mu_ held. Each call moves to the next glyph; the eleventh starts over at the first.
std::string Spinner::FrameLocked() {
  std::string line = Paint(kFrames[frame_ % kFrames.size()], Style{.fg = Color::Cyan}, io_.ColorEnabled());
  ++frame_;
  line += " " + text_;
  if (options_.show_elapsed) {
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Now() - started_);
    line += " (" + errors::FormatDuration(elapsed) + ")";
  }
  // A line that wraps could not be redrawn in place.
  int columns = io_.TerminalWidth();
  // On 80 columns the line is cut to 79; the floor of 1 covers very narrow terminals.
  return TruncateToWidth(line, columns > 1 ? static_cast<size_t>(columns - 1) : 1);
}

void Spinner::Tick() {
  std::lock_guard lock(mu_);
  if (!active_ || !animated_) return;
  io_.SetStatusLine(FrameLocked());
}

void Spinner::UpdateText(std::string text) {
  std::lock_guard lock(mu_);
  if (!active_) return;
  text_ = std::move(text);
  // The next frame shows it; redrawing here would make the animation jump.
}

bool Spinner::IsActive() const {
  std::lock_guard lock(mu_);
  return active_;
}

// The first call clears active_ and later ones return at once, so the destructor adds nothing
// after Success or Fail.
void Spinner::Finish(const LineKind* kind, std::string_view message) {
  {
    std::lock_guard lock(mu_);
    if (!active_) return;
    active_ = false;
  }
  wake_.notify_all();
  // mu_ must be free here, as the thread needs it to wake and leave. Joining before the line is
  // cleared ensures no late frame is drawn over the result.
  if (thread_.joinable()) thread_.join();
  if (animated_) {
    // The last frame stays only when no closing message replaces it.
    if (kind == nullptr && !options_.remove_when_stopped) {
      io_.KeepStatusLine();
    } else {
      io_.ClearStatusLine();
    }
  }
  if (kind != nullptr) PrintLine(io_, *kind, message);
}

void Spinner::Success(std::string_view message) {
  static constexpr LineKind kind = LineKind::Success;
  Finish(&kind, message);
}
void Spinner::Fail(std::string_view message) {
  static constexpr LineKind kind = LineKind::Error;
  Finish(&kind, message);
}
void Spinner::Warning(std::string_view message) {
  static constexpr LineKind kind = LineKind::Warning;
  Finish(&kind, message);
}
void Spinner::Info(std::string_view message) {
  static constexpr LineKind kind = LineKind::Info;
  Finish(&kind, message);
}
void Spinner::Stop() { Finish(nullptr, {}); }

}  // namespace platform::term
