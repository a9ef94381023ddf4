#include "platform/sys/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/context/context.h"

namespace platform::sys {

namespace {

std::mutex mu;
std::map<unsigned long, std::function<void(int)>> scopes;  // newest = largest id
std::map<unsigned long, std::function<void()>> hooks;
std::vector<void (*)()> forced_exit_actions;
unsigned long next_id = 1;
// Signals received so far: only the first is anyone's to handle.
int received = 0;
// The scope whose handler is running right now (0: none), so that a scope
// going away waits for its own handler instead of leaving it running.
unsigned long running_scope = 0;
std::condition_variable running_done;
std::thread::id watcher_thread;

[[noreturn]] void ForcedExit();

void Dispatch(int sig) {
  std::function<void(int)> handler;
  bool first;
  {
    std::lock_guard lock(mu);
    first = ++received == 1;
    if (first && !scopes.empty()) {
      handler = scopes.rbegin()->second;
      running_scope = scopes.rbegin()->first;
    }
  }
  if (!first) ForcedExit();
  if (handler) {
    handler(sig);
    {
      std::lock_guard lock(mu);
      running_scope = 0;
    }
    running_done.notify_all();
    return;
  }
  context::CancelBackground();
}

[[noreturn]] void ForcedExit() {
  std::map<unsigned long, std::function<void()>> to_run;
  std::vector<void (*)()> actions;
  {
    std::lock_guard lock(mu);
    to_run = hooks;
    actions = forced_exit_actions;
  }
  for (auto& [id, hook] : to_run) hook();
  // Children that ignore SIGTERM (or have not yet been stopped) would
  // otherwise outlive us, re-parented to init.
  for (auto action : actions) action();
  ::_exit(130);
}

}  // namespace

void StartSignalWatcher() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal must not end us on the spot either: the same calm
    // unwinding (and clean-up) as for Ctrl-C.
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([set] {
      {
        std::lock_guard lock(mu);
        watcher_thread = std::this_thread::get_id();
      }
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) Dispatch(sig);
      }
    }).detach();
  });
}

InterruptScope::InterruptScope(std::function<void(int)> handler) {
  std::lock_guard lock(mu);
  id_ = next_id++;
  scopes.emplace(id_, std::move(handler));
}

InterruptScope::~InterruptScope() {
  std::unique_lock lock(mu);
  scopes.erase(id_);
  // A handler may drop its own scope; only other threads wait for it.
  if (std::this_thread::get_id() != watcher_thread) {
    running_done.wait(lock, [this] { return running_scope != id_; });
  }
}

EmergencyHook::EmergencyHook(std::function<void()> hook) {
  std::lock_guard lock(mu);
  id_ = next_id++;
  hooks.emplace(id_, std::move(hook));
}

EmergencyHook::~EmergencyHook() {
  std::lock_guard lock(mu);
  hooks.erase(id_);
}

void AddForcedExitAction(void (*action)()) {
  std::lock_guard lock(mu);
  for (auto existing : forced_exit_actions) {
    if (existing == action) return;
  }
  forced_exit_actions.push_back(action);
}

}  // namespace platform::sys
