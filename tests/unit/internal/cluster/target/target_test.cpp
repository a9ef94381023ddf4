// The target model and its resolver: which servers count as this machine,
// how the kubeconfig is read, how each tool is told the context, and the
// resolver's answers (and refusals) over a strict fake executor.

#include "internal/cluster/target/target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_executor.h"

namespace tarnwick::cluster::target {
namespace {

using ::testing::ElementsAre;
using platform::context::Background;
using tarnwick::testing::FakeExecutor;
using Argv = std::vector<std::string>;

// Two contexts: the local k3d cluster "dev" and a shared cluster elsewhere,
// plus one whose cluster entry is missing.
const char* const kKubeconfig = R"({
  "kind": "Config", "apiVersion": "v1", "preferences": {},
  "clusters": [
    {"name": "k3d-dev", "cluster": {"server": "https://0.0.0.0:6550"}},
    {"name": "gke", "cluster": {"server": "https://34.1.2.3", "certificate-authority-data": "DATA+OMITTED"}}
  ],
  "users": [{"name": "me", "user": {}}],
  "contexts": [
    {"name": "k3d-dev", "context": {"cluster": "k3d-dev", "user": "me"}},
    {"name": "shared", "context": {"cluster": "gke", "user": "me", "namespace": "team"}},
    {"name": "orphan", "context": {"cluster": "gone", "user": "me"}}
  ],
  "current-context": "shared"
})";

// The one command that reads the kubeconfig in these tests. It carries no --context flag: the file
// is read before a context is settled, even when the caller has named one.
const Argv kConfigView = {"kubectl", "config", "view", "-o", "json"};

// The host has to be cut out of the URL before it is judged, so scheme, user info, port and path
// must not affect the answer.
TEST(IsLoopbackServer, TellsThisMachineFromTheRest) {
  struct Case {
    std::string server;
    bool local;
  };
  const Case cases[] = {
      {"https://127.0.0.1:6443", true},
      {"https://127.10.20.30", true},
      {"https://localhost:6443", true},
      {"https://LOCALHOST", true},
      {"https://kube.localhost:443/", true},
      {"https://[::1]:6443", true},
      {"https://0.0.0.0:6550", true},
      {"http://user:pw@127.0.0.1:8080/path", true},
      {"127.0.0.1:6443", true},
      {"https://34.1.2.3", false},
      {"https://127.0.0.1.example.com:6443", false},
      {"https://localhost.example.com", false},
      {"https://128.0.0.1", false},
      {"https://127.0.0.256", false},
      {"https://[fd00::2]:6443", false},
      {"https://shared.example.test:6443", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLoopbackServer(c.server), c.local) << c.server;
  }
}

// Either of two facts is enough: a k3d cluster name is set, or the server is a loopback address.
// The targets below set them separately, so that each is seen to work without the other.
TEST(Target, OnThisMachineIsAK3dClusterOrALoopbackServer) {
  Target k3d = ForK3dCluster("dev");
  EXPECT_EQ(k3d.Context, "k3d-dev");
  EXPECT_EQ(k3d.From, Origin::K3dCluster);
  EXPECT_TRUE(k3d.OnThisMachine());  // even with no server known

  // Sets the fields by hand, because ForK3dCluster leaves the server unknown and these cases need
  // one.
  auto make = [](std::string context, std::string server, std::string k3dCluster) {
    Target target;
    target.Context = std::move(context);
    target.Server = std::move(server);
    target.K3dCluster = std::move(k3dCluster);
    target.From = Origin::NamedContext;
    return target;
  };
  Target remoteK3d = make("k3d-far", "https://10.0.0.5:6443", "far");
  EXPECT_TRUE(remoteK3d.OnThisMachine());
  Target kind = make("kind-kind", "https://127.0.0.1:39999", "");
  EXPECT_TRUE(kind.OnThisMachine());
  Target gke = make("shared", "https://34.1.2.3", "");
  EXPECT_FALSE(gke.OnThisMachine());
  // Describe adds the server in brackets when it is known and leaves the brackets out when it is
  // empty, as for the k3d target. The resolver's refusals reuse this wording.
  EXPECT_EQ(gke.Describe(), "context 'shared' (API server https://34.1.2.3)");
  EXPECT_EQ(k3d.Describe(), "context 'k3d-dev'");
}

TEST(ParseKubeconfigJSON, ReadsContextsWithTheirServers) {
  auto config = ParseKubeconfigJSON(kKubeconfig);
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->CurrentContext, "shared");
  EXPECT_THAT(config->ContextNames(), ElementsAre("k3d-dev", "shared", "orphan"));
  ASSERT_NE(config->Find("shared"), nullptr);
  EXPECT_EQ(config->Find("shared")->Server, "https://34.1.2.3");
  // This context points at the cluster "gone", which is not listed. It is kept with an empty
  // server, so one broken entry does not make the other contexts unreadable.
  EXPECT_EQ(config->Find("orphan")->Server, "");
  EXPECT_EQ(config->Find("nope"), nullptr);

  // kubectl prints null lists for an empty kubeconfig.
  auto empty = ParseKubeconfigJSON(
      R"({"kind":"Config","clusters":null,"users":null,"contexts":null,"current-context":""})");
  // A null list reads as an empty one; a value of the wrong type in the same place is refused
  // below.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Contexts.empty());
  EXPECT_EQ(empty->CurrentContext, "");

  // Covers empty text, text that is not JSON, a top level that is not an object, and a string or
  // number where a list belongs. The shared prefix is what callers see, whichever of these went
  // wrong.
  for (const char* bad : {"", "not json", "[]", R"({"contexts": "x"})", R"({"clusters": 3})"}) {
    auto parsed = ParseKubeconfigJSON(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_THAT(parsed.error().Message(), ::testing::StartsWith("unexpected kubeconfig JSON: ")) << bad;
  }
}

// WithContext returns the arguments to run, with the flag spelt and placed to suit the program.
TEST(WithContext, NamesTheContextTheWayEachToolExpectsIt) {
  struct Case {
    std::string program;
    Argv args;
    std::string context;
    Argv want;
  };
  // kubectl and helm take the flag before everything else, skaffold right after its subcommand,
  // and telepresence at the end and only for "connect". The program is known by its base name, so
  // /usr/bin/kubectl counts as kubectl. A context already given, as "--context other" or
  // "--context=other", wins over the bound one. An empty context or another program such as git
  // leaves the arguments unchanged.
  const Case cases[] = {
      {"kubectl", {"-n", "argocd", "get", "pods"}, "shared", {"--context", "shared", "-n", "argocd", "get", "pods"}},
      {"/usr/bin/kubectl", {"cluster-info"}, "c", {"--context", "c", "cluster-info"}},
      {"kubectl", {"--context", "other", "get", "ns"}, "shared", {"--context", "other", "get", "ns"}},
      {"kubectl", {"--context=other", "get", "ns"}, "shared", {"--context=other", "get", "ns"}},
      {"kubectl", {"get", "ns"}, "", {"get", "ns"}},
      {"helm", {"list", "-q"}, "shared", {"--kube-context", "shared", "list", "-q"}},
      {"helm", {"--kube-context", "x", "list"}, "shared", {"--kube-context", "x", "list"}},
      {"skaffold", {"dev", "-n", "shop"}, "shared", {"dev", "--kube-context", "shared", "-n", "shop"}},
      {"telepresence",
       {"connect", "--namespace", "shop"},
       "shared",
       {"connect", "--namespace", "shop", "--context", "shared"}},
      {"telepresence", {"intercept", "cart"}, "shared", {"intercept", "cart"}},
      {"telepresence", {"quit"}, "shared", {"quit"}},
      {"git", {"clone", "x"}, "shared", {"clone", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithContext(c.program, c.args, c.context), c.want) << c.program << " " << FakeExecutor::Join(c.args);
  }
}

// The expectations sit on the inner executor and hold the rewritten arguments, while the calls
// below go through the wrapper without any context flag.
TEST(Bind, EveryCallThroughTheExecutorNamesTheContext) {
  auto exec = std::make_shared<FakeExecutor>();
  exec->SetDryRun();
  exec->Expect({"helm", "--kube-context", "shared", "repo", "update"});
  exec->Expect({"kubectl", "--context", "shared", "-n", "argocd", "get", "applications.argoproj.io"});
  exec->Expect({"git", "clone", "https://x"});
  auto bound = Bind(exec, "shared");
  // The wrapper passes on the inner executor's dry-run state, so code that asks DryRun() gets the
  // same answer through it.
  EXPECT_TRUE(bound->DryRun());
  EXPECT_FALSE(bound->Execute(Background(), "helm", {"repo", "update"}).second);
  EXPECT_FALSE(bound->Execute(Background(), "kubectl", {"-n", "argocd", "get", "applications.argoproj.io"}).second);
  EXPECT_FALSE(bound->Execute(Background(), "git", {"clone", "https://x"}).second);
}

// Gives the resolver both of its sources: the fake executor for kubectl, and a callback that
// stands in for listing k3d clusters.
class ResolverTest : public ::testing::Test {
 protected:
  // The callback captures this and reads the fields when it is called, so a test may change them
  // between resolves. The returned resolver must not outlive the fixture.
  Resolver resolver() {
    return Resolver(exec_, [this](const Context&) -> std::expected<std::vector<std::string>, Error> {
      // Counted before the error check, so a listing that fails is counted as well.
      ++k3dListings_;
      if (k3dErr_) return std::unexpected(k3dErr_);
      return k3dClusters_;
    });
  }

  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::vector<std::string> k3dClusters_ = {"dev"};
  // Unset by default, which lets the listing succeed. Once set, it takes precedence over
  // k3dClusters_.
  Error k3dErr_;
  int k3dListings_ = 0;
};

// The kubeconfig is read first, then cluster-info probes the server through the named context. The
// server in the result comes from the kubeconfig, since the probe is given no output here.
TEST_F(ResolverTest, ANamedContextIsCheckedForAnAnswer) {
  exec_->Expect(kConfigView).Stdout(kKubeconfig);
  exec_->Expect({"kubectl", "--context", "shared", "cluster-info"});
  auto target = resolver().ResolveNamed(Background(), "shared");
  ASSERT_TRUE(target) << target.error().Message();
  EXPECT_EQ(target->Context, "shared");
  EXPECT_EQ(target->Server, "https://34.1.2.3");
  EXPECT_EQ(target->From, Origin::NamedContext);
  EXPECT_FALSE(target->IsK3d());
  EXPECT_FALSE(target->OnThisMachine());
  EXPECT_EQ(k3dListings_, 0);  // not a k3d-<name> context: k3d is not asked
}

// The "k3d-" prefix is only a hint, as a context can be given any name. The rest of the name,
// "dev", must also be in k3d's own list.
TEST_F(ResolverTest, AK3dContextCountsAsK3dOnlyWhenK3dListsTheCluster) {
  struct Case {
    std::string name;
    std::vector<std::string> listed;
    Error listErr;
    bool k3d;
  };
  // With only "qa" listed, "dev" is not a k3d cluster. A failing listing has the same effect and
  // does not fail the resolve, so a kubeconfig can be used without k3d.
  const Case cases[] = {
      {"listed", {"dev"}, {}, true},
      {"not listed", {"qa"}, {}, false},
      {"k3d fails", {}, platform::errors::New("k3d: not found"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are set on every round because the fixture is shared by the whole loop; an error
    // from one case would otherwise carry over.
    k3dClusters_ = c.listed;
    k3dErr_ = c.listErr;
    exec_->Expect(kConfigView).Stdout(kKubeconfig);
    exec_->Expect({"kubectl", "--context", "k3d-dev", "cluster-info"});
    auto target = resolver().ResolveNamed(Background(), "k3d-dev");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->IsK3d(), c.k3d);
    EXPECT_EQ(target->K3dCluster, c.k3d ? "dev" : "");
    EXPECT_TRUE(target->OnThisMachine());  // its server is on this machine either way
  }
}

TEST_F(ResolverTest, RefusalsNameTheContext) {
  // No cluster-info is scripted here: a name missing from the kubeconfig is refused before any
  // server is contacted.
  exec_->Expect(kConfigView).Stdout(kKubeconfig);
  auto missing = resolver().ResolveNamed(Background(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "kube context 'nope' not found in the kubeconfig (contexts: k3d-dev, shared, orphan)");

  exec_->Expect(kConfigView).Stdout(kKubeconfig);
  // The context exists but its probe fails, so the message joins the target's description with the
  // command that failed.
  exec_->Expect({"kubectl", "--context", "shared", "cluster-info"}).Fails(1, "connection refused");
  auto silent = resolver().ResolveNamed(Background(), "shared");
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.error().Message(),
              ::testing::StartsWith("the API server of context 'shared' (API server https://34.1.2.3) does not "
                                    "answer: command failed: kubectl --context shared cluster-info"));

  exec_->Expect(kConfigView).Missing();
  auto noKubectl = resolver().ResolveNamed(Background(), "shared");
  ASSERT_FALSE(noKubectl);
  EXPECT_THAT(noKubectl.error().Message(), ::testing::StartsWith("failed to read the kubeconfig: command failed: "));

  // The command succeeds but its output cannot be parsed. The outer prefix is the same as for a
  // failed command, and the text after it tells the two apart.
  exec_->Expect(kConfigView).Stdout("garbage");
  auto garbage = resolver().ResolveNamed(Background(), "shared");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().Message(), "failed to read the kubeconfig: unexpected kubeconfig JSON: not a JSON object");

  // The other keys are absent here, which the parser accepts. With no contexts to list, the
  // message says "none" instead of leaving the brackets empty.
  exec_->Expect(kConfigView).Stdout(R"({"contexts": null})");
  EXPECT_EQ(resolver().ResolveNamed(Background(), "x").error().Message(),
            "kube context 'x' not found in the kubeconfig (contexts: none)");
}

// Only the kubeconfig is read and no cluster-info follows, so this succeeds even while the server
// is down.
TEST_F(ResolverTest, TheCurrentContextIsPinnedWithoutBeingAsked) {
  exec_->Expect(kConfigView).Stdout(kKubeconfig);
  auto current = resolver().ResolveCurrent(Background());
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Context, "shared");
  EXPECT_EQ(current->From, Origin::CurrentContext);
  EXPECT_FALSE(current->OnThisMachine());

  // Having no current context is not an error. The caller gets an empty name, for which
  // WithContext adds no flag.
  exec_->Expect(kConfigView).Stdout(R"({"contexts": [], "current-context": ""})");
  auto none = resolver().ResolveCurrent(Background());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Context, "");
}

// MakeCurrent asks kubectl for the current context, switches if it differs, and reports the change
// afterwards.
TEST(MakeCurrent, SwitchesOnlyWhenNeededAndSaysFromWhatToWhat) {
  struct Case {
    std::string name;
    std::string current;  // "" with currentFails: unset
    bool currentFails;
    bool dryRun;
    bool switches;
    std::string out;
  };
  // The output ends in a newline that must be trimmed, or "k3d-dev\n" would not equal "k3d-dev"
  // and a needless switch would follow. A failing query is taken as "none set" and changes the
  // wording. In a dry run the switch still goes to the executor, but no line claims that it
  // happened.
  const Case cases[] = {
      {"other current", "k3d-qa\n", false, false, true,
       "INFO: Switched kubectl's current context from 'k3d-qa' to 'k3d-dev'\n"},
      {"none set", "", true, false, true, "INFO: Set kubectl's current context to 'k3d-dev'\n"},
      {"already current", "k3d-dev\n", false, false, false, ""},
      {"dry run", "k3d-qa\n", false, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExecutor exec;
    exec.SetDryRun(c.dryRun);
    // Held by reference so that Fails below changes the queued expectation and not a copy.
    auto& current = exec.Expect({"kubectl", "config", "current-context"}).Stdout(c.current);
    if (c.currentFails) current.Fails(1, "error: current-context is not set");
    // When the context is already current nothing is scripted here, so a needless switch would be
    // an unexpected call.
    if (c.switches) exec.Expect({"kubectl", "config", "use-context", "k3d-dev"});
    auto io = platform::term::IOStreams::ForTest();
    EXPECT_FALSE(MakeCurrent(Background(), exec, *io, "k3d-dev"));
    EXPECT_EQ(io->OutText(), c.out);
  }

  // If the switch itself fails, the error is returned and nothing is printed: the INFO line may
  // only follow a switch that worked.
  FakeExecutor failing;
  failing.Expect({"kubectl", "config", "current-context"}).Stdout("k3d-qa\n");
  failing.Expect({"kubectl", "config", "use-context", "k3d-dev"}).Fails(1, "no context");
  auto io = platform::term::IOStreams::ForTest();
  Error err = MakeCurrent(Background(), failing, *io, "k3d-dev");
  ASSERT_TRUE(err);
  EXPECT_EQ(io->OutText(), "");
}

// Names come in kubeconfig order. A failed read gives an empty list, since this function has no
// way to return an error.
TEST(CompleteContextNames, ListsTheKubeconfigsContextsOrNothing) {
  FakeExecutor exec;
  exec.Expect(kConfigView).Stdout(kKubeconfig);
  EXPECT_THAT(CompleteContextNames(Background(), exec), ElementsAre("k3d-dev", "shared", "orphan"));
  exec.Expect(kConfigView).Fails(1, "no kubectl");
  EXPECT_TRUE(CompleteContextNames(Background(), exec).empty());
}

}  // namespace
}  // namespace tarnwick::cluster::target
