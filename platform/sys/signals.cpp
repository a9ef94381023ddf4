#include "platform/sys/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "platform/context/context.h"

namespace platform::sys {

namespace {

std::mutex mu;
std::map<unsigned long, std::function<void(int)>> scopes;  // newest = largest id
std::map<unsigned long, std::function<void()>> hooks;
unsigned long next_id = 1;
int default_count = 0;

void Dispatch(int sig) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(mu);
    if (!scopes.empty()) handler = scopes.rbegin()->second;
  }
  if (handler) {
    handler(sig);
    return;
  }
  int count;
  {
    std::lock_guard lock(mu);
    count = ++default_count;
  }
  if (count == 1) {
    context::CancelBackground();
    return;
  }
  std::map<unsigned long, std::function<void()>> to_run;
  {
    std::lock_guard lock(mu);
    to_run = hooks;
  }
  for (auto& [id, hook] : to_run) hook();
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
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([set] {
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
  std::lock_guard lock(mu);
  scopes.erase(id_);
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

}  // namespace platform::sys
