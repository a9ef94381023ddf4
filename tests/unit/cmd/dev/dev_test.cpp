// The dev commands built over a factory of fakes and run through the real
// parser: the tree and its flags, what a command line puts into the
// options, the checks before a workflow runs, and the intercept paths with
// their exit statuses and output routes.

#include "cmd/dev/dev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "cmd/root.h"
#include "platform/sys/fs.h"
#include "support/scoped_env.h"
#include "support/test_factory.h"

namespace tarnwick::cmd::dev {
namespace {

namespace cli = platform::cli;
using ::testing::HasSubstr;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::TestFactory;
using Argv = std::vector<std::string>;

const Argv kList = {"k3d", "cluster", "list", "--output", "json"};
const Argv kCurrentContext = {"kubectl", "config", "current-context"};
const Argv kClusterInfo = {"kubectl", "cluster-info"};
const Argv kStatus = {"telepresence", "status", "--output", "json"};

// Telepresence's status as JSON, with the context and namespace it is connected to. The intercept
// compares these with what it needs: connected in "default" while "shop" is wanted means a
// reconnect, connected in "shop" means none.
std::string connectedTo(const std::string& context, const std::string& ns) {
  return R"({"user_daemon":{"running":true,"status":"Connected","kubernetes_context":")" + context +
         R"(","namespace":")" + ns + "\"}}";
}
const Argv kConfigView = {"kubectl", "config", "view", "-o", "json"};
// kubectl naming the context.
Argv Kubectl(const std::string& context, const Argv& args) {
  // Kubectl("k3d-dev", {"cluster-info"}) gives kubectl --context k3d-dev cluster-info. The context
  // comes before the subcommand, and the fake's script has to match that order.
  Argv argv = {"kubectl", "--context", context};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}
// The kubeconfig: the fake k3d's cluster "dev" (current) and a cluster elsewhere.
const char* const kKubeconfig = R"({"clusters": [
    {"name": "k3d-dev", "cluster": {"server": "https://0.0.0.0:6550"}},
    {"name": "gke", "cluster": {"server": "https://34.1.2.3"}}],
  "contexts": [{"name": "k3d-dev", "context": {"cluster": "k3d-dev"}},
               {"name": "shared", "context": {"cluster": "gke"}}],
  "current-context": "CURRENT"})";
std::string kubeconfigWithCurrent(const std::string& current) {
  // Works on a copy, so the shared text keeps its placeholder for the next call.
  std::string text = kKubeconfig;
  // The search is case-sensitive and therefore skips the key "current-context"; 7 is the length of
  // CURRENT. Without the placeholder in the text, replace would throw, as find returns npos.
  return text.replace(text.find("CURRENT"), 7, current);
}
// The error table further down also uses this text as a marker: the case that has it as its output
// is the one in which "No clusters found" must appear.
const std::string kNoClusters = "ERROR: No clusters found. Create a cluster first with: tarnwick cluster create\n";

std::string clusterList(const std::vector<std::string>& names) {
  std::string json = "[";
  for (const auto& name : names) {
    // The comma goes before the second entry and later ones; an empty list of names gives "[]".
    if (json.size() > 1) json += ",";
    // One server and one agent, both running, which the interactive path prints as (1/1).
    json += R"({"name":")" + name +
            R"(","serversCount":1,"serversRunning":1,"agentsCount":1,"agentsRunning":1,"nodes":[)"
            R"({"name":"k3d-)" + name + R"(-server-0","role":"server","created":"2026-01-02T03:04:05Z"}]})";
  }
  return json + "]";
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character per match, so overlapping matches are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> flagLines(cli::FlagSet& set) {
  std::vector<std::string> lines;
  for (cli::Flag* flag : set.All()) {
    // Writes a flag as name/shorthand=default, for example "yes/y=false" or "port=8080". Comparing
    // these lines catches a changed default or shorthand as well as a missing flag.
    lines.push_back(flag->Name() + (flag->Shorthand().empty() ? "" : "/" + flag->Shorthand()) + "=" +
                    flag->DefValue());
  }
  return lines;
}

// A factory whose dev tools are installed.
struct DevFactory : TestFactory {
  // The base class is constructed first, so this adds to the tools already in its set. Tests that
  // need a tool missing erase it again before Run.
  DevFactory() { installed.insert({"telepresence", "jq", "skaffold"}); }
};

TEST(DevCommands, TreeHasTheGroupItsTwoCommandsAndTheirFlags) {
  DevFactory t;
  std::vector<std::string> groups;
  // Every group is built just to read its name. The command lives until the end of the statement,
  // so the name has to be copied into the list before that.
  for (const auto& build : CommandGroups()) groups.push_back(build(t.f)->Name());
  EXPECT_EQ(groups, (std::vector<std::string>{"cluster", "chart", "bootstrap", "dev", "doctor", "status"}));

  auto root = buildRootCommand(t.f, DefaultVersionInfo);
  cli::Command* group = root->Find({"d"}).cmd;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->CommandPath(), "tarnwick dev");
  std::vector<std::string> names;
  // Use is compared and not Name, so the argument shown in the usage line is checked along with
  // the command.
  for (cli::Command* sub : group->Commands()) names.push_back(sub->Use);
  EXPECT_EQ(names, (std::vector<std::string>{"intercept [service-name]", "skaffold [cluster-name]"}));
  EXPECT_EQ(flagLines(group->PersistentFlags()),
            (std::vector<std::string>{"dry-run=false"}));

  cli::Command* intercept = root->Find({"dev", "intercept"}).cmd;
  // --dry-run is missing from this list on purpose: it belongs to the group's persistent flags,
  // checked above, and the command inherits it.
  EXPECT_EQ(flagLines(intercept->Flags()),
            (std::vector<std::string>{"port=8080", "namespace=default", "mount=", "env-file=", "global=false",
                                      "header=[]", "replace=false", "remote-port=", "context=", "help/h=false"}));
  cli::Command* skaffold = root->Find({"d", "skaffold"}).cmd;
  EXPECT_EQ(flagLines(skaffold->Flags()),
            (std::vector<std::string>{"port=8080", "namespace=", "image=", "sync-local=", "sync-remote=",
                                      "skip-bootstrap=false", "helm-values=", "service=", "deployment-mode=",
                                      "non-interactive=false", "yes/y=false", "reinstall-timeout=2m30s", "context=",
                                      "help/h=false"}));
}

// The group and commands under a root with its own --verbose, as in the
// program, but with test run functions and without the group's checks.
struct OptionsProbe {
  // Declared before root, and so destroyed after it. The commands under root keep a pointer to
  // this factory in their options.
  DevFactory t;
  cli::Command root;
  int runs = 0;
  InterceptOptions intercept;
  ScaffoldOptions scaffold;

  OptionsProbe() {
    root.Use = "tarnwick";
    root.PersistentFlags().BoolP("verbose", "v", false, "");
    auto group = std::make_unique<cli::Command>();
    group->Use = "dev";
    group->Aliases = {"d"};
    // The run functions capture this, so a probe must stay at its address once built; a copy's
    // commands would still write into the first object.
    group->AddCommand(NewInterceptCmd(t.f, [this](InterceptOptions& o) {
      // The options are copied out, because the reference belongs to the command, and the run is
      // counted so that a test can tell a call from untouched defaults.
      ++runs, intercept = o;
      return Error{};
    }));
    group->AddCommand(NewScaffoldCmd(t.f, [this](ScaffoldOptions& o) {
      ++runs, scaffold = o;
      return Error{};
    }));
    // Registers the group's --dry-run. It has to happen before group is moved into root and
    // becomes null.
    AddGlobalFlags(*group);
    root.AddCommand(std::move(group));
    root.SetIO(t.f.IOStreams);
  }
  // Returns the error of parsing or of the run function. The functions above return an empty
  // Error, so a failure seen here comes from the command line.
  Error Run(const Argv& args) { return root.ExecuteContext(t.f.Context, args); }
};

TEST(DevCommands, InterceptFlagsLandInTheOptions) {
  OptionsProbe p;
  ASSERT_FALSE(p.Run({"d", "intercept", "cart", "--port", "9000", "--namespace", "shop", "--mount", "/tmp/v",
                      "--env-file", ".env", "--global", "--header", "x-user=a,x-b=2", "--header", "x-c=3",
                      "--replace", "--remote-port", "http", "-v", "--dry-run"}));
  // Guards the checks below: if the command had not run, they would compare a default-constructed
  // record.
  ASSERT_EQ(p.runs, 1);
  const InterceptOptions& o = p.intercept;
  EXPECT_EQ(o.Args, Argv{"cart"});
  EXPECT_TRUE(o.Verbose);
  EXPECT_TRUE(o.DryRun);
  // The options must refer to the very factory the command was built with, hence the comparison of
  // addresses.
  EXPECT_EQ(o.F, &p.t.f);
  EXPECT_EQ(o.Flags.Port, 9000);
  EXPECT_EQ(o.Flags.Namespace, "shop");
  EXPECT_EQ(o.Flags.Mount, "/tmp/v");
  EXPECT_EQ(o.Flags.EnvFile, ".env");
  EXPECT_TRUE(o.Flags.Global);
  // A header value is split at commas and a repeated flag appends: "x-user=a,x-b=2" followed by
  // "x-c=3" gives three entries in the order given.
  EXPECT_EQ(o.Flags.Header, (Argv{"x-user=a", "x-b=2", "x-c=3"}));
  EXPECT_TRUE(o.Flags.Replace);
  // The remote port is kept as text, since a Kubernetes service port may be addressed by a name
  // such as http.
  EXPECT_EQ(o.Flags.RemotePortName, "http");

  // A fresh probe, so that no value parsed by the first command line can pass for a default.
  OptionsProbe defaults;
  ASSERT_FALSE(defaults.Run({"dev", "intercept"}));
  EXPECT_TRUE(defaults.intercept.Args.empty());
  EXPECT_FALSE(defaults.intercept.Verbose);
  EXPECT_FALSE(defaults.intercept.DryRun);
  EXPECT_EQ(defaults.intercept.Flags.Port, 8080);
  EXPECT_EQ(defaults.intercept.Flags.Namespace, "default");
  EXPECT_TRUE(defaults.intercept.Flags.Header.empty());
}

TEST(DevCommands, ScaffoldFlagsLandInTheOptions) {
  OptionsProbe p;
  ASSERT_FALSE(p.Run({"dev", "skaffold", "dev-cluster", "--port", "3000", "--namespace", "shop", "--image", "img:1",
                      "--sync-local", "src", "--sync-remote", "/app", "--skip-bootstrap", "--helm-values",
                      "base.yaml", "--verbose"}));
  const ScaffoldOptions& o = p.scaffold;
  EXPECT_EQ(o.Args, Argv{"dev-cluster"});
  EXPECT_TRUE(o.Verbose);
  EXPECT_FALSE(o.DryRun);
  EXPECT_EQ(o.Flags.Port, 3000);
  EXPECT_EQ(o.Flags.Namespace, "shop");
  EXPECT_EQ(o.Flags.Image, "img:1");
  EXPECT_EQ(o.Flags.SyncLocal, "src");
  EXPECT_EQ(o.Flags.SyncRemote, "/app");
  EXPECT_TRUE(o.Flags.SkipBootstrap);
  EXPECT_EQ(o.Flags.HelmValuesFile, "base.yaml");
  // Skaffold's own file decides these: the run warns that they are ignored.
  EXPECT_EQ(o.Unheeded, (Argv{"--port", "--image", "--sync-local", "--sync-remote"}));

  // --namespace is honoured and so is not reported. Flags left at their defaults, such as --port,
  // must not appear either, or each plain run would print a warning.
  OptionsProbe plain;
  ASSERT_FALSE(plain.Run({"dev", "skaffold", "--namespace", "shop"}));
  EXPECT_TRUE(plain.scaffold.Unheeded.empty());
}

TEST(DevCommands, ArgumentCountsAreCheckedBeforeAnythingRuns) {
  for (const Argv& args : {Argv{"dev", "intercept", "a", "b"}, Argv{"d", "skaffold", "a", "b", "c"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    DevFactory t;
    EXPECT_EQ(t.Run(args), 1);
    EXPECT_EQ(t.io->ErrText(),
              platform::errors::Sprintf("Error: accepts at most 1 arg(s), received %d\n", args.size() - 2));
    EXPECT_EQ(t.io->OutText(), "");
    // The count is refused before the prerequisite and cluster checks, so even the cluster listing
    // must not have been requested.
    EXPECT_TRUE(t.exec->Calls().empty());
  }
}

TEST(DevCommands, TheBareGroupShowsTheLogoOnceAndItsHelpWithoutChecks) {
  TestFactory t;  // no dev tool installed: nothing may look for them
  // The logo is expected on a terminal, so the fake's standard output has to pass for one.
  t.io->SetStdoutTTY(true);
  EXPECT_EQ(t.Run({"dev"}), 0);
  const std::string out = t.io->OutText();
  EXPECT_EQ(count(out, "Tarnwick Platform Bootstrapper"), 1u) << out;
  EXPECT_THAT(out, HasSubstr("Development Tools - Local development workflows with Telepresence and Skaffold"));
  EXPECT_THAT(out, HasSubstr("tarnwick dev [command]"));
  // Both texts were found above, so neither position is npos and the comparison really shows the
  // logo ahead of the help.
  EXPECT_LT(out.find("Tarnwick Platform Bootstrapper"), out.find("Development Tools"));
  EXPECT_TRUE(t.exec->Calls().empty());
  EXPECT_EQ(t.io->ErrText(), "");
}

// The workflow's tools are checked (on the search path only) before the
// cluster; without them or without a cluster the command fails, once.
TEST(DevCommands, EachWorkflowChecksItsOwnToolsThenTheCluster) {
  struct Case {
    const char* what;
    Argv args;
    // The tools to take away from the complete set of a DevFactory. Intercept needs telepresence
    // and jq, while the workflow behind the alias d needs skaffold.
    std::set<std::string> missing;
    std::string out;  // in the output
  } cases[] = {
      {"intercept, both missing", {"dev", "intercept", "cart"}, {"telepresence", "jq"},
       "WARNING: Missing Prerequisites: telepresence, jq\n"},
      {"intercept, jq missing", {"dev", "intercept"}, {"jq"}, "WARNING: Missing Prerequisites: jq\n"},
      {"intercept, telepresence missing", {"dev", "intercept"}, {"telepresence"},
       "WARNING: Missing Prerequisites: telepresence\n"},
      {"skaffold by alias", {"d", "skaffold"}, {"skaffold"}, "WARNING: Missing Prerequisites: skaffold\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DevFactory t;
    // Has to come before Run, which looks the tools up as its first check.
    for (const auto& tool : c.missing) t.installed.erase(tool);
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_THAT(t.io->OutText(), HasSubstr(c.out));
    EXPECT_THAT(t.io->OutText(), HasSubstr("Here is where to get them:"));
    // The dev tools are left to the user: the output names where to get them and must not speak of
    // an automatic installation.
    EXPECT_THAT(t.io->OutText(), ::testing::Not(HasSubstr("automatically")));
    EXPECT_THAT(t.io->ErrText(), ::testing::StartsWith("Error: missing prerequisites: "));
    EXPECT_EQ(tarnwick::testing::ErrorLines(t.io->ErrText()), 1u);
    EXPECT_TRUE(t.exec->Calls().empty()) << "no cluster listing and no workflow without the tools";
  }

  for (const Argv& args : {Argv{"dev", "intercept", "cart"}, Argv{"d", "skaffold"}, Argv{"dev", "intercept"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    DevFactory t;
    // The tools are present here, so the check gets as far as the cluster listing, which is valid
    // and empty.
    t.exec->Expect(kList).Stdout("[]");
    EXPECT_EQ(t.Run(args), 1);
    EXPECT_EQ(count(t.io->OutText(), "No clusters found"), 1u) << t.io->OutText();
    EXPECT_THAT(t.io->OutText(), HasSubstr(kNoClusters));
    // Standard output explains what to do and standard error gives the short reason; neither may
    // repeat the other's text.
    EXPECT_EQ(t.io->ErrText(), "Error: no clusters found\n") << "the reason is said once on standard error";

    // A listing that fails says so, in k3d's words, not "no clusters".
    DevFactory broken;
    // Exit 1 is a different case from an empty list. Reporting it as "no clusters" would send the
    // user to create one while Docker is the thing that is down.
    broken.exec->Expect(kList).Fails(1, "FATA[0000] Failed to list nodes: Cannot connect to the Docker daemon");
    EXPECT_EQ(broken.Run(args), 1);
    EXPECT_EQ(count(broken.io->OutText(), "No clusters found"), 0u) << broken.io->OutText();
    EXPECT_THAT(broken.io->ErrText(), HasSubstr("Error: failed to list clusters: command failed: k3d cluster list"));
    EXPECT_THAT(broken.io->ErrText(),
                HasSubstr("exit status 1: FATA[0000] Failed to list nodes: Cannot connect to the Docker daemon\n"));
  }
}

// A service named without --context: kubectl's current context ("k3d-dev",
// which k3d lists) is read once and pinned for the run.
void expectPinnedCurrentContext(TestFactory& t) {
  // The kubeconfig gives the current context k3d-dev, and the listing then shows that its cluster
  // dev is on this machine. This listing comes on top of the one made by the group's check, which
  // callers script beforehand.
  t.exec->Expect(kConfigView).Stdout(kubeconfigWithCurrent("k3d-dev"));
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
}

// What an intercept runs, from the context check to the clean-up: after
// Ctrl-C (pressed here while the intercept is being created) when it is
// held, as a plan when it is a dry run.
void expectIntercept(TestFactory& t, const std::string& service, const std::string& ns, const std::string& ports,
                     bool held, const std::string& context = "k3d-dev") {
  // The context is asked whether it answers before telepresence is touched, so an unreachable
  // cluster leaves the existing connection alone.
  t.exec->Expect(Kubectl(context, {"cluster-info"}));
  // Reports a connection in "default", so the reconnect below is scripted unconditionally. Callers
  // must therefore pass a namespace other than "default".
  t.exec->Expect(kStatus).Stdout(connectedTo(context, "default"));
  t.exec->Expect({"telepresence", "quit"});
  t.exec->Expect({"telepresence", "connect", "--context", context, "--namespace", ns});
  // Ports are written local:remote, as in "8080:http" or "3000:9090". The mount is switched off
  // because none was asked for.
  auto& intercept = t.exec->Expect({"telepresence", "intercept", service, "--port", ports, "--mount=false"});
  if (held) {
    // Fires SIGINT while the intercept call is still in progress. Fire returns true only if the
    // signal was claimed, so the claim must be taken before the intercept is created; taken later,
    // Ctrl-C in between would skip the clean-up.
    intercept.Do([&t](const auto&) { EXPECT_TRUE(t.interrupts->Fire(SIGINT)) << "the intercept holds the interrupt"; });
  }
  // The clean-up goes backwards: leave the intercept, drop the connection made for it, then
  // connect again to "default", the namespace in which the status above found it.
  t.exec->Expect({"telepresence", "leave", service});
  t.exec->Expect({"telepresence", "quit"});
  t.exec->Expect({"telepresence", "connect", "--context", context, "--namespace", "default"});
}

TEST(DevCommands, AnInterceptStoppedWithCtrlCCleansUpAndSucceeds) {
  DevFactory t;
  // This listing belongs to the group's check that a cluster exists. The pinning below scripts its
  // own.
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  expectPinnedCurrentContext(t);
  expectIntercept(t, "cart", "shop", "8080:http", true);
  EXPECT_EQ(t.Run({"dev", "intercept", "cart", "--namespace", "shop", "--remote-port", "http"}), 0);
  // The three lines are compared as one text: nothing may come between the notice, the stop and
  // its confirmation.
  EXPECT_THAT(t.io->OutText(), HasSubstr("SUCCESS: Intercepting cart. Press Ctrl+C to stop...\n"
                                         "INFO: Stopping intercept...\n"
                                         "SUCCESS: Intercept stopped\n"));
  EXPECT_EQ(t.io->ErrText(), "");
  // The claim on the interrupt has been given back; one left behind would swallow the next Ctrl-C.
  EXPECT_EQ(t.interrupts->LiveClaims(), 0);
  // The listing, then the intercept's executor, both with the run's switches.
  auto switches = t.switches();
  // Stops here when the list is empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(switches.empty());
  EXPECT_EQ(switches.back(), std::make_pair(false, false));
}

TEST(DevCommands, ADryRunInterceptShowsItsPlanAndEndsAtOnce) {
  DevFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  expectPinnedCurrentContext(t);
  // The same calls as for a real intercept, clean-up included, but without the Ctrl-C: a dry run
  // has nothing to hold and must end by itself.
  expectIntercept(t, "cart", "shop", "8080:http", false);
  EXPECT_EQ(t.Run({"dev", "intercept", "cart", "--namespace", "shop", "--remote-port", "http", "--dry-run"}), 0);
  EXPECT_THAT(t.io->OutText(), HasSubstr("INFO: Dry run: nothing was changed.\n"));
  EXPECT_THAT(t.io->OutText(), ::testing::Not(HasSubstr("Press Ctrl+C")));
  // The interrupt is claimed in a dry run too, once, and released again. Skipping the claim would
  // give the dry run a path of its own.
  EXPECT_EQ(t.interrupts->ClaimsMade(), 1);
  EXPECT_EQ(t.interrupts->LiveClaims(), 0);
  // The last executor requested is the intercept's, and it has to be a dry one.
  EXPECT_EQ(t.switches().back(), std::make_pair(true, false));
}

TEST(DevCommands, InterceptErrorsReachTheEntryPointOnce) {
  DevFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  expectPinnedCurrentContext(t);
  // The port is validated after the context has been pinned and before the cluster or telepresence
  // is asked, so no further call is scripted. 0 lies just below the valid range of 1 to 65535.
  EXPECT_EQ(t.Run({"dev", "intercept", "cart", "--port", "0"}), 1);
  EXPECT_EQ(t.io->ErrText(), "Error: validation failed: invalid port: 0 (must be between 1-65535)\n");

  DevFactory failing;
  failing.exec->Expect(kList).Stdout(clusterList({"dev"}));
  expectPinnedCurrentContext(failing);
  failing.exec->Expect(Kubectl("k3d-dev", {"cluster-info"}));
  // Telepresence is already connected to the right context and namespace, so no quit or connect is
  // expected and the intercept follows directly.
  failing.exec->Expect(kStatus).Stdout(connectedTo("k3d-dev", "shop"));
  // Without --remote-port the remote side is 8080 like the local one. No leave is scripted after
  // the failure, since this run created no intercept that it could remove.
  failing.exec->Expect({"telepresence", "intercept", "cart", "--port", "8080:8080", "--mount=false"})
      .Fails(1, "telepresence intercept: error: intercept cart already exists");
  EXPECT_EQ(failing.Run({"d", "intercept", "cart", "--namespace", "shop"}), 1);
  EXPECT_EQ(failing.io->ErrText(),
            "Error: failed to create intercept: command failed: telepresence intercept cart --port 8080:8080 "
            "--mount=false (exit code: 1): exit status 1: telepresence intercept: error: intercept cart already "
            "exists\n");
  // The claim has to be released on the failing path as well as on the normal one.
  EXPECT_EQ(failing.interrupts->LiveClaims(), 0);
}

// The interactive path up to the intercept: the cluster, kubectl's context,
// the connection, the service (found in the second namespace), its port and
// the local port.
void expectInteractiveSetup(DevFactory& t) {
  t.exec->Expect(kList).Stdout(clusterList({"dev", "qa"}));  // the group's check
  t.exec->Expect(kList).Stdout(clusterList({"dev", "qa"}));  // the choice
  t.prompter->ExpectSelect("Select cluster for intercept").ChooseItem("qa");
  // kubectl is still on k3d-dev while qa was chosen, which makes the switch below necessary. With
  // the chosen context already current, the switch is left out, as one of the failure cases shows.
  t.exec->Expect(kCurrentContext).Stdout("k3d-dev\n");
  t.exec->Expect({"kubectl", "config", "use-context", "k3d-qa"});
  // From here on the calls name k3d-qa explicitly, so a context changed by another terminal does
  // not redirect them.
  t.exec->Expect(Kubectl("k3d-qa", {"cluster-info"}));
  t.prompter->ExpectInput("Enter service name to intercept").Type("cart");
  // The jsonpath prints the names on one line with blanks between them, so "default shop" has to
  // be split into two namespaces.
  t.exec->Expect(Kubectl("k3d-qa", {"get", "namespaces", "-o", "jsonpath={.items[*].metadata.name}"}))
      .Stdout("default shop");
  // Not found in the first namespace is no error: the search continues with the next. The order of
  // these calls follows the order of the namespaces.
  t.exec->Expect(Kubectl("k3d-qa", {"get", "service", "cart", "-n", "default"})).Fails(1, "NotFound");
  t.exec->Expect(Kubectl("k3d-qa", {"get", "service", "cart", "-n", "shop"}));
  // The plain get settles that the service exists and this second one fetches its ports. The 9090
  // port has no name, so the port number has to stand in for it in the menu and in the intercept.
  t.exec->Expect(Kubectl("k3d-qa", {"get", "service", "cart", "-n", "shop", "-o", "json"}))
      .Stdout(R"({"metadata":{"name":"cart","namespace":"shop"},"spec":{"type":"ClusterIP","ports":[)"
              R"({"name":"http","port":80,"protocol":"TCP","targetPort":8080},)"
              R"({"port":9090,"protocol":"TCP","targetPort":9090}]}})");
}

TEST(DevCommands, TheInteractiveInterceptUsesTheAnswersAndSwitchesTheContextForReal) {
  struct Case {
    const char* port;      // the menu item chosen
    std::string remote;    // the remote port name the intercept gets
  } cases[] = {{"80 (http)", "http"}, {"9090 (9090)", "9090"}};
  // Both ports run through the same path: the named one passes "http" on as the remote side, the
  // unnamed one its number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    DevFactory t;
    expectInteractiveSetup(t);
    t.prompter->ExpectSelect("Select Kubernetes port to intercept").ChooseItem(c.port);
    t.prompter->ExpectInput("Enter local target port to forward traffic").Type("3000");
    // With the local port 3000 typed above, the first case gives "3000:http" and the second
    // "3000:9090". This also scripts another cluster-info, as the intercept checks the context
    // again after the setup did.
    expectIntercept(t, "cart", "shop", "3000:" + c.remote, false, "k3d-qa");
    // Intercept flags on the command line do not count on this path.
    EXPECT_EQ(t.Run({"dev", "intercept", "--dry-run", "-v", "--port", "1234", "--namespace", "ignored"}), 0);
    // Comes from the group's check, which lists both clusters before one is chosen.
    EXPECT_THAT(t.io->OutText(), HasSubstr("INFO: Found 2 clusters\n"
                                           "INFO:   - dev (1/1)\n"
                                           "INFO:   - qa (1/1)\n"));
    // The switch is announced with both names, so the user can return to the old context. It
    // really takes place although this is a dry run.
    EXPECT_THAT(t.io->OutText(), HasSubstr("INFO: Setting kubectl context to: k3d-qa\n"
                                           "INFO: Switched kubectl's current context from 'k3d-dev' to 'k3d-qa'\n"));
    EXPECT_THAT(t.io->OutText(), HasSubstr("INFO: Dry run: nothing was changed.\n"));
    EXPECT_EQ(t.io->ErrText(), "");
    // The listings and every later executor follow --dry-run; the context
    // switch alone never runs dry.
    EXPECT_EQ(t.switches(), (std::vector<std::pair<bool, bool>>{
                                {false, false},  // the tool lookup's host
                                {true, true},    // the group's cluster check
                                {true, true},    // the choice
                                {false, true},   // kubectl config use-context
                                {true, true},    // the kubectl provider
                                {true, true},    // the intercept
                            }));
  }
}

TEST(DevCommands, TheInteractiveInterceptStopsAtTheFirstFailure) {
  struct Case {
    const char* what;
    // Fills the factory with the calls up to the failure. Nothing is scripted beyond it, so each
    // script also marks how far the run may go.
    std::function<void(DevFactory&)> script;
    std::string err;
    std::string out;  // in the output
  } cases[] = {
      {"no cluster any more",
       [](DevFactory& t) {
         // The first listing satisfies the group's check and the second, made for the choice,
         // comes back empty: the cluster has vanished in between and no menu may be shown.
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.exec->Expect(kList).Stdout("[]");
       },
       "Error: no clusters found\n", kNoClusters},
      {"context switch fails",
       [](DevFactory& t) {
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.prompter->ExpectSelect("Select cluster for intercept").ChooseItem("dev");
         // Another context is current, so choosing dev requires a switch, which then fails. The
         // cluster must not be contacted afterwards.
         t.exec->Expect(kCurrentContext).Stdout("k3d-qa\n");
         t.exec->Expect({"kubectl", "config", "use-context", "k3d-dev"}).Fails(1, "no context");
       },
       "Error: failed to set kubectl context: failed to switch kubectl context to k3d-dev: command failed: kubectl "
       "config use-context k3d-dev (exit code: 1): exit status 1: no context\n",
       ""},
      {"cluster does not answer",
       [](DevFactory& t) {
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.prompter->ExpectSelect("Select cluster for intercept").ChooseItem("dev");
         t.exec->Expect(kCurrentContext).Stdout("k3d-dev\n");  // already current: no switch
         // The failure comes before the question for the service name, so the user is not asked
         // for details of an intercept that cannot work.
         t.exec->Expect(Kubectl("k3d-dev", {"cluster-info"})).Fails(1, "connection refused");
       },
       "Error: kubectl is not connected to cluster: kubectl is not connected to a cluster: command failed: kubectl "
       "--context k3d-dev cluster-info (exit code: 1): exit status 1: connection refused\n",
       ""},
      {"no port chosen (interrupted)",
       [](DevFactory& t) {
         // The whole setup succeeds and the port menu breaks. Its error has to reach standard
         // error, while the service found before is still reported on standard output.
         expectInteractiveSetup(t);
         t.prompter->ExpectSelect("Select Kubernetes port to intercept").Fails(platform::errors::New("menu broke"));
       },
       "Error: failed to select Kubernetes port: menu broke\n", "SUCCESS: Service 'cart' found in namespace 'shop'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DevFactory t;
    c.script(t);
    EXPECT_EQ(t.Run({"dev", "intercept"}), 1);
    // The reason once, then the failed tool's own last words, if any.
    EXPECT_THAT(t.io->ErrText(), ::testing::StartsWith(c.err));
    EXPECT_EQ(tarnwick::testing::ErrorLines(t.io->ErrText()), 1u) << t.io->ErrText();
    EXPECT_THAT(t.io->OutText(), HasSubstr(c.out));
    // The comparison with kNoClusters picks out the one case that ends for lack of clusters; in
    // the others this text would give a wrong reason.
    EXPECT_EQ(count(t.io->OutText(), "No clusters found"), c.out == kNoClusters ? 1u : 0u);
  }
}

// --context: no k3d cluster is needed or listed, the context is checked
// before anything runs, every call names it and the current context is
// left alone. A service named without --context never goes to a cluster
// elsewhere that happens to be current.
TEST(DevCommands, AnInterceptOnANamedContextAndTheRefusals) {
  DevFactory t;
  // With --context the kubeconfig is read to confirm that the name exists. No listing is scripted,
  // since the cluster need not be a k3d one.
  t.exec->Expect(kConfigView).Stdout(kubeconfigWithCurrent("k3d-dev"));
  // The answer to the check of the target. expectIntercept scripts a second cluster-info of its
  // own, so the context is asked twice.
  t.exec->Expect(Kubectl("shared", {"cluster-info"}));
  expectIntercept(t, "cart", "shop", "8080:8080", true, "shared");
  EXPECT_EQ(t.Run({"dev", "intercept", "cart", "--namespace", "shop", "--context", "shared"}), 0);
  EXPECT_THAT(t.io->OutText(), HasSubstr("SUCCESS: Intercept stopped\n"));
  // Goes through the recorded calls to show what did not happen: k3d was not run and kubectl's
  // current context was not switched, though "shared" differs from it.
  for (const auto& call : t.exec->Calls()) {
    EXPECT_NE(call.front(), "k3d") << FakeExecutor::Join(call);
    EXPECT_EQ(FakeExecutor::Join(call).find("use-context"), std::string::npos);
  }

  struct Case {
    const char* what;
    Argv args;
    std::function<void(DevFactory&)> script;
    std::string err;
  } cases[] = {
      {"a context that does not exist", {"dev", "intercept", "cart", "--context", "nope"},
       [](DevFactory& f) { f.exec->Expect(kConfigView).Stdout(kubeconfigWithCurrent("k3d-dev")); },
       "Error: kube context 'nope' not found in the kubeconfig (contexts: k3d-dev, shared)\n"},
      {"a current context elsewhere", {"dev", "intercept", "cart"},
       [](DevFactory& f) {
         // This listing is the group's check. The refusal then rests on the kubeconfig alone,
         // without the second listing that a context of k3d's own gets.
         f.exec->Expect(kList).Stdout(clusterList({"dev"}));
         f.exec->Expect(kConfigView).Stdout(kubeconfigWithCurrent("shared"));
       },
       "Error: kubectl's current context 'shared' (API server https://34.1.2.3) is not a cluster on this machine; "
       "to intercept there, name it: --context shared\n"},
      {"skaffold on a context that does not answer", {"dev", "skaffold", "--context", "shared"},
       [](DevFactory& f) {
         f.exec->Expect(kConfigView).Stdout(kubeconfigWithCurrent("k3d-dev"));
         // The context exists but its API server does not answer. The error names the server's
         // address, taken from the kubeconfig, next to kubectl's words.
         f.exec->Expect(Kubectl("shared", {"cluster-info"})).Fails(1, "connection refused");
       },
       "Error: the API server of context 'shared' (API server https://34.1.2.3) does not answer: command failed: "
       "kubectl --context shared cluster-info (exit code: 1): exit status 1: connection refused\n"},
      {"a cluster name beside --context", {"dev", "skaffold", "dev", "--context", "shared"}, [](DevFactory&) {},
       "Error: a cluster name (dev) and --context cannot be used together\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DevFactory f;
    c.script(f);
    EXPECT_EQ(f.Run(c.args), 1);
    // Only the beginning is compared, leaving room for a failed tool's last words; the line below
    // makes sure that there is still just one error.
    EXPECT_THAT(f.io->ErrText(), ::testing::StartsWith(c.err));
    EXPECT_EQ(tarnwick::testing::ErrorLines(f.io->ErrText()), 1u) << f.io->ErrText();
    // A refused target must leave telepresence alone: even a status call would mean that the
    // workflow had already started.
    for (const auto& call : f.exec->Calls()) EXPECT_NE(call.front(), "telepresence") << FakeExecutor::Join(call);
  }
}

// Ctrl-C (the run's context ends) while the clusters are listed is an
// interruption, not "no clusters".
TEST(DevCommands, CtrlCWhileChoosingTheClusterIsReportedAsCancelled) {
  DevFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  // The first listing passed the group's check. This one is interrupted midway: the context ends
  // first, then the call fails with -1 like a killed process. The failed listing alone would look
  // like an error of k3d, so the ended context has to be checked first.
  t.exec->Expect(kList).Do([&t](const auto&) { t.Interrupt(); }).Fails(-1, "signal: killed");
  EXPECT_EQ(t.Run({"dev", "intercept"}), 1);
  // The two streams are joined because the test cares that the cancellation is reported, not
  // where.
  EXPECT_THAT(t.io->OutText() + t.io->ErrText(), HasSubstr("Operation cancelled by user."));
  EXPECT_EQ(count(t.io->OutText(), "No clusters found"), 0u);
}

// The Skaffold workflow over the factory: it searches the parent of the
// working directory and, with nothing to develop there, fails after saying so.
TEST(DevCommands, SkaffoldWithoutAnySkaffoldFileFails) {
  tarnwick::testing::ScopedTmpDir tmp;
  // Two levels deep, because the search starts at the parent of the working directory. That
  // parent, workspace, still lies inside the temporary directory, so a skaffold.yaml elsewhere on
  // the machine cannot be found.
  const std::string project = tmp.path() + "/workspace/project";
  ASSERT_FALSE(platform::sys::MakeDirs(project, 0755));
  // Changes the working directory for one scope. The member initialiser of previous runs before
  // the constructor's body, so it records the directory from before the chdir. The object is
  // declared after tmp and thus destroyed first, which takes the process out of the temporary
  // directory while tmp still exists.
  struct InDirectory {
    std::string previous = platform::sys::WorkingDir();
    explicit InDirectory(const std::string& dir) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
    // The working directory belongs to the whole process, so later tests in the same binary depend
    // on this return, even when a check above has failed.
    ~InDirectory() { EXPECT_EQ(::chdir(previous.c_str()), 0); }
  } inProject(project);

  DevFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  // The cluster is named and present, so the run gets past the group's check and fails for want of
  // files alone.
  EXPECT_EQ(t.Run({"dev", "skaffold", "dev"}), 1);
  EXPECT_THAT(t.io->OutText(), HasSubstr("WARNING: No skaffold.yaml files found in project directory\n"));
  EXPECT_EQ(t.io->ErrText(), "Error: no skaffold files found\n");
}

}  // namespace
}  // namespace tarnwick::cmd::dev
