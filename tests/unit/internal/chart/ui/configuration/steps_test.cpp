// The branch, Docker and ingress steps on their own, over an in-memory
// configuration.

#include "internal/chart/ui/configuration/branch.h"
#include "internal/chart/ui/configuration/docker.h"
#include "internal/chart/ui/configuration/ingress.h"
#include "platform/yaml/path.h"
#include "unit/internal/chart/ui/configuration/fixture.h"

namespace tarnwick::chart::ui::configuration::testing {
namespace {

namespace types = chart::utils::types;
namespace yaml = platform::yaml;

// Builds the state a step starts from. The text "{}" gives an empty mapping, which steps can write
// into, unlike a null node; text that does not parse fails the test inside Yaml.
types::ChartConfiguration ConfigFor(std::string_view mode, std::string_view values) {
  types::ChartConfiguration config;
  config.DeploymentMode = types::DeploymentMode(mode);
  config.ExistingValues = Yaml(values);
  return config;
}

// Runs single steps without the whole wizard. Questions must be scripted before Configure is
// called, and the inherited TearDown verifies the prompter after each test.
class StepsTest : public WizardFixture {
 protected:
  std::shared_ptr<const templates::HelmValuesModifier> modifier_ = std::make_shared<templates::HelmValuesModifier>();
};

TEST_F(StepsTest, BranchStepKeepsOrChangesTheOssBranch) {
  const struct {
    // Two kinds of empty are told apart: an empty string here leaves the key out, so the menu
    // offers 'main', while the YAML text '' stores an empty branch name, which the menu shows as
    // it is.
    std::string stored;  // YAML for deployment.oss.repository.branch, empty: none
    std::string choice;  // menu entry
    std::string typed;   // input, when the custom entry is chosen
    std::optional<std::string> wantBranch;
  } cases[] = {
      // A branch whose name contains "custom" is kept like any other.
      {"custom-build", "Keep 'custom-build' branch", "", std::nullopt},
      {"", "Keep 'main' branch", "", std::nullopt},
      {"''", "Keep '' branch", "", std::nullopt},
      {"develop", "Specify custom branch", "develop", std::nullopt},  // same answer: nothing recorded
      {"develop", "Specify custom branch", "  release/2.0  ", "release/2.0"},
      {"", "Specify custom branch", "main", std::nullopt},
  };
  for (const auto& c : cases) {
    // For "develop" this gives deployment: {oss: {repository: {branch: develop}}}.
    auto config = ConfigFor("oss", c.stored.empty() ? "{}" : "deployment: {oss: {repository: {branch: " + c.stored + "}}}");
    prompter_->ExpectSelect("OSS repository branch").ChooseItem(c.choice);
    // The input is scripted only for the custom entry. A step that asked for a name after a "Keep"
    // choice would meet the strict prompter with an unexpected question.
    if (c.choice == "Specify custom branch") prompter_->ExpectInput("Enter OSS Git branch name").Type(c.typed);
    ASSERT_FALSE(NewBranchConfigurator(modifier_, MakeAsker()).Configure(ctx_, config)) << c.choice;
    // The typed name is trimmed and then compared with the current branch: "  release/2.0  " over
    // develop records "release/2.0", while "main" over an unset branch equals the default and
    // records nothing.
    EXPECT_EQ(config.Branch, c.wantBranch) << c.stored << " " << c.typed;
    EXPECT_EQ(config.ModifiedSections,
              c.wantBranch ? std::vector<std::string>{"branch"} : std::vector<std::string>{});
  }
  // The input starts from the current branch.
  EXPECT_EQ(prompter_->InputCalls().at(0).default_value, "develop");
  // Inputs are counted over all cases. The last three ask for a name, giving indexes 0 to 2, so
  // index 2 belongs to the case with no stored branch and must start from the default.
  EXPECT_EQ(prompter_->InputCalls().at(2).default_value, "main");
  EXPECT_NE(io_->OutText().find("INFO: OSS Repository Branch Configuration (current: custom-build)\n"),
            std::string::npos);

  // The SaaS modes have their own branch questions: this step asks nothing.
  for (const char* mode : {"saas", "saas-shared"}) {
    auto config = ConfigFor(mode, "{}");
    ASSERT_FALSE(NewBranchConfigurator(modifier_, MakeAsker()).Configure(ctx_, config));
    EXPECT_TRUE(config.ModifiedSections.empty());
  }
}

TEST_F(StepsTest, BranchNamesGitWouldMisreadAreRefused) {
  // Blanks around a name are accepted although blanks inside are not, and an @ is fine within a
  // name although "@" alone and "@{" are refused below.
  for (const char* good : {"main", "feature/x", "release-1.2", "v1.0", "  dev  ", "a.b/c_d", "user@host"}) {
    EXPECT_FALSE(ValidateBranchName(good)) << good;
  }
  // The expected texts also fix which rule reports first: emptiness, then a leading dash, then
  // forbidden characters, then the general form. So "--upload-pack=touch /tmp/x" is refused for
  // its dash although it contains a blank too. The .lock and leading dot rules hold for each part
  // between slashes, as "a/x.lock/b" and "a/.b" show.
  const struct {
    const char* name;
    std::string want;
  } bad[] = {
      {"", "branch name cannot be empty"},
      {"   ", "branch name cannot be empty"},
      {"-x", "branch name cannot start with '-'"},
      {"--upload-pack=touch /tmp/x", "branch name cannot start with '-'"},
      {"a b", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a\tb", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a~1", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a^", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a:b", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a?", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a*", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a[0]", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a\\b", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a\x7f", "branch name cannot contain blanks, control characters or any of ~ ^ : ? * [ \\"},
      {"a..b", "\"a..b\" is not a valid branch name"},
      {"a@{1}", "\"a@{1}\" is not a valid branch name"},
      {"@", "\"@\" is not a valid branch name"},
      {"a/", "\"a/\" is not a valid branch name"},
      {"/a", "\"/a\" is not a valid branch name"},
      {"a//b", "\"a//b\" is not a valid branch name"},
      {".hidden", "\".hidden\" is not a valid branch name"},
      {"a/.b", "\"a/.b\" is not a valid branch name"},
      {"x.lock", "\"x.lock\" is not a valid branch name"},
      {"a/x.lock/b", "\"a/x.lock/b\" is not a valid branch name"},
      {"a.", "\"a.\" is not a valid branch name"},
  };
  for (const auto& c : bad) {
    auto err = ValidateBranchName(c.name);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.want) << c.name;
  }
}

// Credentials can end up in two places, the DockerRegistry record or registry.docker in the
// values, and the mode decides which. Both are checked in each case, so a write to the wrong place
// is noticed.
TEST_F(StepsTest, DockerStepRecordsOnlyChangedCredentials) {
  const std::string stored = "registry: {docker: {username: bob, password: s3cret, email: bob@example.test}}";
  const struct {
    std::string mode;
    std::string values;
    std::string choice;
    // An empty list means that no input is asked at all, which differs from three empty strings,
    // where each question is asked and its pre-filled value accepted.
    std::vector<std::string> typed;  // username, password, email; "" = keep the pre-filled value
    // In oss mode a changed password appears only in this record: with "n3w" typed, the record has
    // the new value while the values still hold the old one after this step.
    std::optional<types::DockerRegistryConfig> wantRecord;
    std::string wantDockerInValues;  // YAML of registry.docker afterwards, "" = none
  } cases[] = {
      {"oss", stored, "No Docker credentials", {}, std::nullopt,
       "{username: bob, password: s3cret, email: bob@example.test}"},
      // Keeping the placeholders writes nothing, so "****" never becomes a password.
      {"oss", "{}", "Input custom Docker credentials", {"", "", ""}, std::nullopt, ""},
      {"oss", stored, "Input custom Docker credentials", {"", "", ""}, std::nullopt,
       "{username: bob, password: s3cret, email: bob@example.test}"},
      {"oss", stored, "Input custom Docker credentials", {"", " n3w ", ""},
       types::DockerRegistryConfig{"bob", "n3w", "bob@example.test"},
       "{username: bob, password: s3cret, email: bob@example.test}"},
      // In the SaaS modes the record holds the GHCR credentials; Docker ones go to registry.docker at once.
      {"saas-shared", "{}", "Input custom Docker credentials", {"hub", "tok", "h@x"}, std::nullopt,
       "{username: hub, password: tok, email: h@x}"},
  };
  for (const auto& c : cases) {
    auto config = ConfigFor(c.mode, c.values);
    prompter_->ExpectSelect("Docker credentials").ChooseItem(c.choice);
    // The questions are scripted in this order, and the entries of typed are matched to them by
    // position.
    const char* labels[] = {"Docker Registry Username", "Docker Registry Password/Token", "Docker Registry Email"};
    for (size_t i = 0; i < c.typed.size(); ++i) {
      auto& answer = prompter_->ExpectInput(labels[i]);
      if (c.typed[i].empty()) {
        answer.AcceptDefault();
      } else {
        answer.Type(c.typed[i]);
      }
    }
    ASSERT_FALSE(NewDockerConfigurator(modifier_, MakeAsker()).Configure(ctx_, config)) << c.choice;
    EXPECT_EQ(config.DockerRegistry, c.wantRecord) << c.values << " " << c.choice;
    // In oss mode the section counts as modified only when a record is expected. The one SaaS case
    // writes its credentials straight into the values, so it is marked modified although its
    // record stays empty.
    const bool changed = c.wantRecord || c.mode != "oss";
    EXPECT_EQ(config.ModifiedSections, changed ? std::vector<std::string>{"docker"} : std::vector<std::string>{});
    // Lookup gives a null pointer when the path is missing; that case is compared as an empty
    // string.
    const Node* docker = yaml::Lookup(config.ExistingValues, {"registry", "docker"});
    // The expected text is parsed and emitted again, so both sides have the same formatting and
    // only the content counts.
    EXPECT_EQ(docker ? Dump(*docker) : "", c.wantDockerInValues.empty() ? "" : Dump(Yaml(c.wantDockerInValues)));
  }
  auto inputs = prompter_->InputCalls();
  EXPECT_EQ(inputs.at(0).default_value, "default");
  EXPECT_EQ(inputs.at(1).default_value, "****");
  EXPECT_EQ(inputs.at(1).mask, "*");
  EXPECT_EQ(inputs.at(2).default_value, "developer@example.com");
  // The second case asks inputs 0 to 2 over empty values and the third asks 3 to 5 over the stored
  // ones. Index 4 is therefore the password question that starts from the stored password.
  EXPECT_EQ(inputs.at(4).default_value, "s3cret");
  // The stored password is handed to the prompter as a default but must not turn up in the printed
  // text.
  EXPECT_EQ(io_->OutText().find("s3cret"), std::string::npos);
  EXPECT_NE(io_->OutText().find("INFO: Docker Registry Configuration (current: bob)\n"), std::string::npos);
}

TEST_F(StepsTest, IngressEntriesDependOnTheMode) {
  for (const char* mode : {"oss", "saas", "saas-shared"}) {
    auto config = ConfigFor(mode, "{}");
    // Interrupting at the menu is enough, since the prompter has already recorded the offered
    // entries, and no follow-up questions need a script. It also shows how an aborted choice is
    // reported.
    prompter_->ExpectSelect("Ingress type").Interrupt();
    auto err = NewIngressConfigurator(modifier_, MakeAsker()).Configure(ctx_, config);
    EXPECT_EQ(err.Message(), "ingress choice failed: ^C");
  }
  auto menus = prompter_->SelectCalls();
  const std::vector<std::string> oss = {"Use localhost for Local only visibility", "Use ngrok for External visibility"};
  const std::vector<std::string> saas = {"Use localhost for Local only visibility", "Use gcp for Cloud deployment"};
  EXPECT_EQ(menus.at(0).items, oss);
  EXPECT_EQ(menus.at(1).items, saas);
  EXPECT_EQ(menus.at(2).items, saas);
}

// Several providers are enabled at once so that switching the others off becomes visible. The
// additional keys show how each provider's mapping is treated: note survives a change of the
// enabled flag, while port is lost when the localhost mapping is written anew.
const char* const kIngressBase = R"(
deployment:
  oss:
    ingress:
      ngrok:
        enabled: true
        url: old.ngrok.app
        credentials: {apiKey: old-key, authtoken: old-token}
        allowedIPs: [1.2.3.4/32]
        extra: kept-by-localhost
      gcp: {enabled: true, note: x}
      localhost: {enabled: false, port: 80}
  saas:
    ingress:
      gcp: {enabled: true, tenantID: before}
      ngrok: {enabled: true, url: saas.ngrok.app}
      localhost: {enabled: true, port: 81}
)";

// Each case runs one scripted choice on a fresh copy of the base values and then compares both the
// oss and the saas section. Localhost and ngrok write to oss, even when localhost is chosen in a
// SaaS mode, and gcp writes to saas.
TEST_F(StepsTest, IngressChoicesWriteTheirSections) {
  const struct {
    std::string name;
    std::string mode;
    std::function<void(ScriptedPrompter&)> script;
    // An empty text here or in the next field means that the section must be the same as before
    // the step.
    std::string wantOssIngress;   // YAML of deployment.oss.ingress afterwards
    std::string wantSaasIngress;  // YAML of deployment.saas.ingress afterwards
    std::string wantType;
  } cases[] = {
      {"localhost keeps the ngrok settings, disabled", "oss",
       [](ScriptedPrompter& p) { p.ExpectSelect("Ingress type").ChooseItem("Use localhost for Local only visibility"); },
       R"(
ngrok:
  enabled: false
  url: old.ngrok.app
  credentials: {apiKey: old-key, authtoken: old-token}
  allowedIPs: [1.2.3.4/32]
  extra: kept-by-localhost
gcp: {enabled: false, note: x}
localhost: {enabled: true}
)",
       "", "localhost"},
      {"localhost in a SaaS mode leaves the SaaS section alone", "saas",
       [](ScriptedPrompter& p) { p.ExpectSelect("Ingress type").ChooseItem("Use localhost for Local only visibility"); },
       R"(
ngrok:
  enabled: false
  url: old.ngrok.app
  credentials: {apiKey: old-key, authtoken: old-token}
  allowedIPs: [1.2.3.4/32]
  extra: kept-by-localhost
gcp: {enabled: false, note: x}
localhost: {enabled: true}
)",
       "", "localhost"},
      {"ngrok with Enter three times keeps the stored settings; allow all writes no list", "oss",
       [](ScriptedPrompter& p) {
         p.ExpectSelect("Ingress type").ChooseItem("Use ngrok for External visibility");
         p.ExpectInput("Create a New Domain at https://dashboard.ngrok.com/domains").AcceptDefault();
         p.ExpectInput("Generate a New API key at https://dashboard.ngrok.com/api-keys").AcceptDefault();
         p.ExpectInput("Add Tunnel Authtoken at https://dashboard.ngrok.com/authtokens").AcceptDefault();
         // Allowing all addresses drops the stored allowedIPs list. The extra key disappears as
         // well, so choosing ngrok replaces its mapping, whereas choosing localhost only switches
         // it off.
         p.ExpectSelect("Configure IP allowlist").ChooseItem("Allow all IPs");
       },
       R"(
ngrok:
  enabled: true
  url: old.ngrok.app
  credentials: {apiKey: old-key, authtoken: old-token}
gcp: {enabled: false, note: x}
localhost: {enabled: false}
)",
       "", "ngrok"},
      {"ngrok restricted with no entry falls back to allow all", "oss",
       [](ScriptedPrompter& p) {
         p.ExpectSelect("Ingress type").ChooseItem("Use ngrok for External visibility");
         p.ExpectInput("Create a New Domain at https://dashboard.ngrok.com/domains").Type("new.ngrok.app");
         p.ExpectInput("Generate a New API key at https://dashboard.ngrok.com/api-keys").Type("k");
         p.ExpectInput("Add Tunnel Authtoken at https://dashboard.ngrok.com/authtokens").Type("t");
         p.ExpectSelect("Configure IP allowlist").ChooseItem("Restrict IPs (recommended)");
         // An empty entry ends the list. Coming first, it leaves nothing to restrict to, so the
         // result has no allowedIPs key and a warning is printed.
         p.ExpectInput("IP in CIDR #1").Type("");
       },
       R"(
ngrok:
  enabled: true
  url: new.ngrok.app
  credentials: {apiKey: k, authtoken: t}
gcp: {enabled: false, note: x}
localhost: {enabled: false}
)",
       "", "ngrok"},
      {"gcp with an empty prefix uses the default tenant", "saas-shared",
       [](ScriptedPrompter& p) {
         p.ExpectSelect("Ingress type").ChooseItem("Use gcp for Cloud deployment");
         // Typing only blanks must count as no answer, otherwise they would be stored as the
         // tenant in place of the default.
         p.ExpectInput("Enter domain prefix for GCP deployment").Type("   ");
       },
       "", R"(
gcp: {enabled: true, tenantID: tarnwick-tenant}
ngrok: {enabled: false, url: saas.ngrok.app}
localhost: {enabled: false}
)",
       "gcp"},
  };
  for (const auto& c : cases) {
    auto config = ConfigFor(c.mode, kIngressBase);
    // Taken before the step changes the configuration, as the reference for the section that has
    // to stay untouched.
    const Node base = config.ExistingValues;
    c.script(*prompter_);
    ASSERT_FALSE(NewIngressConfigurator(modifier_, MakeAsker()).Configure(ctx_, config)) << c.name;
    // Goes through both sections for every case, so a choice that also wrote into the other mode's
    // section would fail here.
    for (const auto& [section, want] : {std::pair{"oss", c.wantOssIngress}, std::pair{"saas", c.wantSaasIngress}}) {
      const Node* got = yaml::Lookup(config.ExistingValues, {"deployment", section, "ingress"});
      const Node* before = yaml::Lookup(base, {"deployment", section, "ingress"});
      // Both pointers are dereferenced below, so a missing section has to stop the test first.
      ASSERT_TRUE(got && before);
      EXPECT_EQ(Dump(*got), Dump(want.empty() ? *before : Yaml(want))) << c.name << " / " << section;
    }
    ASSERT_TRUE(config.IngressConfig) << c.name;
    EXPECT_EQ(config.IngressConfig->Type.String(), c.wantType) << c.name;
    EXPECT_EQ(config.IngressConfig->NgrokConfig.has_value(), c.wantType == "ngrok") << c.name;
    EXPECT_EQ(config.ModifiedSections, std::vector<std::string>{"ingress"}) << c.name;
  }
  // The ngrok inputs start from the stored values.
  auto inputs = prompter_->InputCalls();
  EXPECT_EQ(inputs.at(0).default_value, "old.ngrok.app");
  EXPECT_EQ(inputs.at(1).default_value, "old-key");
  EXPECT_EQ(inputs.at(2).default_value, "old-token");
  // Inputs are counted over all cases: the first ngrok case asks 0 to 2, the second asks 3 to 6
  // including the address entry, and the gcp prefix is number 7.
  EXPECT_EQ(inputs.at(7).default_value, "tarnwick-tenant");

  // The stream is shared by all cases, so this text holds the output of every choice made above
  // and the order of the lines is not checked.
  const std::string out = io_->OutText();
  for (const char* line : {"INFO: Ingress Configuration (current: ngrok)\n",
                           "WARNING: You need to register for an Ngrok account, please visit: "
                           "https://dashboard.ngrok.com/signup\n",
                           "INFO: ✓ Configured to allow all IPs\n",
                           "INFO: Enter allowed CIDR IP addresses (one per line):\n",
                           "WARNING: ⚠ No IPs configured, defaulting to allow all\n",
                           "SUCCESS: ✓ Configured GCP ingress with domain prefix: tarnwick-tenant\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // The stored credentials serve as input defaults in the ngrok cases, yet neither may reach the
  // output.
  for (const char* secret : {"old-key", "old-token"}) EXPECT_EQ(out.find(secret), std::string::npos) << secret;
}

// Calls the two halves of the ngrok choice directly: first the questions that fill the
// NgrokConfig, then the step that writes it into the values.
TEST_F(StepsTest, AllowListKeepsEntriesInOrderAsTyped) {
  auto ingress = NewIngressConfigurator(modifier_, MakeAsker());
  types::NgrokConfig ngrok;
  prompter_->ExpectSelect("Configure IP allowlist").ChooseItem("Restrict IPs (recommended)");
  prompter_->ExpectInput("IP in CIDR #1").Type(" 10.1.0.0/16 ");
  prompter_->ExpectInput("IP in CIDR #2").Type("2001:db8::/32");
  // The empty third answer ends the questions and is not stored, which leaves two entries.
  prompter_->ExpectInput("IP in CIDR #3").Type("");
  ASSERT_FALSE(ingress.configureNgrokIPAllowlist(ctx_, ngrok));
  EXPECT_TRUE(ngrok.UseAllowedIPs);
  EXPECT_EQ(ngrok.AllowedIPs, (std::vector<std::string>{"10.1.0.0/16", "2001:db8::/32"}));
  EXPECT_NE(io_->OutText().find("SUCCESS: ✓ Configured 2 allowed IP(s)\n"), std::string::npos) << io_->OutText();

  // Starts from an empty mapping, so applying the settings has to create every level from
  // deployment down to ngrok.
  Node values = Node::Mapping();
  ASSERT_FALSE(ingress.applyNgrokConfig(values, ngrok));
  const Node* allowed = yaml::Lookup(values, {"deployment", "oss", "ingress", "ngrok", "allowedIPs"});
  ASSERT_NE(allowed, nullptr);
  // Sequences are compared element by element, so the order of typing must survive into the
  // values.
  EXPECT_EQ(*allowed, Node::Sequence({Node::String("10.1.0.0/16"), Node::String("2001:db8::/32")}));
}

TEST_F(StepsTest, ApplyingIngressWithoutValuesFails) {
  auto ingress = NewIngressConfigurator(modifier_, MakeAsker());
  // A default Node is null, which differs from the empty mapping used above: it stands for values
  // that were never loaded, and each apply method must refuse it.
  Node none;
  EXPECT_EQ(ingress.applyLocalhostConfig(none).Message(), "values map is nil");
  EXPECT_EQ(ingress.applyNgrokConfig(none, types::NgrokConfig{}).Message(), "values map is nil");
  EXPECT_EQ(ingress.applyGCPConfig(ctx_, none).Message(), "values map is nil");  // asks nothing
  // The refused calls must leave the node null and not turn it into a mapping on the way to the
  // error.
  EXPECT_TRUE(none.IsNull());
}

}  // namespace
}  // namespace tarnwick::chart::ui::configuration::testing
