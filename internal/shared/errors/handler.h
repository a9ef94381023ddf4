#pragma once
// Central error reporting. ErrorHandler turns an error into the styled block a
// user reads; the block depends on the kind of the outer error value
// (validation, outside command, missing branch, anything else). A user's
// interrupt (Ctrl-C in a prompt, a cancelled context) is recognised by words in
// the error text and ends the process calmly with status 1.
//
// Ending the process goes through platform::sys::Exit, which throws
// ExitRequest: the stack unwinds to main first, so temporary files and other
// guards still clean up.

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

class ErrorHandler {
 public:
  // io == nullptr: the process-wide streams, looked up when printing.
  explicit ErrorHandler(bool verbose, IOStreams* io = nullptr) : verbose_(verbose), io_(io) {}

  // Prints the block for err; does nothing for no error. For a user interrupt
  // prints an empty line and "Operation cancelled by user." and ends the
  // process with status 1 (throws platform::sys::ExitRequest).
  void HandleError(const Error& err) const;

  bool Verbose() const { return verbose_; }

 private:
  IOStreams& io() const;
  void handleGeneric(const Error& err) const;

  bool verbose_;
  IOStreams* io_;
};

ErrorHandler NewErrorHandler(bool verbose);
ErrorHandler NewErrorHandler(bool verbose, IOStreams& io);

// No error: returns no error. Otherwise prints err (the cancelled line for an
// interrupt, the handler's block for anything else) and ends the process with
// status 1; it never returns then.
Error HandleGlobalError(const Error& err, bool verbose);
Error HandleGlobalError(const Error& err, bool verbose, IOStreams& io);

// For an error whose whole text is exactly "interrupted" or "interrupt": prints
// the cancelled line and ends the process with status 1. Returns false for
// every other error and for no error.
bool HandleConfirmationError(const Error& err);
bool HandleConfirmationError(const Error& err, IOStreams& io);

// HandleConfirmationError(err) first; then no error for no error, otherwise
// "<context>: <err>" with err kept as the cause.
Error WrapConfirmationError(const Error& err, std::string_view context);
Error WrapConfirmationError(const Error& err, std::string_view context, IOStreams& io);

}  // namespace tarnwick::shared::errors
