/*
 * Checks the questions that pick a service, its Kubernetes port and a local port for an intercept,
 * without a real cluster or terminal. Apart from the validatePort table, a test builds a Harness,
 * sets up the in-memory cluster or the scripted answers it needs, and then calls the UI; an answer
 * has to be queued before the call that asks for it. Outcomes are read from the returned value,
 * the captured output, the recorded validation messages and the cluster's call log. The last test
 * runs the same questions chained through Service.
 */
#include "internal/dev/ui/intercept.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/dev/ui/service.h"
#include "support/scripted_prompter.h"
#include "internal/shared/errors/handler.h"

namespace tarnwick::dev::ui {
namespace {

using models::ServiceInfo;
using platform::context::Background;
using platform::prompt::ScriptedPrompter;

// A cluster in memory: namespaces in listing order, services by
// "namespace/name". Services listed in `unreadable` pass validation but
// cannot be read.
class FakeCluster : public models::KubernetesClient, public models::ServiceClient {
 public:
  std::vector<std::string> namespaces;
  std::map<std::string, ServiceInfo> services;
  std::vector<std::string> unreadable;
  // While this holds an error, GetNamespaces fails with it; the default value counts as no error.
  Error listError;
  // Calls in order of arrival, kept across searches. ValidateNamespace and GetServices leave no
  // trace here.
  std::vector<std::string> calls;

  std::expected<std::vector<std::string>, Error> GetNamespaces(const Context&) override {
    // Logged before the error check, so a failed listing shows up too.
    calls.push_back("namespaces");
    if (listError) return std::unexpected(listError);
    return namespaces;
  }
  Error ValidateNamespace(const Context&, const std::string&) override { return {}; }
  std::expected<ServiceInfo, Error> GetService(const Context&, const std::string& ns,
                                               const std::string& name) override {
    calls.push_back("get " + ns + "/" + name);
    auto it = services.find(ns + "/" + name);
    // A service can be in the map and still fail here, which separates a search that only
    // validates from one that also reads.
    if (it == services.end() || std::find(unreadable.begin(), unreadable.end(), ns + "/" + name) != unreadable.end()) {
      return std::unexpected(platform::errors::New("cannot read"));
    }
    return it->second;
  }
  std::expected<std::vector<ServiceInfo>, Error> GetServices(const Context&, const std::string&) override {
    return std::vector<ServiceInfo>{};
  }
  Error ValidateService(const Context&, const std::string& ns, const std::string& name) override {
    calls.push_back("validate " + ns + "/" + name);
    if (!services.contains(ns + "/" + name)) return platform::errors::New("not found");
    return {};
  }
};

// Members are initialised in declaration order, so `ui` must stay last: its initialiser reads the
// three above it.
struct Harness {
  std::shared_ptr<FakeCluster> cluster = std::make_shared<FakeCluster>();
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  // ADD_FAILURE marks the running test as failed but does not stop it.
  std::shared_ptr<ScriptedPrompter> prompter =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  // The same fake goes in twice, once for each client interface, so both kinds of call land in one
  // log.
  std::shared_ptr<InterceptUI> ui = std::make_shared<InterceptUI>(cluster, cluster, io, prompter);

  // Runs when the test body ends, also after a failed ASSERT, and fails the test if Verify returns
  // an error.
  ~Harness() { EXPECT_FALSE(prompter->Verify()); }
};

const ServicePort kHttp{"http", 80, "8080", "TCP"};
const ServicePort kUnnamed80{"80", 80, "", "TCP"};
const ServicePort kMetrics{"metrics", 9090, "9090", "TCP"};

// Here default fails validation and is never read, edge passes but its read fails, shop passes and
// is read, and staging is not asked at all. Each cart has a different port, so the ports show
// which one came back.
TEST(InterceptUI, TheFirstNamespaceHoldingAReadableServiceWins) {
  Harness h;
  h.cluster->namespaces = {"default", "edge", "shop", "staging"};
  h.cluster->services = {{"edge/cart", {"cart", "edge", "ClusterIP", {kHttp}}},
                         {"shop/cart", {"cart", "shop", "ClusterIP", {kMetrics}}},
                         {"staging/cart", {"cart", "staging", "ClusterIP", {kUnnamed80}}}};
  h.cluster->unreadable = {"edge/cart"};

  auto [info, err] = h.ui->findServiceInCluster(Background(), "cart");
  EXPECT_FALSE(err);
  EXPECT_TRUE(info.Found);
  EXPECT_EQ(info.Namespace, "shop") << "edge holds it but it cannot be read";
  EXPECT_EQ(info.Ports, std::vector<ServicePort>{kMetrics});
  // Compared before the next search, because the log keeps growing.
  EXPECT_EQ(h.cluster->calls, (std::vector<std::string>{"namespaces", "validate default/cart", "validate edge/cart",
                                                         "get edge/cart", "validate shop/cart", "get shop/cart"}));

  // The first key tried is "default/ cart ", which is not in the map. Finding nothing is a result
  // with Found unset, not an error.
  auto [missing, missingErr] = h.ui->findServiceInCluster(Background(), " cart ");
  EXPECT_FALSE(missingErr);
  EXPECT_FALSE(missing.Found) << "looked up with its spaces";
  EXPECT_EQ(missing.Name, " cart ");

  // Unlike finding nothing, a failed listing is an error. Its message gets no added prefix here,
  // and the result still carries the name.
  h.cluster->listError = platform::errors::New("failed to get namespaces: boom");
  auto [failed, failedErr] = h.ui->findServiceInCluster(Background(), "cart");
  EXPECT_EQ(failedErr.Message(), "failed to get namespaces: boom");
  EXPECT_EQ(failed.Name, "cart");
  EXPECT_FALSE(failed.Found);
}

TEST(InterceptUI, PromptForServiceReportsWhereItFoundTheService) {
  Harness h;
  h.cluster->namespaces = {"default", "shop"};
  h.cluster->services = {{"shop/cart", {"cart", "shop", "ClusterIP", {kHttp}}}};
  // The blank answer is refused and the prompt takes the next one, so there is one validation
  // message and the call still succeeds.
  h.prompter->ExpectInput("Enter service name to intercept").Type("   ").Type("cart");
  auto info = h.ui->PromptForService(Background());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Namespace, "shop");
  EXPECT_EQ(h.io->OutText(), "SUCCESS: Service 'cart' found in namespace 'shop'\n");
  EXPECT_EQ(h.prompter->ValidationMessages(), std::vector<std::string>{"service name cannot be empty"});
}

// With no services in the map, validation fails in the one namespace. The long text has been
// printed by the time the call returns, and the error is marked as reported while keeping a
// shorter message of its own.
TEST(InterceptUI, AServiceFoundNowhereIsShownAndComesBackReported) {
  Harness h;
  h.cluster->namespaces = {"default"};
  h.prompter->ExpectInput().Type("ghost");
  auto info = h.ui->PromptForService(Background());
  ASSERT_FALSE(info);
  EXPECT_TRUE(tarnwick::shared::errors::IsReported(info.error()));
  EXPECT_EQ(info.error().Message(), "service 'ghost' not found in the cluster");
  EXPECT_EQ(h.io->OutText(),
            "ERROR: Service 'ghost' not found in the cluster. Make sure the service name is correct and deployed\n");
}

TEST(InterceptUI, PromptForServiceWrapsPromptAndSearchErrors) {
  Harness h;
  // The interrupt ends the call before any search. The second half gets past the prompt and fails
  // at the listing; the prefix tells the two steps apart.
  h.prompter->ExpectInput().Interrupt();
  EXPECT_EQ(h.ui->PromptForService(Background()).error().Message(), "failed to get service name: ^C");

  h.cluster->listError = platform::errors::New("boom");
  h.prompter->ExpectInput().Type("cart");
  EXPECT_EQ(h.ui->PromptForService(Background()).error().Message(), "failed to search for service: boom");
}

TEST(InterceptUI, OnePortIsTakenWithoutAQuestionSeveralAreOffered) {
  Harness h;
  // No menu answer is queued, since a single port has to be taken without one.
  auto only = h.ui->PromptForKubernetesPort({kUnnamed80});
  ASSERT_TRUE(only);
  EXPECT_EQ(*only, kUnnamed80);
  EXPECT_EQ(h.io->OutText(), "INFO: Using Kubernetes port: 80 (80)\n")
      << "an unnamed port carries its number as name";

  // Choosing the second label shows that it is mapped back to its own port and not to the first
  // entry.
  h.prompter->ExpectSelect("Select Kubernetes port to intercept").ChooseItem("9090 (metrics)");
  auto chosen = h.ui->PromptForKubernetesPort({kHttp, kMetrics});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, kMetrics);
  EXPECT_EQ(h.prompter->SelectCalls().back().items, (std::vector<std::string>{"80 (http)", "9090 (metrics)"}));

  // An empty list fails before anything is asked, so no answer is queued for it.
  EXPECT_EQ(h.ui->PromptForKubernetesPort({}).error().Message(), "service has no ports available");
  h.prompter->ExpectSelect().Interrupt();
  EXPECT_EQ(h.ui->PromptForKubernetesPort({kHttp, kMetrics}).error().Message(),
            "failed to select Kubernetes port: ^C");
  // With an empty name the label is the bare number, without brackets.
  EXPECT_EQ(portLabel(ServicePort{"", 443, "", ""}), "443");
}

TEST(InterceptUI, TheLocalPortDefaultsToTheKubernetesPortAndIsValidated) {
  Harness h;
  h.prompter->ExpectInput("Enter local target port to forward traffic").AcceptDefault();
  auto port = h.ui->PromptForLocalPort(kMetrics);
  ASSERT_TRUE(port);
  EXPECT_EQ(*port, 9090);
  EXPECT_EQ(h.prompter->InputCalls().back().default_value, "9090");

  // The answers are tried in turn: 0 and 65536 lie just outside the range, web is no number, and
  // an empty text does not fall back to the default. Then 65535 is accepted, which makes four
  // messages for five answers.
  h.prompter->ExpectInput().Type("0").Type("65536").Type("web").Type("").Type("65535");
  EXPECT_EQ(h.ui->PromptForLocalPort(kMetrics).value(), 65535);
  EXPECT_EQ(h.prompter->ValidationMessages(),
            (std::vector<std::string>{"port must be between 1 and 65535", "port must be between 1 and 65535",
                                      "port must be a number", "port cannot be empty"}));

  h.prompter->ExpectInput().Interrupt();
  EXPECT_EQ(h.ui->PromptForLocalPort(kMetrics).error().Message(), "failed to get local port: ^C");
}

// An empty `want` means accepted, as an Error without a failure has an empty message. A plus sign
// may precede digits but not stand alone, spaces are not trimmed, and a number too large for 64
// bits is still reported as out of range.
TEST(InterceptUI, ValidatePortAcceptsOnlyDecimalPortNumbers) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"1", ""}, {"65535", ""}, {"+80", ""}, {"", "port cannot be empty"}, {"0", "port must be between 1 and 65535"},
      {"-1", "port must be between 1 and 65535"}, {"99999999999999999999", "port must be between 1 and 65535"},
      {"8o", "port must be a number"}, {" 80", "port must be a number"}, {"80.0", "port must be a number"},
      {"+", "port must be a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(validatePort(c.text).Message(), c.want) << "'" << c.text << "'";
}

TEST(DevUIService, TheSetupChainsTheThreeQuestions) {
  Harness h;
  h.cluster->namespaces = {"shop"};
  h.cluster->services = {{"shop/cart", {"cart", "shop", "ClusterIP", {kHttp, kMetrics}}}};
  // Queued in the order the setup asks: service, Kubernetes port, local port. Index 0 in the menu
  // is kHttp.
  h.prompter->ExpectInput("Enter service name to intercept").Type("cart");
  h.prompter->ExpectSelect("Select Kubernetes port to intercept").Choose(0);
  h.prompter->ExpectInput("Enter local target port to forward traffic").Type("3000");
  // The intercept questions need nothing from the second argument, which is null here.
  Service service(h.ui, nullptr, false);
  auto setup = service.InteractiveInterceptSetup(Background());
  ASSERT_TRUE(setup) << setup.error().Message();
  EXPECT_EQ(setup->ServiceName, "cart");
  EXPECT_EQ(setup->Namespace, "shop");
  EXPECT_EQ(setup->LocalPort, 3000);
  EXPECT_EQ(setup->KubernetesPort, kHttp);

  // No local port is queued, because the interrupt at the menu ends the chain. Its error comes
  // through without a further prefix.
  h.prompter->ExpectInput("Enter service name to intercept").Type("cart");
  h.prompter->ExpectSelect().Interrupt();
  EXPECT_EQ(service.InteractiveInterceptSetup(Background()).error().Message(),
            "failed to select Kubernetes port: ^C");
}

}  // namespace
}  // namespace tarnwick::dev::ui
