#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/sys/fd.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"

extern char** environ;

namespace platform::process {

namespace {

using Clock = std::chrono::steady_clock;

// While the child runs without a pidfd to wait on, we look for its exit this often.
constexpr auto kExitPollInterval = std::chrono::milliseconds(10);
// More than a pipe holds, so a last read gets everything an exited child wrote
// while a grandchild that keeps writing cannot hold us up.
constexpr std::size_t kFinalReadLimit = 4 * 1024 * 1024;

using sys::Fd;
using sys::MakePipe;

// Keeps the first and the last `keep` bytes of a stream.
class HeadTailBuffer {
 public:
  explicit HeadTailBuffer(std::size_t keep) : keep_(keep) {}

  void Append(const char* data, std::size_t n) {
    total_ += n;
    std::size_t to_head = std::min(n, keep_ - head_.size());
    head_.append(data, to_head);
    data += to_head;
    n -= to_head;
    if (n == 0) return;
    tail_.append(data, n);
    // Trim in batches so appending stays linear.
    if (tail_.size() > 2 * keep_) tail_.erase(0, tail_.size() - keep_);
  }

  std::string Text(bool& truncated) const {
    if (total_ <= 2 * keep_) {
      truncated = false;
      return head_ + tail_;
    }
    truncated = true;
    std::size_t omitted = total_ - 2 * keep_;
    return head_ + "\n... [" + std::to_string(omitted) + " bytes omitted] ...\n" + tail_.substr(tail_.size() - keep_);
  }

 private:
  std::size_t keep_;
  std::size_t total_ = 0;
  std::string head_;
  std::string tail_;
};

// One output pipe of the child and where its bytes go.
struct Stream {
  Fd fd;
  std::string* whole = nullptr;     // standard output: everything
  HeadTailBuffer* bounded = nullptr;  // standard error: head and tail

  // Reads what is available now, up to limit bytes. Closes the pipe at end
  // of file or on error.
  void ReadAvailable(std::size_t limit = SIZE_MAX) {
    char buf[64 * 1024];
    for (std::size_t taken = 0; taken < limit;) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        if (whole) whole->append(buf, static_cast<std::size_t>(n));
        if (bounded) bounded->Append(buf, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.Close();
      return;
    }
  }
};

// Whether a child leads a process group of its own (captured mode) or stays
// in ours (interactive mode).
enum class Group { Own, Ours };

// Children started here and not yet reaped, by pid, with what to signal to
// kill them (-pgid for a child leading its own group, the pid otherwise).
//
// A pid leaves the registry in the same locked step that reaps it: until it
// is reaped, the pid (and its group id) cannot be reused by another process,
// so a kill through the registry can only ever reach our own children.
// Starting a child holds the spawn lock shared (so independent probes start
// side by side) and a kill-all holds it exclusively, so a kill-all never
// misses a child that is being started.
class Registry {
 public:
  static Registry& Get() {
    static Registry* registry = new Registry();  // never destroyed: the signal thread may use it at exit
    return *registry;
  }

  // Runs spawn (which starts the child, stores its id in pid and returns an
  // error when it could not) under the lock, and registers the child.
  // Refuses once spawning has stopped.
  template <class F>
  Error StartRegistered(pid_t& pid, Group group, F&& spawn) {
    std::shared_lock starting(spawn_mu_);
    {
      std::lock_guard lock(mu_);
      if (stopped_) return errors::New("exec: the program is exiting");
    }
    if (auto err = spawn()) return err;
    std::lock_guard lock(mu_);
    children_[pid] = group == Group::Own ? -pid : pid;
    return {};
  }

  // waitpid(pid, status, WNOHANG) that removes pid in the same step when it
  // was reaped (or is no longer ours to wait for).
  pid_t ReapNoHang(pid_t pid, int* status) {
    std::lock_guard lock(mu_);
    pid_t r;
    do {
      r = ::waitpid(pid, status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid || r < 0) children_.erase(pid);
    return r;
  }

  // Waits until pid has exited without reaping it, then reaps it as above.
  pid_t ReapBlocking(pid_t pid, int* status) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    return ReapNoHang(pid, status);
  }

  // A forced exit's kill: like KillAll(Spawning::Stop), but the registry
  // stays locked until the process ends, so no thread can reap a child it
  // killed and carry its command on to an ending of its own.
  void KillAllAndHold() {
    spawn_mu_.lock();
    mu_.lock();
    stopped_ = true;
    for (const auto& [pid, target] : children_) ::kill(target, SIGKILL);
  }

  int KillAll(Spawning after) {
    std::unique_lock no_starts(spawn_mu_);
    std::lock_guard lock(mu_);
    if (after == Spawning::Stop) stopped_ = true;
    for (const auto& [pid, target] : children_) ::kill(target, SIGKILL);
    return static_cast<int>(children_.size());
  }

  int Count() {
    std::lock_guard lock(mu_);
    return static_cast<int>(children_.size());
  }

  bool Signal(pid_t pid, int signal) {
    std::lock_guard lock(mu_);
    auto it = children_.find(pid);
    if (it == children_.end()) return false;
    return ::kill(it->second, signal) == 0;
  }

 private:
  std::shared_mutex spawn_mu_;
  std::mutex mu_;
  std::unordered_map<pid_t, pid_t> children_;
  bool stopped_ = false;
};

// A forced exit must not leave children running: once any child has been
// started, the signal watcher kills them all just before it ends the process.
void ForcedExitKill() { Registry::Get().KillAllAndHold(); }

void InstallForcedExitKill() {
  static std::once_flag once;
  std::call_once(once, [] { sys::AddForcedExitAction(&ForcedExitKill); });
}

// Kills and reaps the child if we leave before it was reaped (an exception
// while reading, for instance), so no path leaves a zombie or a runaway child.
struct ChildGuard {
  pid_t pid = -1;
  pid_t kill_target = -1;
  bool reaped = false;
  ~ChildGuard() {
    if (pid <= 0 || reaped) return;
    ::kill(kill_target, SIGKILL);
    int status;
    Registry::Get().ReapBlocking(pid, &status);
  }
};

Fd OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return Fd(static_cast<int>(fd));
#endif
  (void)pid;
  return Fd();
}

int PollTimeoutMs(std::optional<Clock::time_point> until, Clock::time_point now) {
  if (!until) return -1;
  if (*until <= now) return 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*until - now).count();
  auto ms = (ns + 999'999) / 1'000'000;
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

void Earliest(std::optional<Clock::time_point>& current, Clock::time_point candidate) {
  if (!current || candidate < *current) current = candidate;
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Checks what the caller asked for before anything is started.
Error ValidateOptions(const Options& options) {
  if (HasNul(options.program)) return errors::New("exec: program name contains a NUL byte");
  for (const auto& arg : options.args) {
    if (HasNul(arg)) return errors::New("exec: argument contains a NUL byte");
  }
  for (const auto& [name, value] : options.extra_env) {
    if (name.empty() || name.find('=') != std::string::npos || HasNul(name)) {
      return errors::New("exec: invalid environment variable name \"" + name + "\"");
    }
    if (HasNul(value)) return errors::New("exec: environment variable " + name + " contains a NUL byte");
  }
  if (HasNul(options.dir)) return errors::New("exec: working directory contains a NUL byte");
  return {};
}

// Finds the file to execute. A name with a slash is used as given; others are
// searched on our PATH, and a match that is only relative to the working
// directory (an empty or "." PATH entry) is refused, so a directory the
// program happens to run in cannot substitute its own "kubectl".
Error Resolve(const std::string& program, std::string& path) {
  if (program.empty()) return errors::Make<NotFoundError>(program, NotFoundError::Reason::NoCommand);
  if (program.find('/') != std::string::npos) {
    path = program;
    return {};
  }
  path = sys::LookPath(program);
  if (path.empty()) return errors::Make<NotFoundError>(program, NotFoundError::Reason::NotOnPath);
  if (path.front() != '/') return errors::Make<NotFoundError>(program, NotFoundError::Reason::RelativeToDot);
  return {};
}

Error CheckWorkingDir(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return sys::PathError("chdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return sys::PathError("chdir", dir, ENOTDIR);
  return {};
}

struct SpawnIO {
  Group group = Group::Own;
  int stdout_fd = -1;  // -1: inherit ours (and stdin is inherited too)
  int stderr_fd = -1;
  bool stdin_null = false;  // standard input from /dev/null even when the rest is inherited
};

Error Spawn(const std::string& path, const Options& options, const SpawnIO& io, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* actions;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(actions);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&actions, &attr};

  // We block SIGINT/SIGTERM and ignore SIGPIPE for our own reasons; the
  // child must behave like a program started from a shell.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  if (io.group == Group::Own) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  if (io.stdout_fd >= 0 || io.stdin_null) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (io.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, io.stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, io.stderr_fd, 2);
  }
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  char** env = environ;
  if (!options.extra_env.empty()) {
    env_storage = MergeEnvironment(environ, options.extra_env);
    envp.reserve(env_storage.size() + 1);
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), env);
  if (rc != 0) return sys::PathError("fork/exec", path, rc);
  return {};
}

// What the supervision loop needs to know about one running child.
struct Supervision {
  pid_t pid = -1;
  pid_t kill_target = -1;  // -pid for a child leading its own group, pid otherwise
  bool sweep_group = false;  // after stopping the child, also kill what is left of its group
  std::vector<Stream*> streams;
};

struct Outcome {
  int status = 0;
  bool status_known = true;
  Error stop_reason;  // set when we stopped the child because the context ended
  Error failure;      // set when waiting itself failed
};

// Waits for the child while reading its output, stopping it when the context
// ends or the call's own time-out passes. Returns once the child is reaped
// and its pipes are closed or the drain window after its exit has passed.
Outcome Supervise(const context::Context& ctx, const Options& options, Supervision& sup, ChildGuard& guard,
                  std::optional<Clock::time_point> own_deadline) {
  Outcome outcome;

  Fd pidfd = OpenPidFd(sup.pid);
  // Wakes the poll below when the context ends. Without a wake-up pipe we
  // still notice the context on the polling interval.
  auto waker = sys::WakePipe::Make();
  context::Subscription subscription;
  if (waker) subscription = ctx.OnDone([waker] { waker->Wake(); });

  bool exited = false;
  bool stopping = false;
  bool hard_killed = false;
  bool swept = false;
  Clock::time_point kill_at{};
  Clock::time_point drain_until{};

  auto try_reap = [&](bool block) {
    int status = 0;
    pid_t r = block ? Registry::Get().ReapBlocking(sup.pid, &status) : Registry::Get().ReapNoHang(sup.pid, &status);
    if (r == sup.pid) {
      outcome.status = status;
    } else if (r < 0) {
      outcome.status_known = false;  // someone else reaped it (SIGCHLD ignored)
    } else {
      return false;
    }
    exited = true;
    guard.reaped = true;
    drain_until = Clock::now() + options.drain_window;
    return true;
  };

  for (;;) {
    auto now = Clock::now();
    if (!exited && !stopping) {
      Error reason = ctx.Err();
      if (!reason && own_deadline && now >= *own_deadline) reason = context::DeadlineExceeded();
      // A child that already finished by itself is not reported as stopped.
      if (reason && !try_reap(false)) {
        outcome.stop_reason = reason;
        ::kill(sup.kill_target, SIGTERM);
        stopping = true;
        kill_at = now + options.kill_grace;
      }
    }
    if (stopping && !exited && !hard_killed && now >= kill_at) {
      ::kill(sup.kill_target, SIGKILL);
      hard_killed = true;
    }
    if (exited && stopping && sup.sweep_group && !swept) {
      // Grandchildren left in the group would otherwise outlive a stopped run.
      ::kill(sup.kill_target, SIGKILL);
      swept = true;
    }
    bool pipes_open = std::any_of(sup.streams.begin(), sup.streams.end(), [](Stream* s) { return s->fd.valid(); });
    if (exited && (!pipes_open || now >= drain_until)) break;
    if (exited && !stopping && ctx.Done()) {
      // The caller gave up while we were draining. What the child itself
      // wrote is already in the pipes (it has exited), so take that; only
      // output from leftover grandchildren is given up.
      for (Stream* s : sup.streams) {
        if (s->fd.valid()) s->ReadAvailable(kFinalReadLimit);
      }
      break;
    }

    std::optional<Clock::time_point> wake_at;
    if (!exited && !stopping && own_deadline) Earliest(wake_at, *own_deadline);
    if (!exited && stopping && !hard_killed) Earliest(wake_at, kill_at);
    if (!exited && (!pidfd.valid() || !waker)) Earliest(wake_at, now + kExitPollInterval);
    if (exited) Earliest(wake_at, drain_until);

    std::vector<pollfd> fds;
    std::vector<Stream*> fd_streams;
    for (Stream* s : sup.streams) {
      if (!s->fd.valid()) continue;
      fds.push_back({s->fd.get(), POLLIN, 0});
      fd_streams.push_back(s);
    }
    int waker_index = -1;
    int pidfd_index = -1;
    if (waker) {
      waker_index = static_cast<int>(fds.size());
      fds.push_back({waker->ReadFd(), POLLIN, 0});
    }
    if (!exited && pidfd.valid()) {
      pidfd_index = static_cast<int>(fds.size());
      fds.push_back({pidfd.get(), POLLIN, 0});
    }

    int n = ::poll(fds.data(), fds.size(), PollTimeoutMs(wake_at, now));
    if (n < 0 && errno != EINTR) {
      // poll itself failing is not expected; we can no longer watch the
      // child, so stop it rather than leave it running unsupervised.
      outcome.failure = errors::New(std::string("poll: ") + std::strerror(errno));
      if (!exited) {
        ::kill(sup.kill_target, SIGKILL);
        try_reap(true);
      }
      break;
    }
    if (n > 0) {
      for (std::size_t i = 0; i < fd_streams.size(); ++i) {
        if (fds[i].revents != 0) fd_streams[i]->ReadAvailable();
      }
      if (waker_index >= 0 && fds[waker_index].revents != 0) waker->Drain();
    }
    if (!exited && (pidfd_index < 0 || (n > 0 && fds[pidfd_index].revents != 0))) try_reap(false);
  }
  return outcome;
}

Error OutcomeError(const Outcome& outcome, Result& result) {
  if (outcome.status_known) {
    if (WIFEXITED(outcome.status)) {
      result.exit_code = WEXITSTATUS(outcome.status);
    } else if (WIFSIGNALED(outcome.status)) {
      result.signal = WTERMSIG(outcome.status);
      result.exit_code = -1;
    }
  }
  // The context's error says why the child ended better than the signal we
  // sent it, and keeps the cancellation recognisable to callers.
  if (outcome.stop_reason) return outcome.stop_reason;
  if (outcome.failure) return outcome.failure;
  if (!outcome.status_known) return errors::New("wait: no child processes");
  if (result.signal != 0) return errors::Make<ExitError>(-1, result.signal, WCOREDUMP(outcome.status) != 0);
  if (result.exit_code != 0) return errors::Make<ExitError>(result.exit_code, 0);
  return {};
}

// Everything both modes do before the child exists.
Error Prepare(const context::Context& ctx, const Options& options, std::string& path) {
  if (auto err = ctx.Err()) return err;
  if (auto err = ValidateOptions(options)) return err;
  if (auto err = Resolve(options.program, path)) return err;
  return CheckWorkingDir(options.dir);
}

}  // namespace

std::string ExitError::Message() const {
  if (signal_ != 0) return "signal: " + SignalName(signal_) + (core_dumped_ ? " (core dumped)" : "");
  return "exit status " + std::to_string(exit_code_);
}

std::string NotFoundError::Message() const {
  switch (reason_) {
    case Reason::NoCommand:
      return "exec: no command";
    case Reason::RelativeToDot:
      return "exec: \"" + name_ + "\": cannot run executable found relative to current directory";
    case Reason::NotOnPath:
      break;
  }
  return "exec: \"" + name_ + "\": executable file not found in $PATH";
}

std::string SignalName(int signal) {
  const char* description = ::sigdescr_np(signal);
  if (description == nullptr || *description == '\0') return "signal " + std::to_string(signal);
  std::string name = description;
  name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

int KillRunningChildren(Spawning after) { return Registry::Get().KillAll(after); }

int RunningChildCount() { return Registry::Get().Count(); }

bool SignalChild(pid_t pid, int signal) { return Registry::Get().Signal(pid, signal); }

std::vector<std::string> MergeEnvironment(char** base,
                                          const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> merged;
  std::unordered_map<std::string, std::size_t> index;
  auto put = [&](std::string entry) {
    std::string name = entry.substr(0, entry.find('='));
    auto [it, inserted] = index.emplace(std::move(name), merged.size());
    if (inserted) {
      merged.push_back(std::move(entry));
    } else {
      merged[it->second] = std::move(entry);
    }
  };
  for (char** e = base; e != nullptr && *e != nullptr; ++e) put(*e);
  for (const auto& [name, value] : extra) put(name + "=" + value);
  return merged;
}

std::pair<Result, Error> Run(const context::Context& ctx, const Options& options) {
  Result result;
  auto start = Clock::now();
  std::string path;
  if (auto err = Prepare(ctx, options, path)) return {result, err};

  Stream out;
  Stream err_stream;
  Fd out_write;
  Fd err_write;
  if (auto err = MakePipe(out.fd, out_write, true)) return {result, err};
  if (auto err = MakePipe(err_stream.fd, err_write, true)) return {result, err};
  HeadTailBuffer err_buffer(options.stderr_keep);
  out.whole = &result.out;
  err_stream.bounded = &err_buffer;

  pid_t pid = -1;
  SpawnIO io{.group = Group::Own, .stdout_fd = out_write.get(), .stderr_fd = err_write.get()};
  InstallForcedExitKill();
  if (auto err = Registry::Get().StartRegistered(pid, Group::Own, [&] { return Spawn(path, options, io, pid); })) {
    return {result, err};
  }
  // Only the child may hold the write ends now, so end of file means it (and
  // anything it passed them to) has closed them.
  out_write.Close();
  err_write.Close();
  result.started = true;
  result.pid = pid;
  ChildGuard guard{.pid = pid, .kill_target = -pid};

  std::optional<Clock::time_point> own_deadline;
  if (options.timeout > Duration::zero()) own_deadline = start + options.timeout;
  Supervision sup{.pid = pid, .kill_target = -pid, .sweep_group = true, .streams = {&out, &err_stream}};
  Outcome outcome = Supervise(ctx, options, sup, guard, own_deadline);
  result.err = err_buffer.Text(result.err_truncated);
  return {result, OutcomeError(outcome, result)};
}

std::pair<Result, Error> RunInteractive(const context::Context& ctx, const Options& options) {
  Result result;
  auto start = Clock::now();
  std::string path;
  if (auto err = Prepare(ctx, options, path)) return {result, err};

  pid_t pid = -1;
  InstallForcedExitKill();
  const Group group = options.own_group ? Group::Own : Group::Ours;
  SpawnIO io{.group = group, .stdin_null = options.own_group};
  if (auto err = Registry::Get().StartRegistered(pid, group, [&] { return Spawn(path, options, io, pid); })) {
    return {result, err};
  }
  result.started = true;
  result.pid = pid;
  // A child sharing our process group is signalled alone; one leading its
  // own group is signalled with everything it started.
  const pid_t target = options.own_group ? -pid : pid;
  ChildGuard guard{.pid = pid, .kill_target = target};
  if (options.on_start) options.on_start(pid);

  std::optional<Clock::time_point> own_deadline;
  if (options.timeout > Duration::zero()) own_deadline = start + options.timeout;
  Supervision sup{.pid = pid, .kill_target = target, .sweep_group = options.own_group, .streams = {}};
  Outcome outcome = Supervise(ctx, options, sup, guard, own_deadline);
  return {result, OutcomeError(outcome, result)};
}

}  // namespace platform::process
