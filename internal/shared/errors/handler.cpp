#include "internal/shared/errors/handler.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/text/strings.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/format.h"
#include "platform/prompt/prompt.h"
#include "platform/text/escape.h"
#include "platform/term/style.h"

namespace tarnwick::shared::errors {

using platform::errors::Errorf;
using platform::errors::Sprintf;
namespace term = platform::term;

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Error texts carry names and tool output from outside: on the terminal
// their control characters are escaped (line breaks stay).
std::string Safe(std::string_view text) {
  return platform::text::EscapeControls(text, platform::text::LineBreaks::Keep);
}

// The error blocks go to standard output like all other output; on streams
// that keep standard output for data, they go to standard error whole
// (plain, since colour is decided for standard output).
void Plain(IOStreams& io, std::string_view text) {
  if (io.Silent()) {
    io.PrintErr(term::StripAnsi(text));
  } else {
    io.Print(text);
  }
}

void Line(IOStreams& io, term::LineKind kind, std::string_view text) {
  if (io.Silent()) {
    io.PrintErr(term::FormatLine(kind, text, false));
  } else {
    term::PrintLine(io, kind, text);
  }
}

// The tool's own last words, below the block: the first failed tool run in
// the cause chain that wrote to standard error. Lines the message already
// quotes are not repeated.
void ToolOutput(IOStreams& io, const Error& err) {
  const auto* failure = platform::errors::As<tarnwick::shared::executor::ToolFailure>(err);
  if (failure == nullptr || failure->Stderr.empty()) return;
  const std::string message = err.Message();
  for (const std::string& line : tarnwick::shared::executor::StderrTail(failure->Stderr)) {
    if (message.find(line) != std::string::npos) continue;
    Plain(io, Sprintf("  Tool output: %s\n", line));
  }
}

}  // namespace

Error ReportCancelled(IOStreams& io, const Error& cause) {
  Plain(io, "\n");
  Line(io, term::LineKind::Info, "Operation cancelled by user.");
  // An interrupt recognised by its words only (a tool killed by the signal)
  // still travels as a cancellation, with its own text.
  Error cancellation = IsCancellation(cause) ? cause : platform::errors::Wrap(cause.Message(), platform::context::Canceled());
  return NewAlreadyHandledError(cancellation);
}

std::string ValidationError::Message() const { return Sprintf("validation failed for field %s: %s", Field, Issue); }

std::string CommandError::Message() const {
  if (!Err) return Sprintf("command %s failed", Command);
  return Sprintf("command %s failed: %v", Command, Err);
}

std::string BranchNotFoundError::Message() const {
  return Sprintf(
      "branch '%s' does not exist in repository. Please check if the branch name is correct or use 'main' branch",
      Branch);
}

std::string AlreadyHandledError::Message() const {
  return OriginalError ? OriginalError.Message() : std::string("error already handled");
}

Error NewValidationError(std::string field, std::string value, std::string message) {
  return platform::errors::Make<ValidationError>(std::move(field), std::move(value), std::move(message));
}

Error NewCommandError(std::string command, std::vector<std::string> args, Error err) {
  return platform::errors::Make<CommandError>(std::move(command), std::move(args), std::move(err));
}

Error NewBranchNotFoundError(std::string branch) {
  return platform::errors::Make<BranchNotFoundError>(std::move(branch));
}

Error NewAlreadyHandledError(Error original) {
  return platform::errors::Make<AlreadyHandledError>(std::move(original));
}

bool IsValidationError(const Error& err) { return err.Is<ValidationError>(); }

bool IsUserInterruption(std::string_view message) {
  // Prompts report Ctrl-C as "^C"; cancelled contexts as "context canceled".
  // Some markers are contained in others; they are kept as one readable list.
  static constexpr std::array<std::string_view, 9> kMarkers = {
      "interrupted",
      "interrupt",
      "^C",
      "cluster selection failed: ^C",
      "selection failed: ^C",
      "confirmation failed: ^C",
      "operation cancelled",
      "user cancelled",
      "context canceled",
  };
  std::string lower = platform::text::ToLower(message);
  for (std::string_view marker : kMarkers) {
    if (Contains(lower, platform::text::ToLower(marker))) return true;
  }
  return false;
}

bool IsUserInterruption(const Error& err) {
  if (!err) return false;
  // By identity first: a cancelled run or a prompt's Ctrl-C, however it was
  // wrapped; then by the words other layers put in their texts.
  if (IsCancellation(err)) return true;
  return IsUserInterruption(err.Message());
}

bool IsCancellation(const Error& err) {
  return platform::errors::Is(err, platform::context::Canceled()) ||
         platform::errors::Is(err, platform::prompt::ErrInterrupt()) ||
         platform::errors::Is(err, platform::prompt::ErrConfirmInterrupt());
}

bool IsReported(const Error& err) { return platform::errors::As<AlreadyHandledError>(err) != nullptr; }

Error ErrorHandler::HandleError(const Error& err) const {
  if (!err) return {};
  // Shown already (a cancelled question, an inner handler): said once.
  if (IsReported(err)) return err;
  IOStreams& out = *io_;
  const bool color = out.ColorEnabled();
  auto yellow = [&](std::string_view t) { return term::Paint(t, term::Style{.fg = term::Color::Yellow}, color); };
  auto red = [&](std::string_view t) { return term::Paint(t, term::Style{.fg = term::Color::Red}, color); };

  if (const auto* v = err.Get<ValidationError>()) {
    Line(out, term::LineKind::Error, "⚠️ Validation failed\n");
    Plain(out, Sprintf("  Field: %s\n", yellow(Safe(v->Field))));
    if (!v->Value.empty()) Plain(out, Sprintf("  Value: %s\n", red(Safe(v->Value))));
    Plain(out, Sprintf("  Issue: %s\n", Safe(v->Issue)));
    return NewAlreadyHandledError(err);
  }
  if (const auto* c = err.Get<CommandError>()) {
    Line(out, term::LineKind::Error, "❌ Command execution failed\n");
    Plain(out, Sprintf("  Command: %s\n", yellow(Safe(c->Command))));
    if (!c->Args.empty()) Plain(out, Safe(Sprintf("  Arguments: %v\n", c->Args)));
    if (c->Err) Plain(out, Sprintf(verbose_ ? "  Details: %s\n" : "  Error: %s\n", Safe(c->Err.Message())));
    ToolOutput(out, err);
    return NewAlreadyHandledError(err);
  }
  if (err.Is<BranchNotFoundError>()) {
    Line(out, term::LineKind::Error, "Please check if the branch name is correct or use 'main' branch");
    return NewAlreadyHandledError(err);
  }
  return handleGeneric(err);
}

Error ErrorHandler::handleGeneric(const Error& err) const {
  IOStreams& out = *io_;
  const std::string message = err.Message();
  if (IsUserInterruption(err)) return ReportCancelled(out, err);

  if (!Contains(message, "cluster create operation failed")) {
    Line(out, term::LineKind::Error, "❌ Operation failed\n");
    if (verbose_) {
      Plain(out, Sprintf("  Details: %s\n", Safe(message)));
      Plain(out, Sprintf("  Type: %T\n", err));
    } else if (!out.Silent() && !(out.IsStdoutTTY() && out.IsStderrTTY())) {
      // The entry point's "Error: <message>" line follows this block on
      // standard error. Where that line shows right below it (the block on
      // standard error, or both streams on the terminal) the message is not
      // said twice; with standard error elsewhere (a pipe, a file) the
      // screen keeps it.
      Plain(out, Sprintf("  Error: %s\n", Safe(message)));
    }
    ToolOutput(out, err);
    return NewAlreadyHandledError(err);
  }

  Line(out, term::LineKind::Error, "❌ Failed to create cluster\n");
  if (Contains(message, "exit status 1") && Contains(message, "k3d cluster create")) {
    Plain(out, "  Issue: k3d cluster creation failed\n");
    Plain(out, "\n");
    Line(out, term::LineKind::Info, "🔧 Troubleshooting steps:\n");
    Plain(out, "  1. Check Docker is running: docker info\n");
    Plain(out, "  2. Check available ports: lsof -i :6550\n");
    Plain(out, "  3. Try with different name: tarnwick cluster create my-test\n");
    Plain(out, "  4. Check k3d directly: k3d version\n");
  } else {
    Plain(out, Sprintf("  Details: %s\n", Safe(message)));
  }
  ToolOutput(out, err);
  return NewAlreadyHandledError(err);
}

ErrorHandler NewErrorHandler(bool verbose, IOStreams& io) { return ErrorHandler(verbose, io); }

Error HandleGlobalError(const Error& err, bool verbose, IOStreams& io) {
  if (!err) return {};
  if (IsReported(err)) return err;
  if (IsUserInterruption(err)) return ReportCancelled(io, err);
  return ErrorHandler(verbose, io).HandleError(err);
}

Error HandleConfirmationError(const Error& err, IOStreams& io) {
  if (!err) return {};
  // Only the prompt kit's own interrupt texts count here, matched whole: a
  // longer message that merely mentions an interrupt is an ordinary failure
  // for the caller to report.
  const std::string message = err.Message();
  if (message == "interrupted" || message == "interrupt") return ReportCancelled(io, err);
  return {};
}

Error WrapConfirmationError(const Error& err, std::string_view context, IOStreams& io) {
  if (Error cancelled = HandleConfirmationError(err, io)) return cancelled;
  if (!err) return {};
  return Errorf("%s: %w", context, err);
}

}  // namespace tarnwick::shared::errors
