#pragma once
// Interrupt, termination and hang-up signals (SIGINT, SIGTERM, SIGHUP),
// received on one dedicated thread and turned into ordinary calls (no real
// work in async signal handlers).
//
// The first signal of the process goes to the newest InterruptScope, or,
// when none is held, cancels the root context (context::Background()), so
// running children are stopped and the command unwinds calmly. Every later
// signal, whoever holds a scope, is a forced exit: the emergency hooks run
// (terminal restore), standard output and error are closed to the rest of
// the program (which may be printing how it ended), the forced-exit actions
// run (killing every child still running, with its process group), and the
// process ends with status 130. Once it has begun, nothing else decides the
// exit status (see FinishProcess). So a scope can never keep the user from stopping the program: code
// that wants the signal for itself (an intercept that cleans up, a
// foreground tool that must not end this process) gets one, and the next
// one always wins.

#include <functional>

namespace platform::sys {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread started later), ignores SIGPIPE, and starts the watcher thread. Call first
// thing in main(). Children started through platform/process get the default
// signal mask and dispositions back.
void StartSignalWatcher();

// While alive, the newest scope receives the first signal instead of the
// default (see above); later ones are forced exits. The handler runs on the
// watcher thread with the signal number.
class InterruptScope {
 public:
  explicit InterruptScope(std::function<void(int)> handler);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  unsigned long id_;
};

// While alive, hook runs (on the watcher thread) just before a forced exit.
class EmergencyHook {
 public:
  explicit EmergencyHook(std::function<void()> hook);
  ~EmergencyHook();
  EmergencyHook(const EmergencyHook&) = delete;
  EmergencyHook& operator=(const EmergencyHook&) = delete;

 private:
  unsigned long id_;
};

// Claims the end of the process for the caller (main, with the status it is
// about to return) and returns status. Once claimed, a later signal no longer
// forces an exit: the command has finished and the process is ending anyway.
// When a forced exit has already begun, it never returns: the forced exit
// ends the process with 130. Call it on main's way out:
//   return FinishProcess(Main(...));
int FinishProcess(int status);

// Adds an action that runs on the watcher thread at a forced exit, after the
// emergency hooks (so the terminal is restored first) and just before the
// process ends. Actions run in the order they were added; adding the same
// one again changes nothing. Meant for process-wide cleanup such as killing
// child processes; an action must not wait on anything that may never end.
void AddForcedExitAction(void (*action)());

// Adds a clean-up that runs at a forced exit after every forced-exit action
// (so after the children that may be writing files are killed), such as
// removing temporary files. Same rules as AddForcedExitAction.
void AddForcedExitCleanup(void (*cleanup)());

}  // namespace platform::sys
