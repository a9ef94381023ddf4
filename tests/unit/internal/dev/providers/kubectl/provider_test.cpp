/*
 * Checks the kubectl-backed provider from two sides. One half drives the real kubectl binary
 * against a fake API server, where a JSON fixture decides what the cluster holds and which paths
 * fail, so parsing is tested on genuine client output. The other half scripts exact command lines
 * and answers through a fake executor, which reaches empty, malformed and oversized replies. Both
 * follow the same ladder: JSON is read first, jsonpath queries take over when it is unusable, and
 * a namespace search ends in "default" when nothing matches. Fixtures and scripts must be set
 * before the provider is called.
 */
#include "internal/dev/providers/kubectl/provider.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/shared/executor/real_executor.h"
#include "platform/sys/fs.h"
#include "support/fake_executor.h"
#include "support/fake_kube_api.h"

namespace tarnwick::dev::providers::kubectl {
namespace {

using platform::context::Background;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::FakeKubeApi;

// Yields one "namespace name" line per item. The raw string keeps the backslash and n as two
// characters, because it is kubectl's jsonpath that turns them into a line break. The tests
// compare this text verbatim, so it has to match the provider's template to the character.
const std::string kSearchTemplate =
    R"(jsonpath={range .items[*]}{.metadata.namespace}{" "}{.metadata.name}{"\n"}{end})";

// ---------------------------------------------------------------------------
// Against the real kubectl talking to a fake API server.

class KubectlProviderLive : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The server object is created even without kubectl, but it is
  // started only when the client is there to talk to it, so started_ stays false on machines that
  // skip.
  static void SetUpTestSuite() {
    api_ = new FakeKubeApi();
    if (!platform::sys::LookPath("kubectl").empty()) started_ = api_->Start();
  }
  static void TearDownTestSuite() {
    delete api_;
    api_ = nullptr;
  }
  // Runs before each test and gives it new streams, so OutText() holds that test's output alone.
  // The kubectl check comes first: without the client started_ is false as well, and the assertion
  // below would report a failure where a skip is meant.
  void SetUp() override {
    // These tests check our reading of the real client's output.
    if (platform::sys::LookPath("kubectl").empty()) GTEST_SKIP() << "kubectl is not installed";
    ASSERT_TRUE(started_) << api_->Problem();
    io_ = platform::term::IOStreams::ForTest();
    provider_ = std::make_shared<Provider>(shared::executor::NewRealCommandExecutor(false, false, io_), false, io_);
  }
  // A provider that narrates its searches.
  std::shared_ptr<Provider> Verbose() {
    // Shares io_ with the quiet provider, so a test reads the narration from the fixture's own
    // streams.
    return std::make_shared<Provider>(shared::executor::NewRealCommandExecutor(false, false, io_), true, io_);
  }

  // One server serves the whole suite, so a fixture set by one test is still loaded when the next
  // one begins. A test that queries this server therefore sets its own first.
  static FakeKubeApi* api_;
  static bool started_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<Provider> provider_;
};
FakeKubeApi* KubectlProviderLive::api_ = nullptr;
bool KubectlProviderLive::started_ = false;

nlohmann::json Service(const std::string& ns, const std::string& name, nlohmann::json ports,
                       const std::string& type = "ClusterIP") {
  // Nested braces whose elements are pairs led by a string become JSON objects in nlohmann::json.
  // The ports value is inserted as given, which lets a test pass shapes the provider is meant to
  // reject.
  return {{"metadata", {{"name", name}, {"namespace", ns}}}, {"spec", {{"type", type}, {"ports", ports}}}};
}

nlohmann::json Workload(const std::string& ns, const std::string& name) {
  return {{"metadata", {{"name", name}, {"namespace", ns}}}};
}

TEST_F(KubectlProviderLive, NamespacesAndContextComeFromTheCluster) {
  api_->SetFixture(R"({"namespaces": ["default", "kube-system", "shop"]})");
  auto namespaces = provider_->GetNamespaces(Background());
  ASSERT_TRUE(namespaces) << namespaces.error().Message();
  EXPECT_EQ(*namespaces, (std::vector<std::string>{"default", "kube-system", "shop"}));

  // An Error converts to true when it holds a failure, so EXPECT_FALSE on a returned Error asserts
  // success here and in the tests below.
  EXPECT_FALSE(provider_->ValidateNamespace(Background(), "shop"));
  Error missing = provider_->ValidateNamespace(Background(), "nope");
  EXPECT_EQ(missing.Message(), "namespace 'nope' not found");
  EXPECT_FALSE(missing.Unwrap()) << "the cause is not kept";

  EXPECT_FALSE(provider_->CheckConnection(Background()));
  auto current = provider_->GetCurrentContext(Background());
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, "fake") << "trimmed of kubectl's line break";

  EXPECT_FALSE(provider_->SetContext(Background(), "fake"));
  Error bad = provider_->SetContext(Background(), "k3d-missing");
  // The message carries the command line and exit status but not what kubectl wrote to stderr.
  EXPECT_EQ(bad.Message(),
            "failed to switch context to k3d-missing: command failed: kubectl config use-context k3d-missing "
            "(exit code: 1): exit status 1");
}

TEST_F(KubectlProviderLive, ServicesAreReadFromJSONWithPortsNamedAndTargetPortsAsText) {
  // The three ports of "cart" cover the variations: no name with a textual target, a numeric
  // target, and no target at all. "elsewhere" lives in another namespace and must not show up in
  // the listing for "shop".
  nlohmann::json fixture = {
      {"namespaces", {"default", "shop"}},
      {"services",
       {
           Service("shop", "cart",
                   {{{"port", 80}, {"targetPort", "web"}, {"protocol", "TCP"}},
                    {{"name", "metrics"}, {"port", 9090}, {"targetPort", 8080}, {"protocol", "TCP"}},
                    {{"name", "dns"}, {"port", 53}, {"protocol", "UDP"}}}),
           Service("shop", "db", {{{"name", "pg"}, {"port", 5432}, {"targetPort", 5432}, {"protocol", "TCP"}}},
                   "NodePort"),
           Service("default", "elsewhere", nlohmann::json::array()),
       }}};
  api_->SetFixture(fixture.dump());

  auto services = provider_->GetServices(Background(), "shop");
  ASSERT_TRUE(services) << services.error().Message();
  // An unnamed port takes its number as its name, so port 80 becomes "80". The numeric target 8080
  // becomes the text "8080", and the absent target of "dns" becomes an empty string.
  std::vector<ServiceInfo> want = {
      {"cart",
       "shop",
       "ClusterIP",
       {{"80", 80, "web", "TCP"}, {"metrics", 9090, "8080", "TCP"}, {"dns", 53, "", "UDP"}}},
      {"db", "shop", "NodePort", {{"pg", 5432, "5432", "TCP"}}},
  };
  EXPECT_EQ(*services, want);

  auto cart = provider_->GetService(Background(), "shop", "cart");
  ASSERT_TRUE(cart) << cart.error().Message();
  EXPECT_EQ(*cart, want[0]);

  EXPECT_FALSE(provider_->ValidateService(Background(), "shop", "db"));
  // The service does exist, but in "default". Lookups are bound to the given namespace, so here it
  // counts as not found.
  Error invalid = provider_->ValidateService(Background(), "shop", "elsewhere");
  EXPECT_EQ(invalid.Message(), "service 'elsewhere' not found in namespace 'shop'");
  EXPECT_FALSE(invalid.Unwrap());

  auto missing = provider_->GetService(Background(), "shop", "nope");
  ASSERT_FALSE(missing);
  // Unlike ValidateService above, GetService appends the failed command to its message, so the two
  // texts differ after the same prefix.
  EXPECT_EQ(missing.error().Message(),
            "service 'nope' not found in namespace 'shop': command failed: kubectl get service nope -n shop -o json "
            "(exit code: 1): exit status 1");

  // An unknown namespace is an error, not an empty list, so callers can tell a wrong name from a
  // namespace without services.
  auto none = provider_->GetServices(Background(), "nope");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Message().starts_with("failed to get services in namespace nope: command failed:"));
}

TEST_F(KubectlProviderLive, AServiceOutsideTheExpectedShapeIsReadThroughJsonpath) {
  // A port beyond 32 bits makes the JSON listing unusable as a whole; the
  // jsonpath path still reads every service, and the odd one without ports.
  nlohmann::json fixture = {
      {"namespaces", {"default", "shop"}},
      {"services",
       {Service("shop", "big", {{{"name", "huge"}, {"port", 4294967296LL}, {"protocol", "TCP"}}}),
        Service("shop", "cart", {{{"name", "http"}, {"port", 80}, {"targetPort", 8080}, {"protocol", "TCP"}}})}}};
  api_->SetFixture(fixture.dump());

  auto services = provider_->GetServices(Background(), "shop");
  ASSERT_TRUE(services) << services.error().Message();
  // "big" keeps its type but loses its port, since 4294967296 is above the 32-bit limit of
  // 2147483647. "cart" keeps the name "http" and target "8080", which shows that the fall-back
  // reads each service's own JSON first: the bare port query would have given the name "80" and no
  // target.
  std::vector<ServiceInfo> want = {
      {"big", "shop", "ClusterIP", {}},
      {"cart", "shop", "ClusterIP", {{"http", 80, "8080", "TCP"}}},
  };
  EXPECT_EQ(*services, want);

  // Garbage from the server for one service: GetService falls back to the
  // jsonpath queries (which cannot read it either) and fails.
  fixture["faults"] = {{{"path", "/api/v1/namespaces/shop/services/cart"}, {"raw", "not json"}}};
  // The fixture is handed over as text, so a change to the local JSON reaches the server only
  // through another SetFixture call.
  api_->SetFixture(fixture.dump());
  auto cart = provider_->GetService(Background(), "shop", "cart");
  EXPECT_FALSE(cart);
}

// Deployments are searched before statefulsets and statefulsets before pods. "api" is both a
// deployment in "core" and a statefulset in "data", and the answer "core" pins that order.
TEST_F(KubectlProviderLive, FindResourceNamespaceTakesTheFirstWorkloadNamedExactlyLikeTheService) {
  nlohmann::json fixture = {
      {"namespaces", {"default", "edge", "core", "data", "jobs", "argocd"}},
      {"deployments", {Workload("argocd", "argocd"), Workload("edge", "api-gateway"), Workload("core", "api"),
                       Workload("core", "web")}},
      {"statefulsets", {Workload("data", "api"), Workload("data", "postgres")}},
      {"pods", {Workload("jobs", "migrate-x7k2p"), Workload("jobs", "migrate")}}};
  api_->SetFixture(fixture.dump());

  struct Case {
    std::string service;
    std::string want;
  } cases[] = {
      {"api", "core"},        // api-gateway is listed first, but only "api" itself counts
      {"web", "core"},        // deployment
      {"postgres", "data"},   // no deployment: statefulset
      {"migrate", "jobs"},    // neither: pod
      {"argo", "default"},    // "argocd" is another workload
      {"api-gate", "default"},
      {"payments", "default"},
      {"", "default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider_->FindResourceNamespace(Background(), c.service), c.want) << c.service;
  }
}

// The server answers the deployment listing with status 500, so the match can come only from the
// statefulset step. A failing type must not end the search, nor may "postgres-admin" count as
// "postgres".
TEST_F(KubectlProviderLive, AFailedSearchMovesOnToTheNextResourceType) {
  nlohmann::json fixture = {
      {"namespaces", {"default", "data"}},
      {"deployments", {Workload("default", "postgres-admin")}},
      {"statefulsets", {Workload("data", "postgres")}},
      {"faults", {{{"path", "/apis/apps/v1/deployments"}, {"status", 500}, {"message", "etcd is on fire"}}}}};
  api_->SetFixture(fixture.dump());

  auto provider = Verbose();
  EXPECT_EQ(provider->FindResourceNamespace(Background(), "postgres"), "data");
  const std::string out = io_->OutText();
  // Substring checks are used because other narration may surround these lines. The text of the
  // template is spliced in, so the whole command line is compared.
  EXPECT_NE(out.find("DEBUG: kubectl search failed for deployment: command failed: kubectl get deployment "
                     "--all-namespaces -o " +
                     kSearchTemplate + " (exit code: 1): exit status 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("DEBUG: Searching statefulset for service 'postgres'\n"
                     "DEBUG: kubectl listed 1 line(s):\n"
                     "  data postgres\n"
                     "DEBUG: Found match! Resource 'postgres' in namespace 'data'\n"),
            std::string::npos)
      << out;
  // The warning belongs to a search that ends in a guess. An earlier failure stays a debug line
  // once a later type matches.
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << "found after all: no guess to warn about";
}

TEST_F(KubectlProviderLive, AnUnreachableClusterFailsEveryQueryButTheSearch) {
  // A server that was started and stopped leaves a kubeconfig naming a
  // closed port.
  FakeKubeApi down;
  ASSERT_TRUE(down.Start()) << down.Problem();
  down.Stop();
  ::setenv("KUBECONFIG", down.KubeconfigPath().c_str(), 1);

  // The three results are collected first and asserted after KUBECONFIG is set back. A fatal
  // assertion returns from the test at once, and in between it would leave the variable naming the
  // closed port for the tests that follow.
  auto namespaces = provider_->GetNamespaces(Background());
  Error connection = provider_->CheckConnection(Background());
  std::string ns = provider_->FindResourceNamespace(Background(), "api");
  ::setenv("KUBECONFIG", api_->KubeconfigPath().c_str(), 1);

  ASSERT_FALSE(namespaces);
  // Only the beginning is compared, so the rest of the failure text is left open.
  EXPECT_TRUE(namespaces.error().Message().starts_with("failed to get namespaces: command failed: kubectl get "
                                                       "namespaces -o jsonpath={.items[*].metadata.name}"));
  EXPECT_TRUE(connection.Message().starts_with("kubectl is not connected to a cluster: command failed: kubectl "
                                               "cluster-info (exit code: 1)"))
      << connection.Message();
  // The search returns a plain string and has no way to report an error, so a dead cluster looks
  // the same to the caller as a service that was not found.
  EXPECT_EQ(ns, "default");
}

// ---------------------------------------------------------------------------
// With the strict fake executor: exact command lines and odd answers.

struct Fixture {
  std::shared_ptr<FakeExecutor> exec = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  Provider provider{exec, false, io};
  Provider verbose{exec, true, io};
};

TEST(KubectlProvider, ADryRunsEmptyAnswersGiveEmptyResultsThroughTheFallBacks) {
  Fixture f;
  // An expectation without Stdout succeeds with empty output. Six commands serve three calls: one
  // for the namespaces, two for the list, whose empty JSON is unusable and leads to the names
  // query, and three for the single service, which goes on to type and first port.
  f.exec->Expect({"kubectl", "get", "namespaces", "-o", "jsonpath={.items[*].metadata.name}"});
  f.exec->Expect({"kubectl", "get", "services", "-n", "shop", "-o", "json"});
  f.exec->Expect({"kubectl", "get", "services", "-n", "shop", "-o", "jsonpath={.items[*].metadata.name}"});
  f.exec->Expect({"kubectl", "get", "service", "cart", "-n", "shop", "-o", "json"});
  f.exec->Expect({"kubectl", "get", "service", "cart", "-n", "shop", "-o", "jsonpath={.spec.type}"});
  f.exec->Expect({"kubectl", "get", "service", "cart", "-n", "shop", "-o", "jsonpath={.spec.ports[0].port}"});

  auto namespaces = f.provider.GetNamespaces(Background());
  ASSERT_TRUE(namespaces);
  EXPECT_TRUE(namespaces->empty());
  auto services = f.provider.GetServices(Background(), "shop");
  ASSERT_TRUE(services);
  EXPECT_TRUE(services->empty());
  auto cart = f.provider.GetService(Background(), "shop", "cart");
  ASSERT_TRUE(cart);
  // Name and namespace come from the arguments, so they are filled in even when kubectl says
  // nothing. Type and ports stay empty.
  EXPECT_EQ(*cart, (ServiceInfo{"cart", "shop", "", {}}));
}

// The limits sit side by side: 2147483647 is kept and 2147483648 is dropped. Surrounding blanks
// are trimmed, so " 8443\n" is read as 8443, while "8o" is rejected whole instead of being read as
// 8. Protocol is filled in as TCP, since this query does not ask for it.
TEST(KubectlProvider, TheSimpleFallBackKeepsOnlyAPositive32BitFirstPort) {
  struct Case {
    std::string answer;
    bool fails;
    std::vector<ServicePort> want;
  } cases[] = {
      {"80", false, {{"80", 80, "", "TCP"}}},
      {" 8443\n", false, {{"8443", 8443, "", "TCP"}}},
      {"2147483647", false, {{"2147483647", 2147483647, "", "TCP"}}},
      {"0", false, {}},
      {"-80", false, {}},
      {"2147483648", false, {}},
      {"http", false, {}},
      {"8o", false, {}},
      {"", false, {}},
      {"80", true, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.exec->Expect({"kubectl", "get", "service", "db", "-n", "data", "-o", "jsonpath={.spec.type}"})
        .Stdout("ClusterIP\n");
    // The reference is kept so that the failure can be added to the same expectation. The last
    // case pairs a good answer with exit code 1: the output of a failed command is ignored, yet
    // the service itself is still returned.
    auto& port =
        f.exec->Expect({"kubectl", "get", "service", "db", "-n", "data", "-o", "jsonpath={.spec.ports[0].port}"})
            .Stdout(c.answer);
    if (c.fails) port.Fails(1, "boom");
    auto info = f.provider.getServiceSimple(Background(), "data", "db");
    ASSERT_TRUE(info) << c.answer;
    EXPECT_EQ(info->Type, "ClusterIP");
    EXPECT_EQ(info->Ports, c.want) << "answer: '" << c.answer << "'";
  }

  // The type query is the one that decides: when it fails the call fails, and no port query is
  // scripted after it.
  Fixture f;
  f.exec->Expect({"kubectl", "get", "service", "db", "-n", "data", "-o", "jsonpath={.spec.type}"}).Fails(1);
  auto failed = f.provider.getServiceSimple(Background(), "data", "db");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to get service type: command failed:"));
}

// Names arrive separated by blanks and are then fetched one by one. "gone" fails with an exit
// code, and no jsonpath query is scripted for it: a failed command is final, whereas unreadable
// output leads to the fall-back.
TEST(KubectlProvider, TheFallBackListingSkipsServicesItCannotReadAndSaysSoWhenVerbose) {
  Fixture f;
  f.exec->Expect({"kubectl", "get", "services", "-n", "shop", "-o", "jsonpath={.items[*].metadata.name}"})
      .Stdout("cart gone");
  f.exec->Expect({"kubectl", "get", "service", "cart", "-n", "shop", "-o", "json"})
      .Stdout(R"({"metadata": {"name": "cart"}, "spec": {"type": "ClusterIP", "ports": [{"port": 80}]}})");
  f.exec->Expect({"kubectl", "get", "service", "gone", "-n", "shop", "-o", "json"}).Fails(1);
  auto services = f.verbose.getServicesSimple(Background(), "shop");
  ASSERT_TRUE(services);
  // The protocol is empty here because the JSON had none. Only the bare port query supplies TCP by
  // itself.
  EXPECT_EQ(*services, (std::vector<ServiceInfo>{{"cart", "shop", "ClusterIP", {{"80", 80, "", ""}}}}));
  EXPECT_EQ(f.io->OutText(),
            "Warning: Could not get details for service gone: service 'gone' not found in namespace 'shop': "
            "command failed: kubectl get service gone -n shop -o json (exit code: 1): exit status 1\n");

  // Without the names there is nothing to go through, so this failure ends the call, unlike that
  // of a single service.
  Fixture g;
  g.exec->Expect({"kubectl", "get", "services", "-n", "shop", "-o", "jsonpath={.items[*].metadata.name}"}).Fails(1);
  auto failed = g.provider.getServicesSimple(Background(), "shop");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to get service names: command failed:"));
}

TEST(KubectlProvider, SearchOutputLinesWithOneFieldAreSkipped) {
  Fixture f;
  // An empty line, one of blanks and a lone word all lack the second field and must be passed over
  // without stopping the scan. "api-gateway" is then rejected by exact comparison, and the fifth
  // line gives "core".
  f.exec->Expect({"kubectl", "get", "deployment", "--all-namespaces", "-o", kSearchTemplate})
      .Stdout("\nlonely\n  \nedge api-gateway\ncore api\n");
  EXPECT_EQ(f.provider.searchResourceByType(Background(), "deployment", "api"), "core");
}

// Listings that failed and found nothing make "default" a guess: the user
// is told, with kubectl's words. A flooding listing is repeated (verbose)
// only by its last lines.
TEST(KubectlProvider, AGuessedNamespaceIsWarnedAboutAndLongListingsAreCut) {
  Fixture f;
  f.exec->Expect({"kubectl", "get", "deployment", "--all-namespaces", "-o", kSearchTemplate})
      .Fails(1, "error: You must be logged in to the server (Unauthorized)");
  f.exec->Expect({"kubectl", "get", "statefulset", "--all-namespaces", "-o", kSearchTemplate}).Fails(1, "later");
  f.exec->Expect({"kubectl", "get", "pod", "--all-namespaces", "-o", kSearchTemplate}).Fails(1, "last");
  EXPECT_EQ(f.provider.FindResourceNamespace(Background(), "api"), "default");
  // The warning quotes the first failure, for deployments, and leaves out "later" and "last". It
  // also appears without verbose, and adds kubectl's stderr after the exit status.
  EXPECT_EQ(f.io->OutText(),
            "WARNING: Could not find the namespace of 'api' (command failed: kubectl get deployment --all-namespaces "
            "-o " + std::string(kSearchTemplate) +
            " (exit code: 1): exit status 1: error: You must be logged in to the server (Unauthorized)); using "
            "namespace default\n");

  Fixture g;
  // 5000 filler lines plus the match make the 5001 reported. The match stands last, so finding it
  // proves that the whole output is searched although three lines are shown.
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += "ns" + std::to_string(i) + " other\n";
  g.exec->Expect({"kubectl", "get", "deployment", "--all-namespaces", "-o", kSearchTemplate}).Stdout(flood + "core api\n");
  EXPECT_EQ(g.verbose.searchResourceByType(Background(), "deployment", "api"), "core");
  EXPECT_EQ(g.io->OutText(),
            "DEBUG: Searching deployment for service 'api'\n"
            "DEBUG: kubectl listed 5001 line(s), the last 3:\n"
            "  ns4998 other\n  ns4999 other\n  core api\n"
            "DEBUG: Found match! Resource 'api' in namespace 'core'\n");
}

// An unusable document is what sends the provider to its jsonpath queries, so these cases mark
// that border. 1e2 equals 100 but is not written as an integer, and -2147483649 is one below the
// 32-bit range. A port of -1 passes, because here only type and range count. Null means absent.
TEST(KubectlProvider, ServiceDocumentsAreDecodedStrictly) {
  struct Case {
    const char* name;
    std::string json;
    bool usable;
  } cases[] = {
      {"port as fraction", R"({"spec": {"ports": [{"port": 80.5}]}})", false},
      {"port as exponent", R"({"spec": {"ports": [{"port": 1e2}]}})", false},
      {"port as text", R"({"spec": {"ports": [{"port": "80"}]}})", false},
      {"port below int32", R"({"spec": {"ports": [{"port": -2147483649}]}})", false},
      {"name as number", R"({"metadata": {"name": 7}})", false},
      {"ports as object", R"({"spec": {"ports": {}}})", false},
      {"top level array", R"([])", false},
      {"empty output", "", false},
      {"null fields", R"({"metadata": null, "spec": {"type": null, "ports": null}})", true},
      {"unknown fields", R"({"status": {"x": [1, 2]}, "spec": {"clusterIP": "10.0.0.1"}})", true},
      {"negative port", R"({"spec": {"ports": [{"port": -1}]}})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseServiceJSON(c.json, "ns").has_value(), c.usable) << c.name;
  }
  // One bad port discards the whole list, not just its item. Null items, by contrast, are a valid
  // empty list.
  EXPECT_FALSE(parseServiceListJSON(R"({"items": [{"spec": {"ports": [{"port": 1.5}]}}]})", "ns"));
  auto empty = parseServiceListJSON(R"({"items": null})", "ns");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Target ports are read leniently where ports are strict: 8080.9 is cut to "8080", and values that
// are neither text nor number become an empty string instead of spoiling the document.
TEST(KubectlProvider, TargetPortsBecomeText) {
  struct Case {
    std::string json;
    std::string want;
  } cases[] = {
      {R"("web")", "web"}, {"8080", "8080"}, {"8080.9", "8080"}, {"null", ""}, {"true", ""}, {"[1]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTargetPort(nlohmann::json::parse(c.json)), c.want) << c.json;

  auto info = parseServiceJSON(R"({"metadata": {"name": "a", "namespace": "other"}, "spec": {"ports": [{"port": 1}]}})",
                               "asked");
  ASSERT_TRUE(info);
  // The namespace that was asked for wins over the one in the metadata.
  EXPECT_EQ(info->Namespace, "asked");
  EXPECT_EQ(info->Ports, (std::vector<ServicePort>{{"1", 1, "", ""}}));
}

}  // namespace
}  // namespace tarnwick::dev::providers::kubectl
