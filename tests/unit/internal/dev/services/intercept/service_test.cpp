/*
 * Runs the intercept service with scripted kubectl and telepresence commands, a fake clock and
 * fake interrupts, so no cluster or daemon is needed. A full run validates the flags, checks the
 * kubectl context, reads Telepresence's status, quits and reconnects if the target differs,
 * creates the intercept, confirms it in a listing and holds it until a signal or a cancelled
 * context. Clean-up then leaves the intercept and restores the connection that was found. Commands
 * are scripted before the run starts; tests that hold an intercept start it on a second thread,
 * wait until it is held and then fire the signal.
 */
#include "internal/dev/services/intercept/service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "platform/sys/fs.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"
#include "support/fake_interrupts.h"

namespace tarnwick::dev::services::intercept {
namespace {

using platform::context::Background;
using tarnwick::testing::FakeClock;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::FakeInterrupts;
using Argv = std::vector<std::string>;

// A normal run begins with the next three commands, in this order. The listing follows the
// creation and confirms it.
const Argv kCurrentContext = {"kubectl", "config", "current-context"};
const Argv kClusterInfo = {"kubectl", "cluster-info"};
const Argv kStatus = {"telepresence", "status", "--output", "json"};
const Argv kListIntercepts = {"telepresence", "list", "--intercepts"};

// What `telepresence status --output json` says of a connected user daemon.
std::string ConnectedTo(const std::string& context, const std::string& ns) {
  return R"({"root_daemon":{"running":true},"user_daemon":{"running":true,"status":"Connected",)"
         R"("kubernetes_context":")" + context + R"(","namespace":")" + ns + "\"}}\n";
}
const std::string kDisconnected = R"({"user_daemon":{"running":false,"status":"Disconnected"}})";

// The strict fake, also noting whether each command's context was still
// live when it ran.
class ContextRecordingExecutor : public FakeExecutor {
 public:
  std::pair<shared::executor::CommandResult, Error> ExecuteWithOptions(
      const Context& ctx, const shared::executor::ExecuteOptions& options) override {
    {
      // Recording comes before the base call, so the entry exists while the command is still
      // running. The lock covers just this block: std::mutex is not recursive, and anything run
      // inside the base call could otherwise not use Live() or ContextOf().
      std::lock_guard lock(mu_);
      // Stores the state at call time, while the context kept next to it can be asked again later.
      // A command may start live and have its context cancelled while it runs.
      live_.push_back(!ctx.Done());
      contexts_.push_back(ctx);
    }
    return FakeExecutor::ExecuteWithOptions(ctx, options);
  }
  std::vector<bool> Live() {
    std::lock_guard lock(mu_);
    return live_;
  }
  // The context of the index-th command, as it is now.
  Context ContextOf(size_t index) {
    std::lock_guard lock(mu_);
    return contexts_.at(index);
  }

 private:
  // The service may run on its own thread while the test reads these lists, hence the lock around
  // both.
  std::mutex mu_;
  std::vector<bool> live_;
  std::vector<Context> contexts_;
};

// Holds one service with its fakes. They are shared pointers, so the test can go on scripting and
// inspecting what the service uses. The service is built in the constructor body, after the
// members above it are initialised.
struct Harness {
  std::shared_ptr<ContextRecordingExecutor> exec = std::make_shared<ContextRecordingExecutor>();
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeInterrupts> interrupts = std::make_shared<FakeInterrupts>();
  std::unique_ptr<Service> service;

  explicit Harness(bool verbose = false) {
    service = std::make_unique<Service>(exec, verbose, io, clock, interrupts);
  }

  // kubectl has a context whose cluster answers; Telepresence is connected
  // to that context's namespace `from`.
  void Connected(const std::string& context, const std::string& from) { ConnectedElsewhere(context, context, from); }
  // ... or to another context.
  void ConnectedElsewhere(const std::string& context, const std::string& tpContext, const std::string& from) {
    // The cluster check needs no output, since success alone is the answer.
    exec->Expect(kCurrentContext).Stdout(context + "\n");
    exec->Expect(kClusterInfo);
    exec->Expect(kStatus).Stdout(ConnectedTo(tpContext, from));
  }

  // Runs StartIntercept on its own thread, as the command would on the main
  // thread while signals arrive elsewhere.
  std::future<Error> Start(const std::string& name, InterceptFlags* flags, Context ctx = Background()) {
    return std::async(std::launch::async, [this, name, flags, ctx] { return service->StartIntercept(ctx, name, flags); });
  }

  // Waits (by yielding, no clock) until the intercept is held.
  void AwaitIntercepting(std::future<Error>& run) {
    for (long spins = 0; !service->IsIntercepting(); ++spins) {
      // A zero wait just asks whether the run has finished. Without it, a run that failed early
      // would be polled up to the spin limit and hide its real cause.
      ASSERT_NE(run.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "returned before intercepting";
      ASSERT_LT(spins, 200'000'000L) << "never intercepted";
      std::this_thread::yield();
    }
  }
};

// The defaults form a valid record, so a test states only what it is about.
InterceptFlags Flags(int port = 8080, std::string ns = "default") {
  InterceptFlags f;
  f.Port = port;
  f.Namespace = std::move(ns);
  return f;
}

TEST(InterceptService, ValidateInputsNamesTheFirstProblem) {
  platform::sys::TempDirectory dir;
  ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "intercept-", dir));
  const std::string envFile = dir.path() + "/.env";
  // The stream is a temporary, closed at the end of this statement, so the file is written out
  // before validation looks for it.
  std::ofstream(envFile) << "A=1\n";

  // The cases sit on both sides of the limits: 0 and 65536 fail, 1 and 65535 pass. The last one is
  // wrong in two ways, and the port is the one reported because it is checked before the headers.
  struct Case {
    const char* what;
    std::string name;
    std::function<void(InterceptFlags&)> change;
    std::string want;  // empty: valid
  } cases[] = {
      {"blank name", "  \t", nullptr, "service name cannot be empty"},
      {"port 0", "api", [](auto& f) { f.Port = 0; }, "invalid port: 0 (must be between 1-65535)"},
      {"port 65536", "api", [](auto& f) { f.Port = 65536; }, "invalid port: 65536 (must be between 1-65535)"},
      {"port 1", "api", [](auto& f) { f.Port = 1; }, ""},
      {"port 65535", "api", [](auto& f) { f.Port = 65535; }, ""},
      {"missing env file", "api", [&](auto& f) { f.EnvFile = dir.path() + "/missing.env"; },
       "environment file not found: " + dir.path() + "/missing.env"},
      {"env file", "api", [&](auto& f) { f.EnvFile = envFile; }, ""},
      {"header without =", "api", [](auto& f) { f.Header = {"x-user=alice", "x-debug"}; },
       "invalid header format: x-debug (expected key=value)"},
      {"headers", "api", [](auto& f) { f.Header = {"x-user=alice", "x-debug=1"}; }, ""},
      {"port before header", "api", [](auto& f) { f.Port = 0; f.Header = {"bad"}; },
       "invalid port: 0 (must be between 1-65535)"},
  };
  Harness h;
  for (const auto& c : cases) {
    InterceptFlags flags = Flags();
    // The blank-name case passes nullptr, which makes an empty std::function. Calling that would
    // throw.
    if (c.change) c.change(flags);
    Error err = h.service->validateInputs(c.name, &flags);
    EXPECT_EQ(err.Message(), c.want) << c.what;
  }
  EXPECT_EQ(h.service->validateInputs("api", nullptr).Message(), "flags cannot be nil");

  // Validation also fills in defaults through the pointer, so later steps can rely on a namespace
  // being set.
  InterceptFlags empty = Flags(8080, "");
  EXPECT_FALSE(h.service->validateInputs("api", &empty));
  EXPECT_EQ(empty.Namespace, "default") << "the caller's record is filled in";
}

// The remote side of --port repeats the local port unless a name is given: 8080 becomes
// "8080:8080", and 3000 with "web" becomes "3000:web". An empty mount is passed on as an explicit
// --mount=false, and --http-header is repeated once per header. The namespace is not among the
// arguments, as it is chosen by the connection.
TEST(InterceptService, TheInterceptArgumentsFollowTheFlagsInAFixedOrder) {
  InterceptFlags plain = Flags(8080);
  EXPECT_EQ(interceptArgs("api", plain), (Argv{"intercept", "api", "--port", "8080:8080", "--mount=false"}));

  InterceptFlags all = Flags(3000);
  all.RemotePortName = "web";
  all.Mount = "/tmp/volumes";  // Telepresence's own mount option
  all.EnvFile = ".env";
  all.Global = true;
  all.Header = {"x-user=alice", "x-trace=1"};
  all.Replace = true;
  EXPECT_EQ(interceptArgs("api", all),
            (Argv{"intercept", "api", "--port", "3000:web", "--mount=/tmp/volumes", "--env-file", ".env", "--global",
                  "--http-header", "x-user=alice", "--http-header", "x-trace=1", "--replace"}));
}

// Validation rewrites the mount in place: "vol" gets the working directory put in front, and an
// absolute path stays. "true" and "false" are option values, so turning them into paths would
// change their meaning.
TEST(InterceptService, AMountPathIsMadeAbsoluteTelepresencesOwnWordsStay) {
  Harness h;
  const std::string cwd = platform::sys::WorkingDir();
  struct Case {
    std::string given, want;
  } cases[] = {{"", ""}, {"vol", cwd + "/vol"}, {"/mnt/x", "/mnt/x"}, {"true", "true"}, {"false", "false"}};
  for (const auto& c : cases) {
    InterceptFlags flags = Flags();
    flags.Mount = c.given;
    EXPECT_FALSE(h.service->validateInputs("api", &flags)) << c.given;
    EXPECT_EQ(flags.Mount, c.want) << c.given;
  }
}

TEST(InterceptService, TheContextCheckTellsWhatIsMissing) {
  // An unset context and a broken kubeconfig both end with exit code 1, so kubectl's stderr text
  // is what separates them. The first gets a hint on the terminal, the second prints nothing and
  // puts the failed command into the error. Blank output counts as no context.
  struct Case {
    const char* what;
    std::function<void(FakeExecutor&)> script;
    std::string err;
    std::string out;
  } cases[] = {
      {"kubectl missing", [](auto& e) { e.Expect(kCurrentContext).Missing(); }, "kubectl not available",
       "ERROR: kubectl not found. Please install kubectl to use intercept functionality.\n"},
      {"no context set", [](auto& e) { e.Expect(kCurrentContext).Fails(1, "error: current-context is not set"); },
       "no active kubectl context",
       "ERROR: No active kubectl context found. Please set a context with: kubectl config use-context "
       "<context-name>\n"},
      {"empty context", [](auto& e) { e.Expect(kCurrentContext).Stdout(" \n"); }, "no active kubectl context",
       "ERROR: No active kubectl context found. Please set a context with: kubectl config use-context "
       "<context-name>\n"},
      {"broken kubeconfig", [](auto& e) { e.Expect(kCurrentContext).Fails(1, "error: yaml: line 3: bad"); },
       "failed to get kubectl context: command failed: kubectl config current-context (exit code: 1): exit status 1",
       ""},
      {"cluster down",
       [](auto& e) {
         e.Expect(kCurrentContext).Stdout("k3d-dev\n");
         e.Expect(kClusterInfo).Fails(1, "connection refused");
       },
       "cluster connection failed: command failed: kubectl cluster-info (exit code: 1): exit status 1",
       "ERROR: Cannot connect to Kubernetes cluster 'k3d-dev'. Please check your cluster connection.\n"},
  };
  for (const auto& c : cases) {
    // A new harness per case keeps the scripts and the printed text of one case out of the next.
    Harness h;
    c.script(*h.exec);
    EXPECT_EQ(h.service->checkKubernetesContext(Background()).Message(), c.err) << c.what;
    EXPECT_EQ(h.io->OutText(), c.out) << c.what;
  }

  // On success the context is named only in verbose mode.
  Harness verbose(true);
  verbose.exec->Expect(kCurrentContext).Stdout("k3d-dev\n");
  verbose.exec->Expect(kClusterInfo);
  EXPECT_FALSE(verbose.service->checkKubernetesContext(Background()));
  EXPECT_EQ(verbose.io->OutText(), "INFO: Using kubectl context: k3d-dev\n");
}

// "known" tells whether a user daemon could be read at all, and "connected" whether it has a
// session. "Connected, but must restart" counts as connected while "Not connected" does not, so
// looking for the word regardless of case would be wrong. A missing or null namespace becomes
// "default", but only if the daemon is known.
TEST(InterceptService, TheConnectionIsReadFromTelepresencesStatusFields) {
  struct Case {
    const char* what;
    std::string json;
    Connection want;
  } cases[] = {
      {"connected", ConnectedTo("k3d-dev", "shop"), {true, true, "k3d-dev", "shop"}},
      {"must restart",
       R"({"user_daemon":{"status":"Connected, but must restart","kubernetes_context":"a","namespace":"b"}})",
       {true, true, "a", "b"}},
      {"null namespace", R"({"user_daemon":{"status":"Connected","kubernetes_context":"a","namespace":null}})",
       {true, true, "a", "default"}},
      {"disconnected", kDisconnected, {true, false, "", "default"}},
      {"not connected", R"({"user_daemon":{"running":true,"status":"Not connected"}})", {true, false, "", "default"}},
      {"no user daemon", R"({"root_daemon":{}})", {false, false, "", ""}},
      {"garbage", "telepresence: command not found", {false, false, "", ""}},
  };
  for (const auto& c : cases) {
    Connection got = parseTelepresenceStatus(c.json);
    EXPECT_EQ(got.known, c.want.known) << c.what;
    EXPECT_EQ(got.connected, c.want.connected) << c.what;
    EXPECT_EQ(got.context, c.want.context) << c.what;
    EXPECT_EQ(got.ns, c.want.ns) << c.what;
  }

  Harness h;
  // A failed query is treated like unreadable output: the state is unknown, which is not the same
  // as disconnected. The difference decides whether the setup quits first.
  h.exec->Expect(kStatus).Fails(1, "daemon crashed");
  EXPECT_FALSE(h.service->getConnection(Background()).known);
  ASSERT_EQ(h.exec->Options().size(), 1u);
  EXPECT_TRUE(h.exec->Options()[0].ReadOnly) << "a query: it runs even in a dry run";
}

TEST(InterceptService, AnInterruptLeavesQuitsAndReconnectsTheOriginalNamespace) {
  Harness h;
  // Telepresence starts in "default" while the target is "shop", so the script has a quit and
  // connect on the way in and another pair on the way out. The last connect must name the original
  // namespace.
  h.Connected("k3d-dev", "default");
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"});
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:web", "--mount=false"});
  h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "default"});

  InterceptFlags flags = Flags(8080, "shop");
  flags.RemotePortName = "web";
  auto run = h.Start("cart", &flags);
  // The getters below are meaningful only while the intercept is held, so the test waits before it
  // reads them.
  h.AwaitIntercepting(run);
  EXPECT_EQ(h.service->GetCurrentService(), "cart");
  EXPECT_EQ(h.service->GetCurrentNamespace(), "shop");
  EXPECT_EQ(h.service->GetOriginalNamespace(), "default");
  // Fire returns true when a claim takes the signal, so this also proves that the running service
  // holds one.
  EXPECT_TRUE(h.interrupts->Fire(SIGINT));

  // get() joins the run. The output, claims and sleeps below are read after it, when the service's
  // thread no longer writes to them.
  EXPECT_FALSE(run.get());
  EXPECT_FALSE(h.service->IsIntercepting());
  EXPECT_EQ(h.io->OutText(),
            "INFO: Setting up intercept...\n"
            "SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
            "INFO: Stopping intercept...\n"
            "SUCCESS: Intercept stopped\n");
  EXPECT_EQ(h.interrupts->LiveClaims(), 0) << "interrupts are given back";
  // Two one-second pauses go with the two changes of connection. They are recorded by the fake
  // clock.
  EXPECT_EQ(h.clock->sleeps(), (std::vector<FakeClock::Duration>{std::chrono::seconds(1), std::chrono::seconds(1)}));
}

// The connection already matches in context and namespace, so no quit or connect is scripted in
// either direction. The verbose lines for the context, the received signal and the left intercept
// are the ones missing from the quiet run above.
TEST(InterceptService, AlreadyConnectedThereOnlyTheInterceptIsUndone) {
  Harness h(true);
  h.Connected("k3d-dev", "shop");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "9000:9000", "--mount=false"});
  h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
  h.exec->Expect({"telepresence", "leave", "cart"});

  InterceptFlags flags = Flags(9000, "shop");
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  h.interrupts->Fire(SIGTERM);
  EXPECT_FALSE(run.get());
  EXPECT_EQ(h.io->OutText(),
            "INFO: Using kubectl context: k3d-dev\n"
            "INFO: Setting up intercept...\n"
            "INFO: Current namespace: shop, target: shop\n"
            "INFO: Telepresence already connected to shop\n"
            "SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
            "INFO: Received interrupt signal, cleaning up...\n"
            "INFO: Stopping intercept...\n"
            "SUCCESS: Left intercept for service: cart\n"
            "SUCCESS: Intercept stopped\n");
}

TEST(InterceptService, TelepresenceIsLeftAsItWasFound) {
  const Argv intercept = {"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"};
  const Argv quit = {"telepresence", "quit"};
  const Argv connectShop = {"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"};
  // On another cluster the namespace is "shop" as well, so the differing context alone forces the
  // switch, and clean-up goes back to k3d-qa. A disconnected daemon needs no quit before
  // connecting and is disconnected again afterwards. With an unreadable status the setup quits
  // first, and since no earlier connection is known, clean-up ends with a quit.
  struct Case {
    const char* what;
    std::string status;  // empty: the status query fails
    std::vector<Argv> setup;
    std::vector<Argv> cleanup;
  } cases[] = {
      {"on another cluster", ConnectedTo("k3d-qa", "shop"), {quit, connectShop},
       {{"telepresence", "leave", "cart"}, quit, {"telepresence", "connect", "--context", "k3d-qa", "--namespace", "shop"}}},
      {"disconnected", kDisconnected, {connectShop}, {{"telepresence", "leave", "cart"}, quit}},
      {"status unreadable", "", {quit, connectShop}, {{"telepresence", "leave", "cart"}, quit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.exec->Expect(kCurrentContext).Stdout("k3d-dev\n");
    h.exec->Expect(kClusterInfo);
    // The reference allows the same expectation to be turned into a failure when the case has no
    // status text.
    auto& status = h.exec->Expect(kStatus).Stdout(c.status);
    if (c.status.empty()) status.Fails(1, "daemon crashed");
    for (const auto& argv : c.setup) h.exec->Expect(argv);
    h.exec->Expect(intercept);
    h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
    for (const auto& argv : c.cleanup) h.exec->Expect(argv);

    InterceptFlags flags = Flags(8080, "shop");
    auto run = h.Start("cart", &flags);
    h.AwaitIntercepting(run);
    // SIGHUP ends the run in the same way as SIGINT and SIGTERM in the tests before.
    h.interrupts->Fire(SIGHUP);
    EXPECT_FALSE(run.get());
    EXPECT_TRUE(h.io->OutText().ends_with("SUCCESS: Intercept stopped\n")) << h.io->OutText();
  }
}

TEST(InterceptService, FailedCleanupStepsWarnTheRestStillRunsAndTheRunFailsNamingWhatIsLeft) {
  // The text in "left" starts at the failed step and goes on to the end of the clean-up, even
  // though the later steps were run. With quit failing it names quit and connect, but not leave,
  // which had succeeded.
  struct Case {
    const char* what;
    int failing;  // 0 leave, 1 quit, 2 reconnect
    std::string warning;
    std::string left;
  } cases[] = {
      {"leave", 0,
       "WARNING: Failed to leave intercept: command failed: telepresence leave cart (exit code: 1): exit status 1\n",
       "telepresence leave cart; telepresence quit; telepresence connect --context k3d-dev --namespace default"},
      {"quit", 1, "WARNING: Failed to quit telepresence: command failed: telepresence quit (exit code: 1): exit status 1\n",
       "telepresence quit; telepresence connect --context k3d-dev --namespace default"},
      {"reconnect", 2,
       "WARNING: Failed to restore original namespace: command failed: telepresence connect --context k3d-dev "
       "--namespace default (exit code: 1): exit status 1\n",
       "telepresence connect --context k3d-dev --namespace default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    // The status reports the namespace as the text "null". The reconnect expected below names
    // "default", so that word is not taken for a real namespace.
    h.Connected("k3d-dev", "null");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"});
    h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
    h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
    const Argv steps[] = {{"telepresence", "leave", "cart"},
                          {"telepresence", "quit"},
                          {"telepresence", "connect", "--context", "k3d-dev", "--namespace", "default"}};
    // All three steps are scripted whichever one fails, since a failure must not keep the later
    // ones from running.
    for (int i = 0; i < 3; ++i) {
      auto& e = h.exec->Expect(steps[i]);
      if (i == c.failing) e.Fails(1, "boom");
    }

    InterceptFlags flags = Flags(8080, "shop");
    auto run = h.Start("cart", &flags);
    h.AwaitIntercepting(run);
    h.interrupts->Fire();
    EXPECT_EQ(run.get().Message(), "intercept clean-up failed; undo it by hand: " + c.left);
    // The closing success line is missing: after a failed step the run ends with the warning and
    // returns an error.
    EXPECT_EQ(h.io->OutText(),
              "INFO: Setting up intercept...\n"
              "SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
              "INFO: Stopping intercept...\n" +
                  c.warning);
  }
}

TEST(InterceptService, ADryRunShowsTheWholePlanAndHoldsNothing) {
  Harness h;
  h.exec->SetDryRun();
  // The checks and the status query are still answered, because the plan depends on what is found.
  // No listing is scripted, as there is no new intercept to confirm.
  h.Connected("k3d-dev", "default");
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"});
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=/srv/cart"});
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "default"});

  InterceptFlags flags = Flags(8080, "shop");
  // An absolute path reaches the command unchanged, as --mount=/srv/cart.
  flags.Mount = "/srv/cart";
  // On this thread: a run that held the intercept would never return.
  EXPECT_FALSE(h.service->StartIntercept(Background(), "cart", &flags));
  EXPECT_EQ(h.io->OutText(), "INFO: Setting up intercept...\nINFO: Dry run: nothing was changed.\n");
  EXPECT_TRUE(h.clock->sleeps().empty()) << "nothing to wait for";
  EXPECT_EQ(h.interrupts->LiveClaims(), 0);
}

TEST(InterceptService, AnInterruptWhileTheInterceptIsCreatedCleansUpAsSoonAsItExists) {
  Harness h;
  h.Connected("k3d-dev", "shop");
  // The signal arrives inside the creation command, which still succeeds. The service then goes
  // straight from creating to leaving, so no listing is scripted and the run can stay on the
  // test's thread without blocking.
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"}).Do([&](auto&) {
    h.interrupts->Fire();
  });
  h.exec->Expect({"telepresence", "leave", "cart"});

  InterceptFlags flags = Flags(8080, "shop");
  EXPECT_FALSE(h.service->StartIntercept(Background(), "cart", &flags));
  EXPECT_EQ(h.io->OutText(),
            "INFO: Setting up intercept...\n"
            "SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
            "INFO: Stopping intercept...\n"
            "SUCCESS: Intercept stopped\n");
}

TEST(InterceptService, AnInterruptBeforeTheInterceptExistsAbandonsTheSetup) {
  Harness h;
  h.exec->Expect(kCurrentContext).Stdout("k3d-dev");
  h.exec->Expect(kClusterInfo);
  // The signal lands during the last query, before Telepresence is changed. No quit or connect is
  // scripted, so going on with the setup would show up as an unexpected command.
  h.exec->Expect(kStatus).Stdout(ConnectedTo("k3d-dev", "default")).Do([&](auto&) { h.interrupts->Fire(); });

  InterceptFlags flags = Flags(8080, "shop");
  Error err = h.service->StartIntercept(Background(), "cart", &flags);
  // The sentinel lets a caller tell an interruption from a real failure without comparing
  // messages.
  EXPECT_TRUE(platform::errors::Is(err, ErrSetupInterrupted())) << err.Message();
  // The length matters as much as the values: three entries mean that nothing ran after the status
  // query.
  EXPECT_EQ(h.exec->Live(), (std::vector<bool>{true, true, true})) << "Telepresence is not touched afterwards";
  EXPECT_EQ(h.interrupts->LiveClaims(), 0);
  EXPECT_EQ(h.io->OutText(), "INFO: Setting up intercept...\n");
}

TEST(InterceptService, ASecondSignalIsTheForcedExitsNeverTheCleanupsOwn) {
  Harness h;
  h.Connected("k3d-dev", "shop");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
  // This fires while clean-up is under way. Fire returns false because the service no longer takes
  // signals at that point, and the fake counts a forced exit instead.
  h.exec->Expect({"telepresence", "leave", "cart"}).Do([&](auto&) {
    EXPECT_FALSE(h.interrupts->Fire()) << "the clean-up never sees it";
  });

  InterceptFlags flags = Flags(8080, "shop");
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  h.interrupts->Fire();
  EXPECT_FALSE(run.get());
  EXPECT_EQ(h.interrupts->ForcedExits(), 1) << "the real process would have ended there (status 130)";
}

TEST(InterceptService, TheCallerGivingUpStillCleansUpWithALiveContext) {
  Harness h;
  h.Connected("k3d-dev", "shop");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
  h.exec->Expect({"telepresence", "leave", "cart"});

  auto [ctx, cancel] = platform::context::WithCancel(Background());
  InterceptFlags flags = Flags(8080, "shop");
  // The context is copied into the run, so cancelling it here reaches the service without any
  // signal.
  auto run = h.Start("cart", &flags, ctx);
  h.AwaitIntercepting(run);
  cancel();
  EXPECT_FALSE(run.get());
  // Six commands ran: three checks, the creation, the listing and the leave. The leave came after
  // cancel() and still saw a live context, so clean-up must not use the caller's cancelled one, or
  // it would be stopped before undoing anything.
  EXPECT_EQ(h.exec->Live(), (std::vector<bool>(6, true)));
  EXPECT_NE(h.io->OutText().find("SUCCESS: Intercept stopped\n"), std::string::npos);
}

TEST(InterceptService, FailuresBeforeTheInterceptExistsCleanNothingUp) {
  {
    Harness h;
    h.Connected("k3d-dev", "default");
    h.exec->Expect({"telepresence", "quit"});
    // The script ends with the failing connect, and the error names both the step and the command.
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"}).Fails(1, "no such namespace");
    InterceptFlags flags = Flags(8080, "shop");
    EXPECT_EQ(h.service->StartIntercept(Background(), "cart", &flags).Message(),
              "failed to ensure correct namespace: failed to connect to namespace shop: command failed: telepresence "
              "connect --context k3d-dev --namespace shop (exit code: 1): exit status 1");
  }
  {
    Harness h;
    h.Connected("k3d-dev", "default");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"});
    // The creation fails by itself with exit code 1 and no interrupt. No listing or undoing is
    // scripted after it, unlike for a creation that was cut off by a signal.
    h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"}).Fails(1);
    InterceptFlags flags = Flags(8080, "shop");
    EXPECT_EQ(h.service->StartIntercept(Background(), "cart", &flags).Message(),
              "failed to create intercept: command failed: telepresence intercept cart --port 8080:8080 "
              "--mount=false (exit code: 1): exit status 1");
    EXPECT_EQ(h.interrupts->LiveClaims(), 0);
    h.interrupts->Fire();  // after the run: not claimed any more
    // The claim ended with the run, so a later signal is no longer taken by the service.
    EXPECT_EQ(h.interrupts->Unclaimed(), 1);
  }
  {
    Harness h;
    InterceptFlags flags = Flags(0);
    EXPECT_EQ(h.service->StartIntercept(Background(), "cart", &flags).Message(),
              "validation failed: invalid port: 0 (must be between 1-65535)");
    // ClaimsMade counts claims ever taken, so 0 shows that validation comes before interrupts are
    // claimed. LiveClaims would also be 0 after a claim had been released. No command is scripted
    // either.
    EXPECT_EQ(h.interrupts->ClaimsMade(), 0);
  }
}

TEST(InterceptService, AnEmptyNamespaceIsInterceptedInDefault) {
  Harness h;
  // The empty namespace is filled in as "default" before it is compared with the connection, so
  // the two match and no reconnect is scripted.
  h.Connected("k3d-dev", "default");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect(kListIntercepts).Stdout("cart: intercepted\n");
  h.exec->Expect({"telepresence", "leave", "cart"});
  InterceptFlags flags = Flags(8080, "");
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  h.interrupts->Fire();
  EXPECT_FALSE(run.get());
  // Read after get(), because the run writes this field from its own thread.
  EXPECT_EQ(flags.Namespace, "default");
}


// Telepresence exiting 0 is no proof: an intercept that is not listed (or a
// listing that fails) is a failure, and what the setup changed is undone.
TEST(InterceptService, AnInterceptThatIsNotListedIsAFailureAndTheSetupIsUndone) {
  const struct {
    const char* what;
    bool listingFails;
    std::string error;
  } cases[] = {
      {"not listed", false,
       "telepresence intercept cart reported success, but `telepresence list --intercepts` does not show it"},
      {"listing fails", true,
       "could not confirm the intercept of cart: command failed: telepresence list --intercepts (exit code: 1): exit "
       "status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.Connected("k3d-dev", "default");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"});
    h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"}).Stdout("<garbage>");
    // "xcart" contains "cart", so the name has to match as a whole and not as a part of the line.
    // The output of the creation itself, scripted as garbage above, does not count as proof.
    auto& list = h.exec->Expect(kListIntercepts).Stdout("other: intercepted\nxcart: intercepted\n");
    if (c.listingFails) list.Fails(1, "daemon gone");
    // Looked for once more before the undoing: not there, so not left.
    h.exec->Expect(kListIntercepts).Stdout("");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "default"});

    InterceptFlags flags = Flags(8080, "shop");
    Error err = h.service->StartIntercept(Background(), "cart", &flags);
    // The caller gets the original failure, although the undoing that follows it succeeds.
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(h.io->OutText().find("Intercepting cart"), std::string::npos) << h.io->OutText();
    EXPECT_EQ(h.interrupts->LiveClaims(), 0);
    // Checks that the script was used up. Without it, an undo step that was left out could go
    // unnoticed.
    h.exec->Verify();
  }
}

// One interrupt stops a creation that hangs: its call is cancelled (the
// runner kills it within the grace), and what it may have made is undone.
// An intercept that was made is stopped like a held one (no error); one that
// was not leaves the setup interrupted.
TEST(InterceptService, AnInterruptStopsAHangingCreationAndUndoesIt) {
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "the intercept was made" : "no intercept was made");
    Harness h;
    h.Connected("k3d-dev", "default");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "shop"});
    // The signal comes first and the command then ends with -1, so its result does not tell
    // whether the intercept exists. The listing that follows decides: "leave" is scripted only if
    // "cart" is shown, while quit and reconnect are due in both cases.
    h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"})
        .Do([&](auto&) { h.interrupts->Fire(); })
        .Fails(-1);  // as a call stopped by its context ends
    h.exec->Expect(kListIntercepts).Stdout(made ? "cart: intercepted\n" : "");
    if (made) h.exec->Expect({"telepresence", "leave", "cart"});
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--context", "k3d-dev", "--namespace", "default"});

    InterceptFlags flags = Flags(8080, "shop");
    Error err = h.service->StartIntercept(Background(), "cart", &flags);
    if (made) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      EXPECT_TRUE(platform::errors::Is(err, ErrSetupInterrupted())) << err.Message();
    }
    // Index 5 is the creation, after the three checks (0 to 2), the quit (3) and the connect (4).
    // Its context is asked now, after the run, since it was still live when the command started.
    EXPECT_TRUE(h.exec->ContextOf(5).Done()) << "the creation's call was stopped";
    EXPECT_EQ(h.io->OutText().find("Intercepting cart"), std::string::npos) << h.io->OutText();
    // The closing line is the same in both cases, so only the returned error tells a caller
    // whether an intercept had been made.
    EXPECT_TRUE(h.io->OutText().ends_with("SUCCESS: Intercept stopped\n")) << h.io->OutText();
    h.exec->Verify();
  }
}

}  // namespace
}  // namespace tarnwick::dev::services::intercept
