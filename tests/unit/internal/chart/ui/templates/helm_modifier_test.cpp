/*
 * Exercises loading a Helm values tree, editing it for a chosen chart configuration, reading
 * current settings from it and writing it back to disk. Each test runs in its own temporary
 * directory, where input files are written first and a modifier is pointed at them. The path under
 * test is to load or create the base tree, apply a configuration to it in place, and then write
 * the temporary values file. Results are checked as whole trees, exact file text or exact error
 * messages, so a changed error prefix breaks tests here too.
 */
#include "internal/chart/ui/templates/helm_modifier.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "internal/chart/utils/config/settings.h"
#include "platform/sys/fs.h"
#include "platform/yaml/codec.h"

namespace tarnwick::chart::ui::templates {
namespace {

namespace sys = platform::sys;
namespace types = chart::utils::types;

// A parse failure is recorded and an empty node returned, so the calling test goes on. EXPECT is
// used because gtest's ASSERT macros need a function that returns void.
Node Yaml(std::string_view text) {
  auto node = platform::yaml::ParseMapping(text);
  EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().Message());
  return node ? *node : Node();
}

// Emission failures come back as text instead of failing the test, since the result is only
// streamed into another check's message.
std::string Dump(const Node& node) {
  auto text = platform::yaml::Emit(node);
  return text ? *text : text.error().Message();
}

class HelmValuesModifierTest : public ::testing::Test {
 protected:
  // An Error converts to true when it holds a failure, hence ASSERT_FALSE around calls that must
  // succeed. The modifier is assigned after the directory is created because its path is not known
  // before then.
  void SetUp() override {
    ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "helm-modifier-test-", dir_));
    modifier_ = HelmValuesModifier(dir_.path());
  }

  std::string PathOf(std::string_view name) const { return sys::JoinPath(dir_.path(), name); }

  // The ASSERT here only leaves this helper. After a failed write the test body continues, with
  // the failure already recorded.
  void Write(std::string_view name, std::string_view text, mode_t mode = 0644) {
    ASSERT_FALSE(sys::WriteFileAtomic(PathOf(name), text, mode));
  }

  std::string Read(std::string_view name) const {
    std::string text;
    EXPECT_FALSE(sys::ReadFile(PathOf(name), text));
    return text;
  }

  // Sorted because readdir returns names in no fixed order, while the callers compare against a
  // literal list. If the directory cannot be opened the list is empty, which those comparisons
  // then report as a mismatch.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.path().c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  sys::TempDirectory dir_;
  HelmValuesModifier modifier_;
};

// Each way of failing has its own message: not found, unreadable, or unparsable. An empty file is
// none of these and loads as an empty mapping.
TEST_F(HelmValuesModifierTest, LoadExistingValuesReportsEachFailure) {
  Write("sequence.yaml", "- a\n- b\n");
  Write("scalar.yaml", "just a sentence\n");
  Write("broken.yaml", "deployment:\n  oss: [unclosed\n");
  Write("empty.yaml", "");
  // A directory with a file's name exists but cannot be read as a file, so it must give the read
  // error and not the not-found one.
  ASSERT_FALSE(sys::MakeDirs(PathOf("dir.yaml"), 0755));
  struct Case {
    std::string name;
    std::string wantError;  // empty: success with an empty tree
  };
  Case cases[] = {
      {"missing.yaml", "helm values file not found at " + PathOf("missing.yaml")},
      {"dir.yaml", "failed to read helm values file: read " + PathOf("dir.yaml") + ": is a directory"},
      {"sequence.yaml", "failed to parse helm values YAML: the top level is a sequence, not a mapping"},
      {"scalar.yaml", "failed to parse helm values YAML: the top level is a string, not a mapping"},
      {"broken.yaml", "failed to parse helm values YAML: line 2, column 8: unclosed flow collection (this \"[\" has no closing \"]\")"},
      {"empty.yaml", ""},
  };
  for (const auto& c : cases) {
    auto values = modifier_.LoadExistingValues(PathOf(c.name));
    if (c.wantError.empty()) {
      ASSERT_TRUE(values.has_value()) << c.name;
      EXPECT_EQ(*values, Node::Mapping()) << c.name;
    } else {
      ASSERT_FALSE(values.has_value()) << c.name;
      EXPECT_EQ(values.error().Message(), c.wantError) << c.name;
    }
  }
}

// Only absence counts as "no settings yet". The same path is tried absent, valid and malformed,
// and the malformed file must give its parse error instead of passing for an empty tree.
TEST_F(HelmValuesModifierTest, LoadOrCreateBaseValuesToleratesOnlyAMissingFile) {
  auto missing = modifier_.LoadOrCreateBaseValues();
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, Node::Mapping());

  Write("helm-values.yaml", "deployment: {oss: {enabled: true}}\n");
  auto present = modifier_.LoadOrCreateBaseValues();
  ASSERT_TRUE(present.has_value());
  EXPECT_EQ(*present, Yaml("deployment: {oss: {enabled: true}}"));

  Write("helm-values.yaml", "- not a mapping\n");
  auto broken = modifier_.LoadOrCreateBaseValues();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message(), "failed to parse helm values YAML: the top level is a sequence, not a mapping");
}

TEST_F(HelmValuesModifierTest, TemporaryFileIsOwnerOnlySortedAndTypePreserving) {
  // Comments go, keys are sorted, unknown keys and sequences pass through, and
  // no value changes its type on the way.
  Write("helm-values.yaml", R"(# the user's settings
global:
  domain: example.test   # trailing comment
  replicas: 3
  ratio: 0.50
  flags: ["true", true, yes, "8080", 8080, ~, ""]
deployment:
  oss:
    enabled: "true"
    extra: {keep: me}
registry:
  docker: {password: "****"}
)");
  auto values = modifier_.LoadOrCreateBaseValues();
  ASSERT_TRUE(values.has_value());
  // Only the mode is set, so just the two enabled flags change. The quoted "true" under oss
  // becomes a real boolean, and its neighbour "extra" stays.
  types::ChartConfiguration config{.DeploymentMode = types::DeploymentMode(types::DeploymentModeOSS)};
  ASSERT_FALSE(modifier_.ApplyConfiguration(*values, config));
  // An earlier temporary file with looser permissions is replaced.
  Write("helm-values-tmp.yaml", "stale: true\n", 0644);

  auto path = modifier_.CreateTemporaryValuesFile(*values);
  ASSERT_TRUE(path.has_value()) << path.error().Message();
  EXPECT_EQ(*path, PathOf("helm-values-tmp.yaml"));
  // The whole text is compared because quoting carries the type. The string "8080" keeps its
  // quotes while the number 8080 has none, ~ is written as null, and 0.50 keeps its trailing zero.
  // A plain yes is taken as a string, so it comes out quoted.
  EXPECT_EQ(Read("helm-values-tmp.yaml"),
            "deployment:\n"
            "    oss:\n"
            "        enabled: true\n"
            "        extra:\n"
            "            keep: me\n"
            "    saas:\n"
            "        enabled: false\n"
            "global:\n"
            "    domain: example.test\n"
            "    flags:\n"
            "        - \"true\"\n"
            "        - true\n"
            "        - \"yes\"\n"
            "        - \"8080\"\n"
            "        - 8080\n"
            "        - null\n"
            "        - \"\"\n"
            "    ratio: 0.50\n"
            "    replicas: 3\n"
            "registry:\n"
            "    docker:\n"
            "        password: \"****\"\n");
  struct stat st{};
  ASSERT_EQ(::stat(PathOf("helm-values-tmp.yaml").c_str(), &st), 0);
  // The mask drops the file type bits. The file that was there before had been written with 0644,
  // so keeping its mode would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Reading the written file gives back the same tree; nothing else is left behind.
  auto reread = modifier_.LoadExistingValues(*path);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(*reread, *values);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"helm-values-tmp.yaml", "helm-values.yaml"}));
}

// Three failures at three stages: turning the tree into text, replacing the target, and writing
// into a directory that is absent. The message prefix tells which stage failed.
TEST_F(HelmValuesModifierTest, FailedWritesLeaveFilesAsTheyWere) {
  Write("helm-values-tmp.yaml", "previous: run\n", 0600);

  // Text that cannot be written as YAML fails before anything touches the disk.
  Node bad = Yaml("registry: {docker: {}}");
  // The byte 0xC3 opens a two-byte UTF-8 sequence and must be followed by a byte from 0x80 to
  // 0xBF. The parenthesis is 0x28, so the text is invalid. The base tree above already holds both
  // mappings, so the two lookups have something to find.
  bad.Find("registry")->Find("docker")->Set("password", Node::String("\xc3("));
  auto marshal = modifier_.CreateTemporaryValuesFile(bad);
  ASSERT_FALSE(marshal.has_value());
  EXPECT_EQ(marshal.error().Message(),
            "failed to create temporary values file: failed to marshal updated helm values: text at "
            "\"registry.docker.password\" is not valid UTF-8");
  EXPECT_EQ(Read("helm-values-tmp.yaml"), "previous: run\n");

  // A target that cannot be replaced: the write fails and no temporary file stays.
  ASSERT_FALSE(sys::MakeDirs(PathOf("blocked.yaml"), 0755));
  // Renaming a regular file over a directory fails, which makes the last step of the write fail
  // after the new content has been prepared.
  auto err = modifier_.WriteValues(Yaml("a: 1"), PathOf("blocked.yaml"));
  ASSERT_TRUE(err);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means
  // "begins with". The rest of the message is left open.
  EXPECT_EQ(err.Message().rfind("failed to write updated helm values file: rename " + PathOf("blocked.yaml"), 0), 0u)
      << err.Message();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"blocked.yaml", "helm-values-tmp.yaml"}));

  // A directory that does not exist.
  HelmValuesModifier nowhere(PathOf("no/such/dir"));
  // Parent directories are not made on demand, so the write fails, and its error carries the
  // prefixes of both the outer and the inner step.
  auto missingDir = nowhere.CreateTemporaryValuesFile(Yaml("a: 1"));
  ASSERT_FALSE(missingDir.has_value());
  EXPECT_EQ(missingDir.error().Message().rfind(
                "failed to create temporary values file: failed to write updated helm values file: ", 0),
            0u);
}

// Each case parses a base tree, edits it in place and compares the outcome with a second parsed
// text. Parts of the configuration that are not set leave their sections alone, so a case without
// a mode gets no deployment mapping.
TEST_F(HelmValuesModifierTest, ApplyConfigurationEditsTheTreeInItsFixedOrder) {
  using types::DeploymentMode;
  types::DockerRegistryConfig creds{.Username = "u", .Password = "p", .Email = "e@example.test"};
  // Four different values, so that a mix-up between fields shows. The repository password goes to
  // saas.repository.password and the config password to saas.config.password. The OSS branch lands
  // under oss.repository even though the mode is saas.
  types::SaaSConfig saas{.RepositoryPassword = "repo-token", .ConfigRepositoryPassword = "config-token",
                         .SaaSBranch = "saas-b", .OSSBranch = "oss-b"};
  struct Case {
    const char* name;
    std::string base;
    types::ChartConfiguration config;
    std::string want;
  };
  // A value of the wrong kind gives way to a mapping: "deployment: 5" turns into the oss and saas
  // sections, and the sequence under saas.config into a mapping with the password. Existing
  // mappings are merged into, so "extra" and an old branch survive. Credentials given without a
  // mode go to registry.docker, but with saas-shared to registry.ghcr, where an empty record still
  // writes three empty strings.
  Case cases[] = {
      {"bare oss on nothing", "", {.DeploymentMode = DeploymentMode("oss")},
       "deployment: {oss: {enabled: true}, saas: {enabled: false}}"},
      {"saas-shared keeps section keys", "deployment: {saas: {enabled: false, repository: {branch: x}}}",
       {.DeploymentMode = DeploymentMode("saas-shared")},
       "deployment: {oss: {enabled: false}, saas: {enabled: true, repository: {branch: x}}}"},
      {"a number where the mapping belongs", "deployment: 5\nother: [1, 2]",
       {.DeploymentMode = DeploymentMode("saas")},
       "deployment: {oss: {enabled: false}, saas: {enabled: true}}\nother: [1, 2]"},
      {"branch applies in oss", "", {.DeploymentMode = DeploymentMode("oss"), .Branch = "feature"},
       "deployment: {oss: {enabled: true, repository: {branch: feature}}, saas: {enabled: false}}"},
      {"branch ignored in saas", "deployment: {oss: {repository: {branch: keep}}}",
       {.DeploymentMode = DeploymentMode("saas"), .Branch = "feature"},
       "deployment: {oss: {enabled: false, repository: {branch: keep}}, saas: {enabled: true}}"},
      {"branch ignored without a mode", "", {.Branch = "feature"}, "{}"},
      {"docker without a mode", "registry: {docker: {password: old, extra: 1}}", {.DockerRegistry = creds},
       "registry: {docker: {username: u, password: p, email: e@example.test, extra: 1}}"},
      {"registry credentials go to ghcr in saas modes", "registry: oops",
       {.DeploymentMode = DeploymentMode("saas-shared"), .DockerRegistry = types::DockerRegistryConfig{}},
       "deployment: {oss: {enabled: false}, saas: {enabled: true}}\n"
       "registry: {ghcr: {username: '', password: '', email: ''}}"},
      {"saas settings", "deployment: {saas: {config: [x]}}",
       {.DeploymentMode = DeploymentMode("saas"), .SaaSConfig = saas},
       "deployment:\n"
       "  oss: {enabled: false, repository: {branch: oss-b}}\n"
       "  saas: {enabled: true, repository: {password: repo-token, branch: saas-b}, config: {password: config-token}}"},
      {"ingress choice is not written here", "",
       {.IngressConfig = types::IngressConfig{.Type = types::IngressTypeNgrok}}, "{}"},
  };
  for (auto& c : cases) {
    Node values = Yaml(c.base);
    Error err = modifier_.ApplyConfiguration(values, c.config);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    // Comparing trees and not text leaves flow style and quoting in the wanted YAML free. Dump
    // shows the actual tree when a case fails.
    EXPECT_EQ(values, Yaml(c.want)) << c.name << "\n" << Dump(values);
  }

  // A null tree (nothing loaded) is treated as empty rather than refused.
  Node nothing;
  EXPECT_FALSE(modifier_.ApplyConfiguration(nothing, {.DeploymentMode = DeploymentMode("oss")}));
  EXPECT_EQ(nothing, Yaml("deployment: {oss: {enabled: true}, saas: {enabled: false}}"));
}

// Credentials and SaaS settings are supplied as well, so their absence from the tree proves that
// the later steps did not run. Edits are not rolled back: after an error the tree may differ from
// the one passed in.
TEST_F(HelmValuesModifierTest, UnknownModeStopsBeforeAnyLaterStep) {
  Node values = Yaml("deployment: 5\nkeep: 1");
  types::ChartConfiguration config{
      .DeploymentMode = types::DeploymentMode("oss-tenant"),
      .DockerRegistry = types::DockerRegistryConfig{.Username = "u"},
      .SaaSConfig = types::SaaSConfig{.RepositoryPassword = "secret"},
  };
  Error err = modifier_.ApplyConfiguration(values, config);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed to apply deployment mode: unknown deployment mode: oss-tenant");
  // The deployment mapping was made before the mode was checked; nothing else changed.
  EXPECT_EQ(values, Yaml("deployment: {}\nkeep: 1"));
  EXPECT_FALSE(sys::Exists(PathOf("helm-values-tmp.yaml")));
}

// Every setting falls back on its own. With an empty user name and password stored but no email,
// the two empty strings are returned and only the email takes its default.
TEST_F(HelmValuesModifierTest, CurrentSettingsReadWithDefaults) {
  const std::string placeholder(chart::utils::config::DefaultRegistryEmail);
  struct Case {
    const char* name;
    std::string values;
    std::string branch;
    // Filled by position in the cases below: user name, password, email.
    types::DockerRegistryConfig docker;
    // Becomes "ngrok" only for a boolean true at deployment.oss.ingress.ngrok.enabled. The quoted
    // "true" and the gcp switch under saas both leave "localhost".
    std::string ingress;
  };
  // A stored value counts if it has the right type, even when it is empty. The number 12 as a
  // branch therefore yields "main", while an empty string as a branch yields an empty string.
  Case cases[] = {
      {"nothing stored", "", "main", {"default", "****", placeholder}, "localhost"},
      {"stored values", R"(
deployment:
  oss: {repository: {branch: dev}, ingress: {ngrok: {enabled: true}}}
registry:
  docker: {username: me, password: s3cret, email: me@example.test}
)",
       "dev", {"me", "s3cret", "me@example.test"}, "ngrok"},
      {"empty strings are values", R"(
deployment: {oss: {repository: {branch: ""}}}
registry: {docker: {username: "", password: ""}}
)",
       "", {"", "", placeholder}, "localhost"},
      {"wrong types fall back", R"(
deployment: {oss: {repository: {branch: 12}, ingress: {ngrok: {enabled: "true"}}}}
registry: {docker: {username: 42, password: [x], email: true}}
)",
       "main", {"default", "****", placeholder}, "localhost"},
      {"registry.docker not a mapping", "registry: {docker: [a]}", "main", {"default", "****", placeholder},
       "localhost"},
      {"saas gcp does not count", "deployment: {saas: {ingress: {gcp: {enabled: true}}}, oss: {ingress: {ngrok: {enabled: false}}}}",
       "main", {"default", "****", placeholder}, "localhost"},
  };
  for (const auto& c : cases) {
    Node values = Yaml(c.values);
    EXPECT_EQ(modifier_.GetCurrentOSSBranch(values), c.branch) << c.name;
    EXPECT_EQ(modifier_.GetCurrentDockerSettings(values), c.docker) << c.name;
    EXPECT_EQ(modifier_.GetCurrentIngressSettings(values), c.ingress) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::chart::ui::templates
