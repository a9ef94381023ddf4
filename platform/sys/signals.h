#pragma once
// Interrupt and termination signals, received on one dedicated thread and
// turned into ordinary calls (no real work in async signal handlers).
//
// Default behaviour: the first SIGINT/SIGTERM cancels the root context
// (context::Background()), so running children are stopped and the command
// unwinds calmly; a second one runs the emergency hooks (terminal restore)
// and the forced-exit actions (killing children that still run), then ends
// the process with status 130. Code that wants the signal for itself
// (an installation that cancels its own context, an intercept that cleans up)
// holds an InterruptScope while it runs.

#include <functional>

namespace platform::sys {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread
// started later), ignores SIGPIPE, and starts the watcher thread. Call first
// thing in main(). Children started through platform/process get the default
// signal mask and dispositions back.
void StartSignalWatcher();

// While alive, the newest scope receives interrupts instead of the default.
// The handler runs on the watcher thread with the signal number.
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

// Adds an action that runs on the watcher thread at a forced exit, after the
// emergency hooks (so the terminal is restored first) and just before the
// process ends. Actions run in the order they were added; adding the same
// one again changes nothing. Meant for process-wide cleanup such as killing
// child processes; an action must not wait on anything that may never end.
void AddForcedExitAction(void (*action)());

}  // namespace platform::sys
