#include "internal/shared/executor/real_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/errors/format.h"
#include "platform/process/process.h"
#include "support/fake_executor.h"
#include "platform/sys/fs.h"

namespace tarnwick::shared::executor {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace context = platform::context;
namespace errors = platform::errors;

ExecuteOptions Opts(std::string command, std::vector<std::string> args) {
  ExecuteOptions o;
  o.Command = std::move(command);
  o.Args = std::move(args);
  return o;
}

struct Fixture {
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::shared_ptr<RealCommandExecutor> exec;
  Fixture(bool dryRun, bool verbose) : exec(NewRealCommandExecutor(dryRun, verbose, io)) {
    exec->SetKillGrace(100ms);
  }
};

TEST(RedactUserInfo, RemovesUserInformationFromAddressesOnly) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"https://user:secret@github.com/org/repo.git", "https://github.com/org/repo.git"},
      {"https://token@github.com/org/repo.git", "https://github.com/org/repo.git"},
      {"https://u:p@ss@host", "https://host"},  // '@' inside the password
      {"--repo=https://u:p@host/x?q=a@b", "--repo=https://host/x?q=a@b"},
      {"https://host/path@v1", "https://host/path@v1"},  // '@' in the path is not user information
      {"git@github.com:org/repo.git", "git@github.com:org/repo.git"},
      {"a http://x:y@h1/ b ssh://z@h2", "a http://h1/ b ssh://h2"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUserInfo(c.in), c.out) << c.in;
  EXPECT_EQ(DisplayCommand("kubectl", {}), "kubectl");
  EXPECT_EQ(DisplayCommand("git", {"clone", "https://me:pw@host/r", "dir with space"}),
            "git clone https://host/r dir with space");
}

TEST(RealCommandExecutor, DryRunDescribesEveryChangingCallVerboseOrNot) {
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    Fixture f(true, verbose);
    auto [result, err] = f.exec->Execute(context::Background(), "no-such-tool-tw1",
                                         {"clone", "https://me:pw@host/r"});
    EXPECT_FALSE(err);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(f.io->OutText(), "Would run: no-such-tool-tw1 clone https://host/r\n");
    EXPECT_EQ(f.io->ErrText(), "");
  }
}

TEST(RealCommandExecutor, DryRunMakesReadOnlyCallsForReal) {
  Fixture f(true, false);
  // A query marked read-only runs, so the plan rests on real answers.
  ExecuteOptions query = Opts("sh", {"-c", "echo listed"});
  query.ReadOnly = true;
  auto [listed, err] = f.exec->ExecuteWithOptions(context::Background(), query);
  EXPECT_FALSE(err);
  EXPECT_EQ(listed.Stdout, "listed\n");
  EXPECT_EQ(f.io->OutText(), "");
}

// Every outside call the program makes, with the bound it runs under.
TEST(ClassifyCall, EveryCallOfTheProgramHasItsBound) {
  using enum CallBound;
  struct Case {
    std::vector<std::string> argv;
    CallBound bound;
  };
  const Case cases[] = {
      // Cluster provider and probes.
      {{"k3d", "cluster", "list", "--output", "json"}, Query},
      {{"k3d", "cluster", "get", "dev"}, Query},
      {{"k3d", "kubeconfig", "get", "dev"}, Query},
      {{"k3d", "version"}, Query},
      {{"k3d", "cluster", "create", "--config", "/tmp/k3d-config-1.yaml", "--timeout", "300s"}, LongStep},
      {{"k3d", "cluster", "delete", "dev"}, LongStep},
      {{"k3d", "cluster", "start", "dev"}, LongStep},
      {{"kubectl", "config", "use-context", "k3d-dev"}, LocalChange},
      {{"kubectl", "config", "current-context"}, Query},
      {{"kubectl", "version", "--client"}, Query},
      {{"docker", "ps"}, Query},
      {{"systemctl", "start", "docker", "--no-ask-password"}, LongStep},
      {{"open", "-a", "Docker"}, LongStep},
      // Cleanup.
      {{"helm", "list", "--all-namespaces", "--short"}, Query},
      {{"helm", "list", "--filter", "argocd", "--all-namespaces", "--output", "json"}, Query},
      {{"helm", "uninstall", "argocd", "--namespace", "argocd", "--no-hooks", "--wait"}, LongStep},
      {{"kubectl", "get", "namespace", "argocd"}, Query},
      {{"kubectl", "--context", "k3d-dev", "get", "namespace", "argocd"}, Query},
      {{"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"}, LongStep},
      {{"docker", "ps", "--filter", "label=k3d.cluster=dev", "--filter", "status=running", "--format", "{{.Names}}"},
       Query},
      {{"docker", "exec", "k3d-dev-server-0", "docker", "image", "prune", "-f", "--all"}, LongStep},
      {{"docker", "exec", "k3d-dev-server-0", "docker", "system", "prune", "-f"}, LongStep},
      {{"docker", "exec", "k3d-dev-server-0", "docker", "builder", "prune", "-f", "--all"}, LongStep},
      // Chart installation.
      {{"helm", "version"}, Query},
      {{"helm", "version", "--short"}, Query},
      {{"helm", "list", "-q", "-n", "argocd", "-f", "argo-cd"}, Query},
      {{"helm", "status", "argo-cd", "-n", "argocd", "--output", "json"}, Query},
      {{"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"}, Installation},
      {{"helm", "repo", "update"}, Installation},
      {{"helm", "upgrade", "--install", "argo-cd", "argo/argo-cd", "--wait", "--timeout", "5m"}, Installation},
      {{"git", "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", "main", "--", "u", "d"},
       Installation},
      {{"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "-o", "json"}, Query},
      {{"kubectl", "-n", "argocd", "exec", "argocd-server-0", "--", "argocd", "app", "list", "-o", "name"},
       Installation},
      {{"mkcert", "-CAROOT"}, LocalChange},
      {{"bash", "-c", "TRUST_STORES=nss mkcert -install 2>&1"}, LocalChange},
      {{"bash", "-c", "mkcert -cert-file localhost.pem -key-file localhost-key.pem localhost >/dev/null 2>&1"},
       LocalChange},
      // Developer workflows.
      {{"kubectl", "cluster-info"}, Query},
      {{"kubectl", "get", "services", "-n", "shop", "-o", "json"}, Query},
      {{"bash", "-c", "telepresence status --output json | jq -r '.user_daemon.namespace'"}, Query},
      {{"telepresence", "intercept", "cart", "--port", "8080:80"}, LongStep},
      {{"telepresence", "connect", "--namespace", "shop"}, LongStep},
      {{"telepresence", "leave", "cart"}, LocalChange},
      {{"telepresence", "quit"}, LocalChange},
      // Anything not known is bounded as a long step.
      {{"/opt/bin/frobnicate", "now"}, LongStep},
      {{"bash", "-c", ""}, LongStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    EXPECT_EQ(CallBoundName(ClassifyCall(c.argv.front(), {c.argv.begin() + 1, c.argv.end()})),
              CallBoundName(c.bound));
  }
}

TEST(RealCommandExecutor, EachBoundHasItsLimitAndSetting) {
  Fixture f(false, false);
  f.exec->SetQueryTimeout(30s);
  f.exec->SetStepTimeout(10min);
  const auto none = context::Background();
  auto [budget, cancel] = context::WithTimeout(none, 1h);
  EXPECT_EQ(f.exec->LimitFor(CallBound::Query, none), 30s);
  EXPECT_EQ(f.exec->LimitFor(CallBound::LocalChange, none), 30s);
  EXPECT_EQ(f.exec->LimitFor(CallBound::LongStep, none), 10min);
  EXPECT_EQ(f.exec->LimitFor(CallBound::LongStep, budget), 10min);
  // The installation's calls run under its budget; without one, as a step.
  EXPECT_EQ(f.exec->LimitFor(CallBound::Installation, budget), 0s);
  EXPECT_EQ(f.exec->LimitFor(CallBound::Installation, none), 10min);
  cancel();
}

TEST(RealCommandExecutor, ACallThatHangsIsStoppedAtItsLimitAndSaysWhichSetting) {
  platform::sys::TempDirectory dir;
  ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "exec-test-", dir));
  auto hanging = [&](const std::string& tool) {
    const std::string path = platform::sys::JoinPath(dir.path(), tool);
    EXPECT_FALSE(platform::sys::WriteFileAtomic(path, "#!/bin/sh\nexec sleep 30\n", 0755));
    return path;
  };
  const std::string docker = hanging("docker"), kubectl = hanging("kubectl"), k3d = hanging("k3d");
  Fixture f(false, false);
  f.exec->SetQueryTimeout(50ms);
  f.exec->SetStepTimeout(80ms);
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string want;  // after the command line
  } cases[] = {
      {docker, {"ps"}, " did not answer within 50ms (TARNWICK_QUERY_TIMEOUT): is the Docker daemon running?"},
      {kubectl,
       {"config", "use-context", "k3d-dev"},
       " did not answer within 50ms (TARNWICK_QUERY_TIMEOUT): is another program holding the kubeconfig file?"},
      {k3d, {"version"}, " did not answer within 50ms (TARNWICK_QUERY_TIMEOUT)"},
      {k3d, {"cluster", "delete", "dev"}, " did not finish within 80ms (TARNWICK_STEP_TIMEOUT): is the Docker daemon running?"},
      {docker,
       {"exec", "k3d-dev-server-0", "docker", "image", "prune", "-f", "--all"},
       " did not finish within 80ms (TARNWICK_STEP_TIMEOUT): is the Docker daemon running?"},
  };
  for (const auto& c : cases) {
    const std::string line = DisplayCommand(c.program, c.args);
    SCOPED_TRACE(line);
    auto [result, err] = f.exec->Execute(context::Background(), c.program, c.args);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "command failed: " + line + " (exit code: -1): " + line + c.want);
    EXPECT_TRUE(errors::Is(err, context::DeadlineExceeded()));
    EXPECT_NE(errors::As<ToolTimeout>(err), nullptr);
  }

  // Stopped by the caller, a call is not said to have hung.
  auto [ctx, cancel] = context::WithTimeout(context::Background(), 20ms);
  auto [result, err] = f.exec->Execute(ctx, docker, {"ps"});
  cancel();
  EXPECT_EQ(errors::As<ToolTimeout>(err), nullptr) << err.Message();
}

TEST(RealCommandExecutor, VerboseNarrationEscapesTheToolsStandardError) {
  Fixture f(false, true);
  auto [result, err] = f.exec->Execute(
      context::Background(), "sh", {"-c", "printf 'a\\033]0;pwned\\007b\\033]52;c;eA==\\007\\nline 2\\n' >&2; exit 3"});
  ASSERT_TRUE(err);
  // The result keeps the tool's bytes; only what reaches the terminal is escaped.
  EXPECT_EQ(result.Stderr, "a\x1b]0;pwned\x07" "b\x1b]52;c;eA==\x07" "\nline 2\n");
  EXPECT_THAT(f.io->OutText(), HasSubstr("Stderr: a\\x1b]0;pwned\\x07b\\x1b]52;c;eA==\\x07\nline 2\n"));
  EXPECT_THAT(f.io->OutText(), Not(HasSubstr("\x1b")));

  // A flood is repeated by its last lines only.
  Fixture g(false, true);
  auto [flooded, floodErr] = g.exec->Execute(
      context::Background(), "sh", {"-c", "i=0; while [ $i -lt 2000 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1"});
  ASSERT_TRUE(floodErr);
  EXPECT_THAT(g.io->OutText(), HasSubstr("Stderr (the last 20 of 2000 lines):\nline 1980\n"));
  EXPECT_THAT(g.io->OutText(), HasSubstr("\nline 1999\n"));
  EXPECT_LT(g.io->OutText().size(), 2000u);
}

TEST(StderrTail, KeepsTheLastLinesSafeToShow) {
  EXPECT_EQ(StderrTail("a\n\nb\nc\nd\ne\nf\n"), (std::vector<std::string>{"b", "c", "d", "e", "f"}));
  EXPECT_EQ(StderrTail("  fatal: https://me:pw@host/r failed \x1b[2J\r\n"),
            (std::vector<std::string>{"fatal: https://host/r failed \\x1b[2J"}));
  // Long lines are cut on a character boundary.
  const std::string wide = std::string(9, 'x') + "é";
  EXPECT_EQ(StderrTail(wide, 5, 10), (std::vector<std::string>{std::string(9, 'x') + "…"}));
  EXPECT_TRUE(StderrTail("").empty());
}

TEST(IsReadOnlyCall, KnowsTheQueriesOfEachTool) {
  struct Case {
    std::vector<std::string> argv;
    bool readOnly;
  };
  const Case cases[] = {
      {{"k3d", "cluster", "list", "--output", "json"}, true},
      {{"k3d", "cluster", "get", "dev"}, true},
      {{"/usr/local/bin/k3d", "version"}, true},
      {{"k3d", "cluster", "delete", "dev"}, false},
      {{"k3d", "cluster", "create", "--config", "x"}, false},
      {{"kubectl", "config", "current-context"}, true},
      {{"kubectl", "config", "use-context", "k3d-dev"}, false},
      {{"kubectl", "-n", "argocd", "get", "applications.argoproj.io"}, true},
      {{"kubectl", "--context", "k3d-dev", "get", "namespace", "x"}, true},
      {{"kubectl", "--namespace=x", "delete", "pod", "p"}, false},
      {{"kubectl", "version", "--client"}, true},
      {{"kubectl", "exec", "pod", "--", "ls"}, false},
      {{"helm", "list", "--all-namespaces", "--short"}, true},
      {{"helm", "status", "argocd", "-n", "argocd"}, true},
      {{"helm", "upgrade", "--install", "argocd", "argo/argo-cd"}, false},
      {{"helm", "repo", "add", "argo", "https://x"}, false},
      {{"helm", "--kube-context", "shared", "list", "-q", "-n", "argocd"}, true},
      {{"helm", "--kube-context=shared", "status", "argo-cd", "-n", "argocd"}, true},
      {{"helm", "--kube-context", "shared", "upgrade", "--install", "argocd", "argo/argo-cd"}, false},
      {{"docker", "ps"}, true},
      {{"docker", "info"}, true},
      {{"docker", "exec", "node", "docker", "ps"}, false},
      {{"git", "clone", "https://x"}, false},
      {{"bash", "-c", "ls"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    EXPECT_EQ(IsReadOnlyCall(c.argv.front(), {c.argv.begin() + 1, c.argv.end()}), c.readOnly);
  }
}

TEST(RealCommandExecutor, FailureWithExitStatus) {
  Fixture f(false, true);
  auto [result, err] = f.exec->Execute(context::Background(), "sh", {"-c", "echo out; echo boom >&2; exit 2"});
  const std::string display = "sh -c echo out; echo boom >&2; exit 2";
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Stdout, "out\n");
  EXPECT_EQ(result.Stderr, "boom\n");
  EXPECT_EQ(result.Output(), "out\n\nboom\n");
  EXPECT_EQ(err.Message(), "command failed: " + display + " (exit code: 2): exit status 2");
  EXPECT_EQ(err.Unwrap().Message(), "exit status 2");
  EXPECT_EQ(f.io->OutText(), "Executing: " + display + "\nCommand failed: " + display +
                                 " (exit code: 2)\nStderr: boom\n\n");
  EXPECT_EQ(f.io->ErrText(), "");
}

TEST(RealCommandExecutor, SuccessDiscardsStderrAndReportsDuration) {
  Fixture f(false, true);
  auto [result, err] = f.exec->Execute(context::Background(), "sh", {"-c", "echo ok; echo warn >&2"});
  EXPECT_FALSE(err);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Stdout, "ok\n");
  EXPECT_EQ(result.Stderr, "");
  EXPECT_GT(result.Duration.count(), 0);
  const std::string display = "sh -c echo ok; echo warn >&2";
  EXPECT_EQ(f.io->OutText(), "Executing: " + display + "\nCommand completed successfully: " + display + " (took " +
                                 errors::FormatDuration(result.Duration) + ")\n");

  Fixture quiet(false, false);
  auto [r2, err2] = quiet.exec->Execute(context::Background(), "true", {});
  EXPECT_FALSE(err2);
  EXPECT_EQ(quiet.io->OutText(), "");
}

TEST(RealCommandExecutor, MissingProgram) {
  Fixture f(false, true);
  auto [result, err] = f.exec->Execute(context::Background(), "no-such-tool-tw1", {"arg"});
  EXPECT_EQ(result.ExitCode, -1);
  EXPECT_EQ(result.Stderr, "");
  EXPECT_EQ(err.Message(),
            "command failed: no-such-tool-tw1 arg (exit code: -1): "
            "exec: \"no-such-tool-tw1\": executable file not found in $PATH");
  EXPECT_EQ(f.io->OutText(),
            "Executing: no-such-tool-tw1 arg\nCommand failed: no-such-tool-tw1 arg (exit code: -1)\n");
}

TEST(RealCommandExecutor, PasswordNeverShownButPassedToTheChild) {
  Fixture f(false, true);
  const std::string url = "https://me:s3cr3t@host/repo.git";
  auto [result, err] = f.exec->Execute(context::Background(), "sh",
                                       {"-c", "printf %s \"$1\"; echo \"fatal: $1 not found\" >&2; exit 128", "sh", url});
  EXPECT_EQ(result.Stdout, url);
  EXPECT_EQ(result.ExitCode, 128);
  EXPECT_THAT(err.Message(), HasSubstr("https://host/repo.git"));
  EXPECT_THAT(err.Message(), Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(f.io->OutText(), HasSubstr("https://host/repo.git"));
  EXPECT_THAT(f.io->OutText(), Not(HasSubstr("s3cr3t")));
}

TEST(RealCommandExecutor, EnvironmentAndWorkingDirectory) {
  ::setenv("TW_EXEC_INHERITED", "kept", 1);
  ::setenv("TW_EXEC_OVERRIDE", "old", 1);
  Fixture f(false, false);
  ExecuteOptions o = Opts("sh", {"-c", "echo \"$TW_EXEC_INHERITED $TW_EXEC_OVERRIDE $TW_EXEC_NEW\"; pwd -P"});
  auto [plain, err] = f.exec->ExecuteWithOptions(context::Background(), o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(plain.Stdout, "kept old \n" + platform::sys::WorkingDir() + "\n");

  platform::sys::TempDirectory tmp;
  ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "exec-test-", tmp));
  char* real = ::realpath(tmp.path().c_str(), nullptr);
  std::string real_dir = real;
  std::free(real);
  o.Env = {{"TW_EXEC_OVERRIDE", "new"}, {"TW_EXEC_NEW", "n"}};
  o.Dir = tmp.path();
  auto [merged, err2] = f.exec->ExecuteWithOptions(context::Background(), o);
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(merged.Stdout, "kept new n\n" + real_dir + "\n");
  ::unsetenv("TW_EXEC_INHERITED");
  ::unsetenv("TW_EXEC_OVERRIDE");
}

TEST(RealCommandExecutor, TimeoutAndCancellationAreOrdinaryFailures) {
  Fixture f(false, false);
  ExecuteOptions o = Opts("sleep", {"30"});
  o.Timeout = 150ms;
  auto start = std::chrono::steady_clock::now();
  auto [timed, err] = f.exec->ExecuteWithOptions(context::Background(), o);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(timed.ExitCode, -1);
  EXPECT_EQ(err.Message(), "command failed: sleep 30 (exit code: -1): context deadline exceeded");
  EXPECT_TRUE(errors::Is(err, context::DeadlineExceeded()));

  auto [ctx, cancel] = context::WithTimeout(context::Background(), 150ms);
  auto [cancelled, err2] = f.exec->Execute(ctx, "sleep", {"30"});
  cancel();
  EXPECT_TRUE(errors::Is(err2, context::DeadlineExceeded())) << err2.Message();

  // A zero time-out does not bound the run at all.
  ExecuteOptions unbounded = Opts("sh", {"-c", "sleep 0.2; echo done"});
  auto [done, err3] = f.exec->ExecuteWithOptions(context::Background(), unbounded);
  EXPECT_FALSE(err3) << err3.Message();
  EXPECT_EQ(done.Stdout, "done\n");
}

// The fake executor of the unit tests must fail exactly as this one does, or
// code that looks at the error's type is never exercised there: same type,
// same fields, same text, same cause type.
TEST(RealCommandExecutor, TheTestFakeFailsTheSameWay) {
  namespace process = platform::process;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::function<void(tarnwick::testing::FakeExecutor::Expectation&)> script;
  };
  const Case cases[] = {
      {"non-zero exit with standard error",
       {"sh", "-c", "echo 'no such release' >&2; exit 3", "https://user:pw@example.com/x"},
       [](auto& e) { e.Fails(3, "no such release\n"); }},
      {"not on the search path", {"no-such-tool-tw-fake", "version"}, [](auto& e) { e.Missing(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture real(false, false);
    auto [realResult, realErr] = real.exec->ExecuteWithOptions(
        context::Background(), Opts(c.argv.front(), std::vector<std::string>(c.argv.begin() + 1, c.argv.end())));
    tarnwick::testing::FakeExecutor fake;
    c.script(fake.Expect(c.argv));
    auto [fakeResult, fakeErr] = fake.ExecuteWithOptions(
        context::Background(), Opts(c.argv.front(), std::vector<std::string>(c.argv.begin() + 1, c.argv.end())));

    const auto* want = realErr.Get<ToolFailure>();
    const auto* got = fakeErr.Get<ToolFailure>();
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->CommandLine, want->CommandLine);
    EXPECT_EQ(got->ExitCode, want->ExitCode);
    EXPECT_EQ(got->Stderr, want->Stderr);
    EXPECT_EQ(fakeErr.Message(), realErr.Message());
    EXPECT_EQ(fakeResult.ExitCode, realResult.ExitCode);
    EXPECT_EQ(fakeResult.Stderr, realResult.Stderr);
    EXPECT_EQ(errors::As<process::ExitError>(fakeErr) != nullptr, errors::As<process::ExitError>(realErr) != nullptr);
    EXPECT_EQ(errors::As<process::NotFoundError>(fakeErr) != nullptr,
              errors::As<process::NotFoundError>(realErr) != nullptr);
  }
}

}  // namespace
}  // namespace tarnwick::shared::executor
