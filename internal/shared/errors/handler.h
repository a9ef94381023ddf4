#pragma once
// Central error reporting. ErrorHandler turns an error into the styled block a
// user reads; the block depends on the kind of the outer error value
// (validation, outside command, missing branch, anything else). A user's
// interrupt (Ctrl-C in a prompt, a cancelled context) is recognised by words in
// the error text and shown as one calm line.
//
// Nothing here ends the process. Every handler returns what it printed as a
// reported error (AlreadyHandledError): the caller passes it up unchanged and
// the entry point alone turns it into the exit status. A reported interrupt
// is also a cancellation (IsCancellation holds for it).

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::errors {

using Error = platform::errors::Error;
using ErrorObject = platform::errors::ErrorObject;
using IOStreams = platform::term::IOStreams;

// A value given for a field that failed a check.
// Text: "validation failed for field <Field>: <Issue>".
class ValidationError : public ErrorObject {
 public:
  ValidationError(std::string field, std::string value, std::string message)
      : Field(std::move(field)), Value(std::move(value)), Issue(std::move(message)) {}
  std::string Message() const override;

  std::string Field;
  std::string Value;
  // What is wrong with Value. (Message() is taken by the error text.)
  std::string Issue;
};

// An outside command that failed. Text: "command <Command> failed: <cause>".
// Unwraps to Err.
class CommandError : public ErrorObject {
 public:
  CommandError(std::string command, std::vector<std::string> args, Error err)
      : Command(std::move(command)), Args(std::move(args)), Err(std::move(err)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Err; }

  std::string Command;
  std::vector<std::string> Args;
  Error Err;
};

// A git branch that the chart repository does not have.
class BranchNotFoundError : public ErrorObject {
 public:
  explicit BranchNotFoundError(std::string branch) : Branch(std::move(branch)) {}
  // "branch '<Branch>' does not exist in repository. Please check if the
  // branch name is correct or use 'main' branch"
  std::string Message() const override;

  std::string Branch;
};

// An error that has already been shown to the user; whoever receives it passes
// OriginalError on without printing it again. Its text is the original's.
class AlreadyHandledError : public ErrorObject {
 public:
  explicit AlreadyHandledError(Error original) : OriginalError(std::move(original)) {}
  std::string Message() const override;
  Error Unwrap() const override { return OriginalError; }

  Error OriginalError;
};

Error NewValidationError(std::string field, std::string value, std::string message);
Error NewCommandError(std::string command, std::vector<std::string> args, Error err);
Error NewBranchNotFoundError(std::string branch);
Error NewAlreadyHandledError(Error original);

// True exactly when the outer error value is a ValidationError.
bool IsValidationError(const Error& err);

// True when message, compared without regard to case, contains one of the
// interrupt markers ("interrupt", "^C", "operation cancelled",
// "user cancelled", "context canceled", ...).
bool IsUserInterruption(std::string_view message);
// True for a cancelled context or a prompt's Ctrl-C anywhere in err's cause
// chain, and for a message IsUserInterruption(message) accepts.
bool IsUserInterruption(const Error& err);

// True for a cancelled context or a prompt's Ctrl-C anywhere in err's cause
// chain, by identity only. This is how the entry point tells an interrupt
// from a failure.
bool IsCancellation(const Error& err);

// True when err, or one of its causes, has already been shown to the user.
bool IsReported(const Error& err);

// Prints an empty line and the INFO line "Operation cancelled by user." and
// returns cause as a reported cancellation: its text is cause's, and
// IsCancellation and IsReported hold for it.
Error ReportCancelled(IOStreams& io, const Error& cause);

class ErrorHandler {
 public:
  ErrorHandler(bool verbose, IOStreams& io) : verbose_(verbose), io_(&io) {}

  // No error: prints nothing and returns no error. An error already reported
  // is returned as it is, without printing. Otherwise prints the block for
  // err and returns err marked as reported; for a user interrupt prints only
  // the cancelled line and returns a reported cancellation.
  Error HandleError(const Error& err) const;

  bool Verbose() const { return verbose_; }

 private:
  Error handleGeneric(const Error& err) const;

  bool verbose_;
  IOStreams* io_;
};

ErrorHandler NewErrorHandler(bool verbose, IOStreams& io);

// No error: returns no error; an error already reported: returns it as it
// is. Otherwise prints err (the cancelled line for an interrupt, the
// handler's block for anything else) and returns it reported, for the caller
// to pass up to the entry point (exit status 1).
Error HandleGlobalError(const Error& err, bool verbose, IOStreams& io);

// For an error whose whole text is exactly "interrupted" or "interrupt":
// prints the cancelled line and returns a reported cancellation, which the
// caller passes up. Returns no error for every other error and for no error.
Error HandleConfirmationError(const Error& err, IOStreams& io);

// HandleConfirmationError(err) first (its reported cancellation, when there
// is one); then no error for no error, otherwise "<context>: <err>" with err
// kept as the cause.
Error WrapConfirmationError(const Error& err, std::string_view context, IOStreams& io);

}  // namespace tarnwick::shared::errors
