/*
 * Runs the configuration wizard end to end against scripted answers, then checks the temporary
 * values file, the returned configuration, the printed text and the errors. A test may first write
 * a base file, then queues the expected questions on prompter_ in the order the wizard asks them,
 * and only then starts the run. ConfigureHelmValues asks for the deployment mode itself, while
 * ConfigureHelmValuesWithMode takes it as an argument and goes straight to the second menu. The
 * fixture's streams, prompter, context and directory are shared within a test, so tests with
 * several runs must clear or renew what one run leaves before the next.
 */
#include "internal/chart/ui/configuration/wizard.h"

#include <functional>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/style.h"
#include "platform/yaml/path.h"
#include "unit/internal/chart/ui/configuration/fixture.h"

namespace tarnwick::chart::ui::configuration::testing {
namespace {

namespace types = chart::utils::types;
namespace yaml = platform::yaml;
using Answer = ScriptedPrompter::Answer;

// Only ConfigureHelmValues asks this menu. Tests that pass a mode must queue kConfigurationMenu
// alone.
const char* const kDeploymentMenu = "Deployment Mode";
const char* const kConfigurationMenu = "Configuration Mode";

// A base file with keys the wizard does not know, a sequence, stored Docker
// credentials and an ngrok section.
const char* const kRichBase = R"(# the user's comments are not kept
global:
  domain: example.test
  replicas: 2
  features: [a, b]
deployment:
  oss:
    enabled: false
    repository:
      branch: develop
  saas:
    enabled: true
registry:
  docker:
    username: dockeruser
    password: docker-secret
    email: docker@example.test
)";

using ConfigurationWizardTest = WizardFixture;

// Picks each menu entry by position. Only the OSS run finishes with default configuration. The
// SaaS runs are cut off at their first token question, so their mode is proved by the printed line
// and not by a returned config.
TEST_F(ConfigurationWizardTest, DeploymentMenuMapsTheChosenEntryToAMode) {
  const struct {
    int index;
    std::string mode;
  } cases[] = {{0, "oss"}, {1, "saas"}, {2, "saas-shared"}};
  for (const auto& c : cases) {
    // Fresh streams for each case, so the text search below cannot be satisfied by the output of
    // an earlier case.
    io_ = IOStreams::ForTest();
    prompter_->ExpectSelect(kDeploymentMenu).Choose(c.index);
    prompter_->ExpectSelect(kConfigurationMenu).ChooseItem("Default configuration");
    // The SaaS modes go on to the access tokens; stop there.
    if (c.mode != "oss") prompter_->ExpectInput("Read Contents token for SaaS repository").Interrupt();
    auto config = Wizard().ConfigureHelmValues(ctx_);
    ASSERT_EQ(config.has_value(), c.mode == "oss") << c.mode;
    if (config) {
      EXPECT_EQ(config->DeploymentMode->String(), "oss");
    }
    // The word "deployment" after the mode keeps the two SaaS cases apart: "saas deployment" does
    // not occur inside "saas-shared deployment".
    EXPECT_NE(io_->OutText().find("Using default configuration for " + c.mode + " deployment"), std::string::npos)
        << io_->OutText();
    // Clears the OSS result before the next case. The interrupted SaaS runs reach this line with
    // no file written, so it also relies on RemoveFile reporting no error for a missing file.
    ASSERT_FALSE(sys::RemoveFile(PathOf("helm-values-tmp.yaml")));
  }

  // The recorded calls build up over all three cases. Entries 0 and 1 are the deployment and
  // configuration menus of the first one.
  auto menus = prompter_->SelectCalls();
  EXPECT_EQ(menus.at(0).items, (std::vector<std::string>{"OSS Tenant deployment (Default self-hosted version)",
                                                         "SaaS Tenant deployment", "SaaS Shared deployment"}));
  EXPECT_EQ(menus.at(1).items, (std::vector<std::string>{"Default configuration", "Interactive configuration"}));
  using platform::term::Paint;
  for (const auto& menu : {menus.at(0), menus.at(1)}) {
    // The start index is what AcceptDefault takes in the other tests: here OSS Tenant deployment
    // and Default configuration.
    EXPECT_EQ(menu.start_index, 0);
    EXPECT_EQ(menu.templates.label(menu.label), menu.label + ":");
    // The marker of the active row and the blanks of an inactive row are both two columns wide, so
    // the items do not shift sideways as the cursor moves.
    EXPECT_EQ(menu.templates.active("x"), "→ " + Paint("x", {.fg = platform::term::Color::Cyan}, true));
    EXPECT_EQ(menu.templates.inactive("x"), "  x");
    EXPECT_EQ(menu.templates.selected("x"), Paint("x", {.fg = platform::term::Color::Green}, true));
  }
}

// Takes the shortest path through the wizard on a base full of other settings. The expected tree
// is the base with two switches flipped, so a lost unknown key or an extra edit shows up as a
// difference.
TEST_F(ConfigurationWizardTest, OssDefaultsChangeOnlyTheDeploymentSwitches) {
  WriteBase(kRichBase);
  prompter_->ExpectSelect(kDeploymentMenu).AcceptDefault();
  prompter_->ExpectSelect(kConfigurationMenu).AcceptDefault();

  auto config = Wizard().ConfigureHelmValues(ctx_);
  ASSERT_TRUE(config) << config.error().Message();

  Node want = Yaml(kRichBase);
  yaml::SetPath(want, {"deployment", "oss", "enabled"}, Node::Bool(true));
  yaml::SetPath(want, {"deployment", "saas", "enabled"}, Node::Bool(false));
  // Both sides go through Dump, so the source layout and the comment in the base play no part in
  // the comparison.
  EXPECT_EQ(Dump(Written()), Dump(want));
  // Owner read and write only, because the file carries over the stored registry credentials.
  EXPECT_EQ(ModeOf("helm-values-tmp.yaml"), 0600u);
  EXPECT_EQ(Read("helm-values.yaml"), *base_);
  // The exact listing also proves that no intermediate file is left next to the result.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"helm-values-tmp.yaml", "helm-values.yaml"}));

  EXPECT_EQ(config->BaseHelmValuesPath, PathOf("helm-values.yaml"));
  EXPECT_EQ(config->TempHelmValuesPath, PathOf("helm-values-tmp.yaml"));
  EXPECT_EQ(config->ModifiedSections, std::vector<std::string>{"deployment"});
  // These stay unset because a default OSS run asks none of the matching questions. The stored
  // Docker credentials are still in the written file, but they are not reported as a change.
  EXPECT_FALSE(config->Branch || config->DockerRegistry || config->IngressConfig || config->SaaSConfig);
  // ExistingValues holds the values after the edits: oss.enabled is true here although the base
  // says false.
  EXPECT_EQ(Dump(config->ExistingValues), Dump(want));

  // Compares the whole output, blank lines included, so a new message or a changed gap between the
  // menus fails here.
  EXPECT_EQ(io_->OutText(),
            "INFO: Select your deployment mode:\n"
            "\n"
            "\n"
            "INFO: How would you like to configure your chart installation?\n"
            "\n"
            "INFO: Using default configuration for oss deployment\n");
}

// With no base file the run starts from empty values and succeeds. The exact text fixes the
// four-space indentation and shows that no default branch, registry or ingress keys are added.
TEST_F(ConfigurationWizardTest, WithoutABaseFileOnlyTheConfiguredKeysAreWritten) {
  prompter_->ExpectSelect(kConfigurationMenu).AcceptDefault();
  auto config = Wizard().ConfigureHelmValuesWithMode(ctx_, types::DeploymentMode("oss"));
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(Read("helm-values-tmp.yaml"),
            "deployment:\n"
            "    oss:\n"
            "        enabled: true\n"
            "    saas:\n"
            "        enabled: false\n");
  // The missing base file is not created as a side effect.
  EXPECT_EQ(Entries(), std::vector<std::string>{"helm-values-tmp.yaml"});
}

TEST_F(ConfigurationWizardTest, SaasDefaultsAskTokensAndGhcrButNoBranch) {
  WriteBase("deployment:\n  saas:\n    repository:\n      branch: release-7\n");
  prompter_->ExpectSelect(kConfigurationMenu).ChooseItem("Default configuration");
  // The answer is padded on purpose. The written value must come out trimmed, as must the GHCR
  // username and the password with its trailing tab.
  prompter_->ExpectInput("Read Contents token for SaaS repository").Type("  repo-token-1  ");
  prompter_->ExpectInput("Read Contents token for SaaS Config repository").Type("config-token-2");
  prompter_->ExpectSelect("GHCR credentials").ChooseItem("Configure GHCR credentials");
  prompter_->ExpectInput("GHCR Registry Username").Type(" octo ");
  prompter_->ExpectInput("GHCR Registry Password/Token").Type("ghcr-token-3\t");
  prompter_->ExpectInput("GHCR Registry Email").AcceptDefault();

  auto config = Wizard().ConfigureHelmValuesWithMode(ctx_, types::DeploymentMode("saas-shared"));
  ASSERT_TRUE(config) << config.error().Message();

  // The saas-shared mode has no section of its own: it switches on deployment.saas and switches
  // off deployment.oss. The OSS branch is written out as main although the base never named one,
  // since a SaaS run records both branches.
  EXPECT_EQ(Dump(Written()), Dump(Yaml(R"(
deployment:
  oss: {enabled: false, repository: {branch: main}}
  saas:
    enabled: true
    repository: {branch: release-7, password: repo-token-1}
    config: {password: config-token-2}
registry:
  ghcr: {username: octo, password: ghcr-token-3, email: developer@example.com}
)")));
  EXPECT_EQ(ModeOf("helm-values-tmp.yaml"), 0600u);
  // The GHCR step reports itself as "docker", even though it writes under registry.ghcr and no
  // Docker question was asked.
  EXPECT_EQ(config->ModifiedSections, (std::vector<std::string>{"deployment", "saas", "docker"}));
  ASSERT_TRUE(config->SaaSConfig);
  EXPECT_EQ(*config->SaaSConfig, (types::SaaSConfig{.RepositoryPassword = "repo-token-1",
                                                     .ConfigRepositoryPassword = "config-token-2",
                                                     .SaaSBranch = "release-7",
                                                     .OSSBranch = "main"}));

  // Every secret is asked masked, and none of them is ever shown.
  for (const auto& input : prompter_->InputCalls()) {
    // The search is case-sensitive. "Read Contents token ..." matches on "token", while "GHCR
    // Registry Password/Token" matches only on "Password".
    bool secret = input.label.find("token") != std::string::npos || input.label.find("Password") != std::string::npos;
    EXPECT_EQ(input.mask, secret ? "*" : "") << input.label;
  }
  // Input 2 is the GHCR username, asked after the two repository tokens. The base has no GHCR
  // entry, so the placeholder "default" is offered.
  EXPECT_EQ(prompter_->InputCalls().at(2).default_value, "default");
  for (const char* secret : {"repo-token-1", "config-token-2", "ghcr-token-3"}) {
    EXPECT_EQ(Shown().find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(io_->OutText(),
            "\n"
            "INFO: How would you like to configure your chart installation?\n"
            "\n"
            "INFO: Using default configuration for saas-shared deployment\n"
            "WARNING: SaaS deployment requires additional access\n"
            "\n"
            "INFO: GHCR Registry Credentials Configuration\n");
}

// Goes through each step of an interactive SaaS run: tokens, GHCR, SaaS branch, OSS branch, Docker
// and ingress. Keeping the existing GHCR credentials keeps the username and email, but the
// password must still be typed again.
TEST_F(ConfigurationWizardTest, SaasInteractiveAsksBothBranchesAndKeepsGhcrWhenDockerIsEnteredToo) {
  WriteBase(R"(
deployment: {oss: {repository: {branch: oss-stable}}}
registry:
  ghcr: {username: alice, password: old-ghcr-secret, email: alice@example.test}
)");
  prompter_->ExpectSelect(kConfigurationMenu).ChooseItem("Interactive configuration");
  prompter_->ExpectInput("Read Contents token for SaaS repository").Type("repo-token");
  prompter_->ExpectInput("Read Contents token for SaaS Config repository").Type("config-token");
  // The item text includes the username stored in the base, so this also checks that the stored
  // entry was read.
  prompter_->ExpectSelect("GHCR credentials").ChooseItem("Keep existing GHCR credentials (alice)");
  // Two answers to one question: the blank one is refused by validation, and the second is then
  // accepted.
  prompter_->ExpectInput("GHCR Registry Password/Token (required)").Type("   ").Type("new-ghcr-token");
  prompter_->ExpectSelect("SaaS tenant repository branch").ChooseItem("Specify custom branch");
  // The first answer is refused for its leading '-'. The second is accepted and trimmed to
  // "saas-next".
  prompter_->ExpectInput("Enter SaaS tenant repository branch name").Type("--upload-pack=x").Type(" saas-next ");
  // The offered item names the branch found in the base, and choosing it asks no follow-up
  // question.
  prompter_->ExpectSelect("OSS tenant repository branch").ChooseItem("Keep 'oss-stable' branch");
  prompter_->ExpectSelect("Docker credentials").ChooseItem("Input custom Docker credentials");
  prompter_->ExpectInput("Docker Registry Username").Type("hubuser");
  prompter_->ExpectInput("Docker Registry Password/Token").Type("hub-token");
  prompter_->ExpectInput("Docker Registry Email").Type("hub@example.test");
  // In SaaS mode the ingress answer is stored under deployment.saas; the OSS run below stores it
  // under deployment.oss. Choosing gcp also writes localhost as disabled.
  prompter_->ExpectSelect("Ingress type").ChooseItem("Use gcp for Cloud deployment");
  prompter_->ExpectInput("Enter domain prefix for GCP deployment").Type("acme");

  auto config = Wizard().ConfigureHelmValuesWithMode(ctx_, types::DeploymentMode("saas"));
  ASSERT_TRUE(config) << config.error().Message();

  // The GHCR answer stays under registry.ghcr and the Docker answer lands
  // under registry.docker: neither overwrites the other.
  EXPECT_EQ(Dump(Written()), Dump(Yaml(R"(
deployment:
  oss: {enabled: false, repository: {branch: oss-stable}}
  saas:
    enabled: true
    repository: {branch: saas-next, password: repo-token}
    config: {password: config-token}
    ingress:
      gcp: {enabled: true, tenantID: acme}
      localhost: {enabled: false}
registry:
  ghcr: {username: alice, password: new-ghcr-token, email: alice@example.test}
  docker: {username: hubuser, password: hub-token, email: hub@example.test}
)")));
  // The list follows the order of the steps and is not reduced to distinct names: the first
  // "docker" comes from GHCR and the second from the Docker question. Both branch answers are
  // covered by "saas", where an OSS run reports "branch".
  EXPECT_EQ(config->ModifiedSections,
            (std::vector<std::string>{"deployment", "saas", "docker", "docker", "ingress"}));
  EXPECT_EQ(config->IngressConfig->Type, types::IngressType("gcp"));
  // One message for each refused answer, in the order they were given.
  EXPECT_EQ(prompter_->ValidationMessages(),
            (std::vector<std::string>{"GHCR password/token cannot be empty", "branch name cannot start with '-'"}));
  // The stored GHCR password is neither offered nor shown.
  EXPECT_EQ(prompter_->InputCalls().at(2).default_value, "");
  for (const char* secret : {"old-ghcr-secret", "new-ghcr-token", "repo-token", "config-token", "hub-token"}) {
    EXPECT_EQ(Shown().find(secret), std::string::npos) << secret;
  }
  const std::string out = io_->OutText();
  // The current values shown are a mix of stored data and fallbacks. Only the OSS branch is in the
  // base. The SaaS branch falls back to main, Docker to default and ingress to localhost.
  for (const char* line : {"INFO: SaaS Repository Branch Configuration (current: main)\n",
                           "INFO: OSS Repository Branch Configuration (current: oss-stable)\n",
                           "INFO: Docker Registry Configuration (current: default)\n",
                           "INFO: Ingress Configuration (current: localhost)\n",
                           "SUCCESS: ✓ Configured GCP ingress with domain prefix: acme\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
}

// Follows the OSS path with the most follow-up questions, and mixes accepted defaults with typed
// values to show that both end up in the file correctly.
TEST_F(ConfigurationWizardTest, OssInteractiveWithCustomBranchDockerAndNgrok) {
  WriteBase(kRichBase);
  prompter_->ExpectSelect(kDeploymentMenu).ChooseItem("OSS Tenant deployment (Default self-hosted version)");
  prompter_->ExpectSelect(kConfigurationMenu).ChooseItem("Interactive configuration");
  prompter_->ExpectSelect("OSS repository branch").ChooseItem("Specify custom branch");
  prompter_->ExpectInput("Enter OSS Git branch name").Type("feature/wizard");
  prompter_->ExpectSelect("Docker credentials").ChooseItem("Input custom Docker credentials");
  // Accepting the default keeps the stored username, and the email likewise, which is why the
  // expected tree below changes only the password under registry.docker.
  prompter_->ExpectInput("Docker Registry Username").AcceptDefault();
  prompter_->ExpectInput("Docker Registry Password/Token").Type("new-docker-secret");
  prompter_->ExpectInput("Docker Registry Email").AcceptDefault();
  prompter_->ExpectSelect("Ingress type").ChooseItem("Use ngrok for External visibility");
  prompter_->ExpectInput("Create a New Domain at https://dashboard.ngrok.com/domains").Type("demo.ngrok.app");
  prompter_->ExpectInput("Generate a New API key at https://dashboard.ngrok.com/api-keys").Type("ngrok-api-key");
  prompter_->ExpectInput("Add Tunnel Authtoken at https://dashboard.ngrok.com/authtokens").Type("ngrok-auth");
  prompter_->ExpectSelect("Configure IP allowlist").ChooseItem("Restrict IPs (recommended)");
  // The allowlist question repeats with a rising number until a blank answer. Here #1 and #2 are
  // stored, the second one trimmed, and the blanks given to #3 end the list without being stored.
  prompter_->ExpectInput("IP in CIDR #1").Type("10.0.0.0/8");
  prompter_->ExpectInput("IP in CIDR #2").Type(" 192.168.1.0/24 ");
  prompter_->ExpectInput("IP in CIDR #3").Type("  ");

  auto config = Wizard().ConfigureHelmValues(ctx_);
  ASSERT_TRUE(config) << config.error().Message();

  // Starts from the base again and applies each answer, so settings the wizard was not asked
  // about, such as global.features, must survive unchanged.
  Node want = Yaml(kRichBase);
  yaml::SetPath(want, {"deployment", "oss", "enabled"}, Node::Bool(true));
  yaml::SetPath(want, {"deployment", "saas", "enabled"}, Node::Bool(false));
  yaml::SetPath(want, {"deployment", "oss", "repository", "branch"}, Node::String("feature/wizard"));
  yaml::SetPath(want, {"registry", "docker", "password"}, Node::String("new-docker-secret"));
  yaml::SetPath(want, {"deployment", "oss", "ingress"}, Yaml(R"(
localhost: {enabled: false}
ngrok:
  enabled: true
  url: demo.ngrok.app
  credentials: {apiKey: ngrok-api-key, authtoken: ngrok-auth}
  allowedIPs: [10.0.0.0/8, 192.168.1.0/24]
)"));
  EXPECT_EQ(Dump(Written()), Dump(want));
  EXPECT_EQ(config->ModifiedSections, (std::vector<std::string>{"deployment", "branch", "docker", "ingress"}));
  EXPECT_EQ(config->Branch, "feature/wizard");
  // Both levels are optional and are dereferenced just below, so the test has to stop here if
  // either is missing.
  ASSERT_TRUE(config->IngressConfig && config->IngressConfig->NgrokConfig);
  EXPECT_EQ(config->IngressConfig->NgrokConfig->AllowedIPs,
            (std::vector<std::string>{"10.0.0.0/8", "192.168.1.0/24"}));
  EXPECT_TRUE(config->IngressConfig->NgrokConfig->UseAllowedIPs);

  // The stored Docker password is offered masked; the ngrok secrets are masked.
  auto inputs = prompter_->InputCalls();
  // Inputs are counted without the menus: 0 is the branch name, 1 to 3 are the Docker username,
  // password and email, 4 is the ngrok domain, 5 the API key and 6 the authtoken. Adding a
  // question in between moves these positions.
  EXPECT_EQ(inputs.at(1).default_value, "dockeruser");
  EXPECT_EQ(inputs.at(2).default_value, "docker-secret");
  EXPECT_EQ(inputs.at(2).mask, "*");
  EXPECT_EQ(inputs.at(4).mask, "");
  EXPECT_EQ(inputs.at(5).mask, "*");
  EXPECT_EQ(inputs.at(6).mask, "*");
  // The text of the stored Docker password is contained in the new one, so a single search covers
  // both.
  for (const char* secret : {"docker-secret", "ngrok-api-key", "ngrok-auth"}) {
    EXPECT_EQ(Shown().find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(Read("helm-values.yaml"), *base_);
}

// One question of a scripted run: how it is answered normally, and the error
// the wizard returns when the user presses Ctrl-C there instead.
struct Step {
  // Decides whether Script expects a menu or a text input. It must fit the action in answer, which
  // is why steps are built through Menu and Input.
  ScriptedPrompter::Kind kind;
  std::string label;
  std::function<void(Answer&)> answer;
  // The complete message, with the prefix added by each enclosing step. The two opening menus add
  // none, so there it is just "^C".
  std::string errorWhenInterrupted;
};

// The item is captured by value because the step outlives this call and its answer is replayed in
// many runs.
Step Menu(std::string label, std::string item, std::string error) {
  return {ScriptedPrompter::Kind::Select, std::move(label), [item](Answer& a) { a.ChooseItem(item); },
          std::move(error)};
}
// An empty text is a real answer here and not a missing one: at "IP in CIDR #2" it ends the
// allowlist.
Step Input(std::string label, std::string text, std::string error) {
  return {ScriptedPrompter::Kind::Input, std::move(label), [text](Answer& a) { a.Type(text); }, std::move(error)};
}

// Queues one step on the prompter. With interrupt set, the normal answer is left out and Ctrl-C
// takes its place, so the same table serves both complete and broken-off runs.
void Script(ScriptedPrompter& prompter, const Step& step, bool interrupt) {
  Answer& answer = step.kind == ScriptedPrompter::Kind::Select ? prompter.ExpectSelect(step.label)
                                                                : prompter.ExpectInput(step.label);
  if (interrupt) {
    answer.Interrupt();
  } else {
    step.answer(answer);
  }
}

// Replays each script once in full and then once per question, stopping one question later each
// time. With stop = 3 in the OSS script, three questions are answered normally and Ctrl-C comes at
// the branch name. Each script has 15 steps, which gives 30 interrupted runs. A new wizard
// question on these paths has to be added to the tables too.
TEST_F(ConfigurationWizardTest, AnInterruptAtAnyQuestionWritesNothing) {
  WriteBase(kRichBase);
  // Chooses the items that lead to further questions, so that the follow-ups for branch, Docker,
  // ngrok and the allowlist are interrupted as well.
  const std::vector<Step> oss = {
      Menu(kDeploymentMenu, "OSS Tenant deployment (Default self-hosted version)", "^C"),
      Menu(kConfigurationMenu, "Interactive configuration", "^C"),
      Menu("OSS repository branch", "Specify custom branch", "branch configuration failed: branch choice failed: ^C"),
      Input("Enter OSS Git branch name", "dev", "branch configuration failed: branch input failed: ^C"),
      Menu("Docker credentials", "Input custom Docker credentials",
           "docker registry configuration failed: docker choice failed: ^C"),
      Input("Docker Registry Username", "u", "docker registry configuration failed: docker username input failed: ^C"),
      Input("Docker Registry Password/Token", "secret-d",
            "docker registry configuration failed: docker password input failed: ^C"),
      Input("Docker Registry Email", "e@x", "docker registry configuration failed: docker email input failed: ^C"),
      Menu("Ingress type", "Use ngrok for External visibility", "ingress configuration failed: ingress choice failed: ^C"),
      Input("Create a New Domain at https://dashboard.ngrok.com/domains", "d.ngrok.app",
            "ingress configuration failed: ngrok configuration failed: domain input failed: ^C"),
      Input("Generate a New API key at https://dashboard.ngrok.com/api-keys", "secret-k",
            "ingress configuration failed: ngrok configuration failed: API key input failed: ^C"),
      Input("Add Tunnel Authtoken at https://dashboard.ngrok.com/authtokens", "secret-t",
            "ingress configuration failed: ngrok configuration failed: auth token input failed: ^C"),
      Menu("Configure IP allowlist", "Restrict IPs (recommended)",
           "ingress configuration failed: ngrok configuration failed: IP allowlist choice failed: ^C"),
      Input("IP in CIDR #1", "10.0.0.0/8", "ingress configuration failed: ngrok configuration failed: IP input failed: ^C"),
      Input("IP in CIDR #2", "", "ingress configuration failed: ngrok configuration failed: IP input failed: ^C"),
  };
  // The tokens, GHCR and both branches belong to the SaaS step and share this prefix. Docker and
  // ingress come after it and carry their own.
  const std::string saas = "SaaS configuration failed: ";
  // Covers what the OSS script cannot reach: the SaaS questions and the GCP prefix. Docker is
  // declined here because its follow-ups are already covered above, and the run then goes straight
  // on to ingress.
  const std::vector<Step> saasShared = {
      Menu(kDeploymentMenu, "SaaS Shared deployment", "^C"),
      Menu(kConfigurationMenu, "Interactive configuration", "^C"),
      Input("Read Contents token for SaaS repository", "secret-r", saas + "repository password input failed: ^C"),
      Input("Read Contents token for SaaS Config repository", "secret-c",
            saas + "config repository password input failed: ^C"),
      Menu("GHCR credentials", "Configure GHCR credentials",
           saas + "GHCR credentials configuration failed: GHCR credentials choice failed: ^C"),
      Input("GHCR Registry Username", "g", saas + "GHCR credentials configuration failed: GHCR username input failed: ^C"),
      Input("GHCR Registry Password/Token", "secret-g",
            saas + "GHCR credentials configuration failed: GHCR password input failed: ^C"),
      Input("GHCR Registry Email", "g@x", saas + "GHCR credentials configuration failed: GHCR email input failed: ^C"),
      Menu("SaaS tenant repository branch", "Specify custom branch",
           saas + "SaaS branch configuration failed: SaaS branch choice failed: ^C"),
      Input("Enter SaaS tenant repository branch name", "s",
            saas + "SaaS branch configuration failed: SaaS branch input failed: ^C"),
      Menu("OSS tenant repository branch", "Specify custom branch",
           saas + "OSS branch configuration failed: OSS branch choice failed: ^C"),
      Input("Enter OSS tenant repository branch name", "o",
            saas + "OSS branch configuration failed: OSS branch input failed: ^C"),
      Menu("Docker credentials", "No Docker credentials", "docker registry configuration failed: docker choice failed: ^C"),
      Menu("Ingress type", "Use gcp for Cloud deployment", "ingress configuration failed: ingress choice failed: ^C"),
      Input("Enter domain prefix for GCP deployment", "",
            "ingress configuration failed: failed to apply GCP configuration: domain prefix input failed: ^C"),
  };

  for (const auto* script : {&oss, &saasShared}) {
    // A complete run of the script works (so every prefix below is a real run).
    for (const Step& step : *script) Script(*prompter_, step, false);
    auto complete = Wizard().ConfigureHelmValues(ctx_);
    ASSERT_TRUE(complete) << complete.error().Message();
    // The complete run wrote its file. It has to go, or the checks after the interrupted runs
    // would find it.
    ASSERT_FALSE(sys::RemoveFile(PathOf("helm-values-tmp.yaml")));

    for (size_t stop = 0; stop < script->size(); ++stop) {
      for (size_t i = 0; i < stop; ++i) Script(*prompter_, (*script)[i], false);
      Script(*prompter_, (*script)[stop], true);
      auto config = Wizard().ConfigureHelmValues(ctx_);
      ASSERT_FALSE(config) << (*script)[stop].label;
      EXPECT_EQ(config.error().Message(), (*script)[stop].errorWhenInterrupted);
      // The added prefixes must not hide the cause: a caller can still recognize an interrupt
      // through the wrapped error instead of comparing text.
      EXPECT_TRUE(platform::errors::Is(config.error(), platform::prompt::ErrInterrupt()));
      ExpectNothingWritten();
      // Checked within each pass, because the next one queues a new script on the same prompter.
      ASSERT_FALSE(prompter_->Verify()) << (*script)[stop].label;
    }
  }
  // The typed secrets in both scripts begin with "secret-", so one search covers all the runs. The
  // Docker password in the base does not contain that text.
  EXPECT_EQ(Shown().find("secret-"), std::string::npos);
}

// Forwards to a scripted prompter and ends the run's context once the given
// number of questions has been answered, as a termination signal arriving
// while the last question is open would.
class CancellingPrompter : public platform::prompt::Prompter {
 public:
  // The scripted prompter stays shared with the test, which queues questions on it and reads its
  // records. A count of 1 or more is expected: starting from 0, the first answer would bring it to
  // -1 and cancel would not be called.
  CancellingPrompter(std::shared_ptr<ScriptedPrompter> inner, platform::context::CancelFunc cancel, int after)
      : inner_(std::move(inner)), cancel_(std::move(cancel)), left_(after) {}
  // The inner call finishes before Count runs, so the answer already exists when the context ends.
  std::expected<int, Error> Select(const platform::prompt::SelectOptions& o) override { return Count(inner_->Select(o)); }
  std::expected<std::string, Error> Input(const platform::prompt::InputOptions& o) override {
    return Count(inner_->Input(o));
  }
  std::expected<bool, Error> Confirm(const platform::prompt::ConfirmOptions& o) override {
    return Count(inner_->Confirm(o));
  }

 private:
  template <class T>
  T Count(T result) {
    // With a count of 2, the first answer leaves 1 and the second reaches 0 and cancels. Later
    // calls go below zero and do not cancel again. The answer is still returned as a success, so
    // the wizard has to notice the ended context by itself.
    if (--left_ == 0) cancel_();
    return result;
  }
  std::shared_ptr<ScriptedPrompter> inner_;
  platform::context::CancelFunc cancel_;
  int left_;
};

// Ends the context at three points: before the run, after the last question of a default run, and
// inside a later step. In each case the answers given so far must not lead to a file.
TEST_F(ConfigurationWizardTest, AnEndedContextStopsTheRunBeforeAnythingIsWritten) {
  WriteBase(kRichBase);
  {
    // Ended before the start: no question at all.
    auto [ctx, cancel] = platform::context::WithCancel(ctx_);
    // Nothing has been queued at this point, so the run must stop before it reaches the prompter.
    cancel();
    auto config = Wizard().ConfigureHelmValues(ctx);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().Message(), "context canceled");
  }
  // With 2, both menus are answered and the error comes back without a prefix. With 3, the context
  // ends on the branch menu, so the error carries that step's prefixes even though the menu itself
  // was answered.
  const struct {
    int after;  // questions answered before the context ends
    std::string want;
  } cases[] = {
      {2, "context canceled"},  // the last question of an OSS default run
      {3, "branch configuration failed: branch choice failed: context canceled"},
  };
  for (const auto& c : cases) {
    // Each case cancels its own child context, which leaves ctx_ usable for the next one.
    auto [ctx, cancel] = platform::context::WithCancel(ctx_);
    prompter_->ExpectSelect(kDeploymentMenu).AcceptDefault();
    prompter_->ExpectSelect(kConfigurationMenu).ChooseItem(c.after == 2 ? "Default configuration"
                                                                         : "Interactive configuration");
    if (c.after == 3) prompter_->ExpectSelect("OSS repository branch").AcceptDefault();
    auto cancelling = std::make_shared<CancellingPrompter>(prompter_, cancel, c.after);
    // Built by hand instead of through Wizard(), so that the questions pass through the cancelling
    // prompter. It still works in the fixture's directory.
    ConfigurationWizard wizard(io_, cancelling, WizardOptions{.workingDirectory = dir_.path()});
    auto config = wizard.ConfigureHelmValues(ctx);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().Message(), c.want);
    ExpectNothingWritten();
  }
}

TEST_F(ConfigurationWizardTest, FailuresToLoadOrWriteLeaveNoFileBehind) {
  // A base file that is not YAML fails after the two menus, before any other question.
  WriteBase("deployment: [unclosed\n");
  // An interactive run would go on to the branch menu. No such question is queued, so loading has
  // to fail before it.
  prompter_->ExpectSelect(kConfigurationMenu).ChooseItem("Interactive configuration");
  auto broken = Wizard().ConfigureHelmValuesWithMode(ctx_, types::DeploymentMode("oss"));
  ASSERT_FALSE(broken);
  // Searching backwards from position 0 and expecting 0 is a prefix test. The parser's own wording
  // after the prefix is left open.
  EXPECT_EQ(broken.error().Message().rfind("failed to load base values: failed to parse helm values YAML: ", 0), 0u)
      << broken.error().Message();
  ExpectNothingWritten();

  // The temporary file cannot be put in place: the error says so, and the
  // half-made file is gone.
  WriteBase("global: {}\n");
  // A directory at the target path makes the final rename fail, since a regular file cannot
  // replace a directory. The failure therefore comes after the new content has been written under
  // another name.
  ASSERT_FALSE(sys::MakeDirs(PathOf("helm-values-tmp.yaml"), 0755));
  prompter_->ExpectSelect(kConfigurationMenu).AcceptDefault();
  auto blocked = Wizard().ConfigureHelmValuesWithMode(ctx_, types::DeploymentMode("oss"));
  ASSERT_FALSE(blocked);
  // Each step is named once.
  EXPECT_EQ(blocked.error().Message().rfind(
                "failed to create temporary values file: failed to write updated helm values file: rename ", 0),
            0u)
      << blocked.error().Message();
  // Only the blocking directory and the base remain, so the file meant for the rename was removed
  // after the failure.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"helm-values-tmp.yaml", "helm-values.yaml"}));
  EXPECT_TRUE(sys::IsDir(PathOf("helm-values-tmp.yaml")));
  EXPECT_EQ(Read("helm-values.yaml"), *base_);

  // An unknown mode is refused before the first question.
  auto unknown = Wizard().ConfigureHelmValuesWithMode(ctx_, types::DeploymentMode("oss-tenant"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "unknown deployment mode: oss-tenant");
}

// Uses the real terminal prompter on test streams, which are not a terminal. The run must fail on
// the first menu instead of waiting for input, and the message must tell the user how to do
// without questions.
TEST_F(ConfigurationWizardTest, WithoutATerminalTheFirstQuestionFailsAtOnceNamingTheFlags) {
  WriteBase(kRichBase);
  auto terminal = std::make_shared<platform::prompt::TerminalPrompter>(io_);
  const struct {
    std::string hint;
    std::string wantHint;
  } cases[] = {
      {std::string(DefaultNonInteractiveHint), std::string(DefaultNonInteractiveHint)},
      {"pass --deployment-mode and --non-interactive", "pass --deployment-mode and --non-interactive"},
      // No hint of our own: the prompter's stands.
      {"", std::string(platform::prompt::kGenericNonInteractiveHint)},
  };
  for (const auto& c : cases) {
    // The hint belongs to the wizard's options, so one prompter can serve all three cases.
    ConfigurationWizard wizard(io_, terminal, WizardOptions{.workingDirectory = dir_.path(), .nonInteractiveHint = c.hint});
    auto config = wizard.ConfigureHelmValues(ctx_);
    ASSERT_FALSE(config);
    // The typed error must be reachable from the returned one, so that callers can tell a missing
    // terminal from other failures.
    const auto* notTerminal = platform::errors::As<platform::prompt::NotTerminalError>(config.error());
    ASSERT_NE(notTerminal, nullptr) << config.error().Message();
    EXPECT_EQ(config.error().Message(),
              "cannot prompt for \"Deployment Mode\": standard input is not a terminal; " + c.wantHint);
    ExpectNothingWritten();
  }
}

// Only a string counts as a branch. The number 12 and a sequence in place of the repository
// mapping both give main, but an empty string is still a string and is returned as it is, without
// the fallback.
TEST(SaaSBranchFromValues, ReadsTheStringOrFallsBackToMain) {
  const struct {
    const char* yaml;
    std::string want;
  } cases[] = {
      {"deployment: {saas: {repository: {branch: release}}}", "release"},
      {"deployment: {saas: {repository: {branch: ''}}}", ""},
      {"deployment: {saas: {repository: {branch: 12}}}", "main"},
      {"deployment: {saas: {repository: [branch]}}", "main"},
      {"{}", "main"},
  };
  for (const auto& c : cases) EXPECT_EQ(getSaaSBranchFromValues(Yaml(c.yaml)), c.want) << c.yaml;
  // A default-constructed node, with no document behind it, gives the same fallback as an empty
  // mapping.
  EXPECT_EQ(getSaaSBranchFromValues(Node()), "main");
}

}  // namespace
}  // namespace tarnwick::chart::ui::configuration::testing
