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

const Argv kCurrentContext = {"kubectl", "config", "current-context"};
const Argv kClusterInfo = {"kubectl", "cluster-info"};
const Argv kNamespaceQuery = {"bash", "-c", "telepresence status --output json | jq -r '.user_daemon.namespace'"};

// The strict fake, also noting whether each command's context was still
// live when it ran.
class ContextRecordingExecutor : public FakeExecutor {
 public:
  std::pair<shared::executor::CommandResult, Error> ExecuteWithOptions(
      const Context& ctx, const shared::executor::ExecuteOptions& options) override {
    {
      std::lock_guard lock(mu_);
      live_.push_back(!ctx.Done());
    }
    return FakeExecutor::ExecuteWithOptions(ctx, options);
  }
  std::vector<bool> Live() {
    std::lock_guard lock(mu_);
    return live_;
  }

 private:
  std::mutex mu_;
  std::vector<bool> live_;
};

struct Harness {
  std::shared_ptr<ContextRecordingExecutor> exec = std::make_shared<ContextRecordingExecutor>();
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeInterrupts> interrupts = std::make_shared<FakeInterrupts>();
  std::unique_ptr<Service> service;

  explicit Harness(bool verbose = false) {
    service = std::make_unique<Service>(exec, verbose, io, clock, interrupts);
  }

  // kubectl has a context whose cluster answers; Telepresence is on `from`.
  void Connected(const std::string& context, const std::string& from) {
    exec->Expect(kCurrentContext).Stdout(context + "\n");
    exec->Expect(kClusterInfo);
    exec->Expect(kNamespaceQuery).Stdout(from + "\n");
  }

  // Runs StartIntercept on its own thread, as the command would on the main
  // thread while signals arrive elsewhere.
  std::future<Error> Start(const std::string& name, InterceptFlags* flags, Context ctx = Background()) {
    return std::async(std::launch::async, [this, name, flags, ctx] { return service->StartIntercept(ctx, name, flags); });
  }

  // Waits (by yielding, no clock) until the intercept is held.
  void AwaitIntercepting(std::future<Error>& run) {
    for (long spins = 0; !service->IsIntercepting(); ++spins) {
      ASSERT_NE(run.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "returned before intercepting";
      ASSERT_LT(spins, 200'000'000L) << "never intercepted";
      std::this_thread::yield();
    }
  }
};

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
  std::ofstream(envFile) << "A=1\n";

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
    if (c.change) c.change(flags);
    Error err = h.service->validateInputs(c.name, &flags);
    EXPECT_EQ(err.Message(), c.want) << c.what;
  }
  EXPECT_EQ(h.service->validateInputs("api", nullptr).Message(), "flags cannot be nil");

  InterceptFlags empty = Flags(8080, "");
  EXPECT_FALSE(h.service->validateInputs("api", &empty));
  EXPECT_EQ(empty.Namespace, "default") << "the caller's record is filled in";
}

TEST(InterceptService, TheInterceptArgumentsFollowTheFlagsInAFixedOrder) {
  InterceptFlags plain = Flags(8080);
  EXPECT_EQ(interceptArgs("api", plain), (Argv{"intercept", "api", "--port", "8080:8080", "--mount=false"}));

  InterceptFlags all = Flags(3000);
  all.RemotePortName = "web";
  all.Mount = "/tmp/volumes";  // never honoured
  all.EnvFile = ".env";
  all.Global = true;
  all.Header = {"x-user=alice", "x-trace=1"};
  all.Replace = true;
  EXPECT_EQ(interceptArgs("api", all),
            (Argv{"intercept", "api", "--port", "3000:web", "--mount=false", "--env-file", ".env", "--global",
                  "--http-header", "x-user=alice", "--http-header", "x-trace=1", "--replace"}));
}

TEST(InterceptService, TheContextCheckTellsWhatIsMissing) {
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
    Harness h;
    c.script(*h.exec);
    EXPECT_EQ(h.service->checkKubernetesContext(Background()).Message(), c.err) << c.what;
    EXPECT_EQ(h.io->OutText(), c.out) << c.what;
  }

  Harness verbose(true);
  verbose.exec->Expect(kCurrentContext).Stdout("k3d-dev\n");
  verbose.exec->Expect(kClusterInfo);
  EXPECT_FALSE(verbose.service->checkKubernetesContext(Background()));
  EXPECT_EQ(verbose.io->OutText(), "INFO: Using kubectl context: k3d-dev\n");
}

TEST(InterceptService, TelepresencesNamespaceFallsBackToDefault) {
  struct Case {
    std::string answer;
    bool fails;
    std::string want;
  } cases[] = {{"shop\n", false, "shop"}, {"null\n", false, "default"}, {"", false, "default"},
               {"shop", true, "default"}};
  for (const auto& c : cases) {
    Harness h;
    auto& e = h.exec->Expect(kNamespaceQuery).Stdout(c.answer);
    if (c.fails) e.Fails(127, "bash: jq: command not found");
    EXPECT_EQ(h.service->getCurrentNamespace(Background()), c.want) << c.answer;
  }
}

TEST(InterceptService, AnInterruptLeavesQuitsAndReconnectsTheOriginalNamespace) {
  Harness h;
  h.Connected("k3d-dev", "default");
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--namespace", "shop"});
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:web", "--mount=false"});
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--namespace", "default"});

  InterceptFlags flags = Flags(8080, "shop");
  flags.RemotePortName = "web";
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  EXPECT_EQ(h.service->GetCurrentService(), "cart");
  EXPECT_EQ(h.service->GetCurrentNamespace(), "shop");
  EXPECT_EQ(h.service->GetOriginalNamespace(), "default");
  EXPECT_TRUE(h.interrupts->Fire(SIGINT));

  EXPECT_FALSE(run.get());
  EXPECT_FALSE(h.service->IsIntercepting());
  EXPECT_EQ(h.io->OutText(),
            "INFO: Setting up intercept...\n"
            "SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
            "INFO: Stopping intercept...\n"
            "SUCCESS: Intercept stopped\n");
  EXPECT_EQ(h.interrupts->LiveClaims(), 0) << "interrupts are given back";
  EXPECT_EQ(h.clock->sleeps(), (std::vector<FakeClock::Duration>{std::chrono::seconds(1), std::chrono::seconds(1)}));
}

TEST(InterceptService, AlreadyInTheNamespaceNothingIsSwitchedAndNothingRestored) {
  Harness h(true);
  h.Connected("k3d-dev", "shop");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "9000:9000", "--mount=false"});
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});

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
            "SUCCESS: Telepresence daemon stopped\n"
            "SUCCESS: Intercept stopped\n");
}

TEST(InterceptService, FailedCleanupStepsWarnAndTheRestStillRuns) {
  Harness h;
  h.Connected("k3d-dev", "null");
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--namespace", "shop"});
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect({"telepresence", "leave", "cart"}).Fails(1, "not found");
  h.exec->Expect({"telepresence", "quit"}).Fails(2);
  h.exec->Expect({"telepresence", "connect", "--namespace", "default"}).Fails(3);

  InterceptFlags flags = Flags(8080, "shop");
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  h.interrupts->Fire();
  EXPECT_FALSE(run.get());
  EXPECT_EQ(h.io->OutText(),
            "INFO: Setting up intercept...\n"
            "SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
            "INFO: Stopping intercept...\n"
            "WARNING: Failed to leave intercept: command failed: telepresence leave cart (exit code: 1): exit "
            "status 1\n"
            "WARNING: Failed to quit telepresence: command failed: telepresence quit (exit code: 2): exit status 2\n"
            "WARNING: Failed to restore original namespace: command failed: telepresence connect --namespace "
            "default (exit code: 3): exit status 3\n"
            "SUCCESS: Intercept stopped\n");
}

TEST(InterceptService, AnInterruptWhileTheInterceptIsCreatedCleansUpAsSoonAsItExists) {
  Harness h;
  h.Connected("k3d-dev", "shop");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"}).Do([&](auto&) {
    h.interrupts->Fire();
  });
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});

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
  h.exec->Expect(kNamespaceQuery).Stdout("default").Do([&](auto&) { h.interrupts->Fire(); });

  InterceptFlags flags = Flags(8080, "shop");
  Error err = h.service->StartIntercept(Background(), "cart", &flags);
  EXPECT_TRUE(platform::errors::Is(err, ErrSetupInterrupted())) << err.Message();
  EXPECT_EQ(h.exec->Live(), (std::vector<bool>{true, true, true})) << "Telepresence is not touched afterwards";
  EXPECT_EQ(h.interrupts->LiveClaims(), 0);
  EXPECT_EQ(h.io->OutText(), "INFO: Setting up intercept...\n");
}

TEST(InterceptService, ASecondInterruptCutsTheCleanupShort) {
  Harness h;
  h.Connected("k3d-dev", "default");
  h.exec->Expect({"telepresence", "quit"});
  h.exec->Expect({"telepresence", "connect", "--namespace", "shop"});
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect({"telepresence", "leave", "cart"}).Do([&](auto&) { h.interrupts->Fire(); });

  InterceptFlags flags = Flags(8080, "shop");
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  h.interrupts->Fire();
  EXPECT_FALSE(run.get());
  const std::string out = h.io->OutText();
  EXPECT_NE(out.find("WARNING: Cleanup interrupted before it finished"), std::string::npos) << out;
  EXPECT_EQ(out.find("Intercept stopped"), std::string::npos) << out;
}

TEST(InterceptService, TheCallerGivingUpStillCleansUpWithALiveContext) {
  Harness h;
  h.Connected("k3d-dev", "shop");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});

  auto [ctx, cancel] = platform::context::WithCancel(Background());
  InterceptFlags flags = Flags(8080, "shop");
  auto run = h.Start("cart", &flags, ctx);
  h.AwaitIntercepting(run);
  cancel();
  EXPECT_FALSE(run.get());
  EXPECT_EQ(h.exec->Live(), (std::vector<bool>(6, true)));
  EXPECT_NE(h.io->OutText().find("SUCCESS: Intercept stopped\n"), std::string::npos);
}

TEST(InterceptService, FailuresBeforeTheInterceptExistsCleanNothingUp) {
  {
    Harness h;
    h.Connected("k3d-dev", "default");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--namespace", "shop"}).Fails(1, "no such namespace");
    InterceptFlags flags = Flags(8080, "shop");
    EXPECT_EQ(h.service->StartIntercept(Background(), "cart", &flags).Message(),
              "failed to ensure correct namespace: failed to connect to namespace shop: command failed: telepresence "
              "connect --namespace shop (exit code: 1): exit status 1");
  }
  {
    Harness h;
    h.Connected("k3d-dev", "default");
    h.exec->Expect({"telepresence", "quit"});
    h.exec->Expect({"telepresence", "connect", "--namespace", "shop"});
    h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"}).Fails(1);
    InterceptFlags flags = Flags(8080, "shop");
    EXPECT_EQ(h.service->StartIntercept(Background(), "cart", &flags).Message(),
              "failed to create intercept: command failed: telepresence intercept cart --port 8080:8080 "
              "--mount=false (exit code: 1): exit status 1");
    EXPECT_EQ(h.interrupts->LiveClaims(), 0);
    h.interrupts->Fire();  // after the run: not claimed any more
    EXPECT_EQ(h.interrupts->Unclaimed(), 1);
  }
  {
    Harness h;
    InterceptFlags flags = Flags(0);
    EXPECT_EQ(h.service->StartIntercept(Background(), "cart", &flags).Message(),
              "validation failed: invalid port: 0 (must be between 1-65535)");
    EXPECT_EQ(h.interrupts->ClaimsMade(), 0);
  }
}

TEST(InterceptService, AnEmptyNamespaceIsInterceptedInDefault) {
  Harness h;
  h.Connected("k3d-dev", "default");
  h.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"});
  h.exec->Expect({"telepresence", "leave", "cart"});
  h.exec->Expect({"telepresence", "quit"});
  InterceptFlags flags = Flags(8080, "");
  auto run = h.Start("cart", &flags);
  h.AwaitIntercepting(run);
  h.interrupts->Fire();
  EXPECT_FALSE(run.get());
  EXPECT_EQ(flags.Namespace, "default");
}

}  // namespace
}  // namespace tarnwick::dev::services::intercept
