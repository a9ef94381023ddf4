#pragma once
// Ending the process from deep inside a command without skipping cleanup.
//
// Code that must end the program (an interrupt, a fatal error already shown to
// the user) throws ExitRequest. main() catches it and returns its code, so the
// stack unwinds first and every RAII guard (temporary files, raw terminal
// modes, spinners) runs. Never call std::exit past live resources.

#include <exception>

namespace platform::sys {

class ExitRequest : public std::exception {
 public:
  explicit ExitRequest(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "exit requested"; }

 private:
  int code_;
};

// Throws ExitRequest(code). Marked [[noreturn]] so callers need no dummy return.
[[noreturn]] inline void Exit(int code) { throw ExitRequest(code); }

}  // namespace platform::sys
