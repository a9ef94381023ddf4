/*
 * Checks the step that prepares charts for development: a Helm values file with autoSync switched
 * off is written, then the charts are reinstalled. The first tests call the file function in a
 * temporary directory and compare text, permissions and leftover files. The later ones run the
 * provider with a fake reinstaller that records its calls and returns, or does, what the test
 * wants. The values come first, so a failure there means that the reinstaller is not called, and a
 * context that has already ended stops it as well.
 */
#include "internal/dev/providers/chart/provider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/sys/fs.h"

namespace tarnwick::dev::providers::chart {
namespace {

namespace fs = std::filesystem;
using platform::context::Background;

// Works in a temporary directory of its own, in which helm-values.yaml is both the existing input
// and the file that gets written.
class DevValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // Create() fills dir_ and returns an empty error on success. A fatal failure in SetUp() keeps
    // the test body from running without a directory.
    ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "dev-values-", dir_));
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Sets the mode explicitly, since the mode of a new file depends on the umask and a rewritten
  // file keeps its old one. Tests rely on this to go back to 0644 after a run that left 0600.
  void Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    // The unnamed stream is closed at the end of this statement, so the text is written out before
    // the mode changes.
    std::ofstream(Path(name)) << text;
    ::chmod(Path(name).c_str(), mode);
  }
  std::string Read(const std::string& name) const {
    std::string text;
    EXPECT_FALSE(platform::sys::ReadFile(Path(name), text));
    return text;
  }
  mode_t Mode(const std::string& name) const {
    // Zeroed first, so a failed stat gives mode 0, which matches none of the expected modes.
    struct stat st{};
    ::stat(Path(name).c_str(), &st);
    // Drops the file type bits and keeps the permissions.
    return st.st_mode & 0777;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }
  Error Create(const std::string& base) {
    // An empty base stays empty and means that there is none. Passed through Path() it would name
    // the directory instead.
    return createDevHelmValuesFile(base.empty() ? "" : Path(base), Path("helm-values.yaml"), false, *io_);
  }

  platform::sys::TempDirectory dir_;
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
};

TEST_F(DevValues, WithoutAnyFileOnlyAutoSyncIsWritten) {
  EXPECT_FALSE(Create(""));
  EXPECT_EQ(Read("helm-values.yaml"), "global:\n    autoSync: false\n");
  EXPECT_EQ(Mode("helm-values.yaml"), 0644u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"helm-values.yaml"}) << "no temporary file is left";
}

TEST_F(DevValues, AnExistingFileKeepsItsKeysAndGainsAutoSync) {
  // The file is written anew, not patched: the indentation goes from two blanks to four, and
  // autoSync lands before domain because the keys come out sorted.
  Write("helm-values.yaml", "deployment:\n  oss:\n    enabled: true\nglobal:\n  domain: local\nreplicas: 2\n");
  EXPECT_FALSE(Create(""));
  EXPECT_EQ(Read("helm-values.yaml"),
            "deployment:\n    oss:\n        enabled: true\nglobal:\n    autoSync: false\n    domain: local\nreplicas: 2\n");
}

TEST_F(DevValues, TheBaseReplacesTopLevelKeysWhole) {
  // deployment exists on both sides and is not merged: the base knows just saas, so oss
  // disappears. Keys that the base does not have, such as keep, stay.
  Write("helm-values.yaml", "deployment:\n  oss:\n    enabled: true\n  saas:\n    enabled: false\nkeep: yes\n");
  Write("base.yaml", "deployment:\n  saas:\n    enabled: true\nextra: 1\n");
  EXPECT_FALSE(Create("base.yaml"));
  // The plain word yes is kept as text and written in quotes, because some YAML readers would
  // otherwise take it for a boolean.
  EXPECT_EQ(Read("helm-values.yaml"),
            "deployment:\n    saas:\n        enabled: true\nextra: 1\nglobal:\n    autoSync: false\nkeep: \"yes\"\n");
}

TEST_F(DevValues, AGlobalThatIsNoMappingBecomesOne) {
  // A boolean, a list, a string and null: none of them can hold a key, so the value is replaced by
  // a new mapping.
  for (const char* global : {"true", "[a, b]", "hello", "null"}) {
    Write("helm-values.yaml", std::string("global: ") + global + "\n");
    EXPECT_FALSE(Create(""));
    EXPECT_EQ(Read("helm-values.yaml"), "global:\n    autoSync: false\n") << global;
  }
}

TEST_F(DevValues, ValuesHoldingCredentialsAreWrittenForTheOwnerOnly) {
  Write("base.yaml", "registry:\n  ghcr:\n    username: me\n    password: s3cret\n");
  EXPECT_FALSE(Create("base.yaml"));
  // There was no output file before, so the tighter mode comes from the password in the base.
  EXPECT_EQ(Mode("helm-values.yaml"), 0600u);

  // A file the user keeps private stays private without credentials too.
  Write("helm-values.yaml", "replicas: 1\n", 0600);
  EXPECT_FALSE(Create(""));
  EXPECT_EQ(Mode("helm-values.yaml"), 0600u);

  Write("helm-values.yaml", "deployment:\n  oss:\n    ingress:\n      ngrok:\n        credentials:\n          authtoken: t\n",
        0644);
  EXPECT_FALSE(Create(""));
  // The file was 0644 just before the run, so the token in it is what makes the mode 0600.
  EXPECT_EQ(Mode("helm-values.yaml"), 0600u);

  Write("helm-values.yaml", "registry:\n  docker:\n    password: \"\"\n", 0644);
  EXPECT_FALSE(Create(""));
  EXPECT_EQ(Mode("helm-values.yaml"), 0644u) << "an empty password is no credential";
}

TEST_F(DevValues, BadInputIsReportedAndTheUsersFileIsLeftAlone) {
  // The bracket is not closed, which makes this invalid YAML.
  const std::string broken = "deployment:\n  oss: [unclosed\n";
  Write("helm-values.yaml", broken);
  Error err = Create("");
  EXPECT_TRUE(err.Message().starts_with("failed to parse existing helm values: ")) << err.Message();
  EXPECT_EQ(Read("helm-values.yaml"), broken);

  Write("helm-values.yaml", "a: 1\n");
  // This is valid YAML, but its top level is a list where a mapping is needed, so it is refused
  // like a parse error.
  Write("base.yaml", "- just\n- a list\n");
  err = Create("base.yaml");
  EXPECT_TRUE(err.Message().starts_with("failed to parse base helm values: ")) << err.Message();
  EXPECT_EQ(Read("helm-values.yaml"), "a: 1\n");

  err = Create("missing.yaml");
  EXPECT_EQ(err.Message(), "helm values file not found: " + Path("missing.yaml"));
  // After three failed runs there is still no file besides the two the test wrote.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"base.yaml", "helm-values.yaml"}));

  // Called directly because Create("") means no base at all and does not lead to this error.
  EXPECT_EQ(validateHelmValuesFile("", false, *io_).Message(), "helm values file path cannot be empty");
}

TEST_F(DevValues, ABaseNamingTheOutputItselfIsNotReadTwice) {
  Write("helm-values.yaml", "a: 1\n");
  // The base and the output are one path here. The existing values are kept and gain autoSync as
  // if no base had been given.
  EXPECT_FALSE(createDevHelmValuesFile(Path("helm-values.yaml"), Path("helm-values.yaml"), true, *io_));
  EXPECT_EQ(Read("helm-values.yaml"), "a: 1\nglobal:\n    autoSync: false\n");
  EXPECT_EQ(io_->OutText(),
            "INFO: Created development helm values file: " + Path("helm-values.yaml") +
                "\nINFO: Development settings applied: global.autoSync = false\n");
}

// A reinstall that does what the test says and records how it was called.
class FakeReinstaller : public ChartReinstaller {
 public:
  // Succeeds unless a test puts in another function, which may also act on the context.
  std::function<Error(const Context&)> behaviour = [](const Context&) { return Error(); };
  std::vector<std::string> calls;
  Error ReinstallCharts(const Context& ctx, const ReinstallRequest& request) override {
    // Noted before the behaviour runs, so a call that fails is counted too. A verbose request for
    // dev is recorded as "dev verbose".
    calls.push_back(request.where.K3dCluster + (request.verbose ? " verbose" : ""));
    return behaviour(ctx);
  }
};

// The smallest request the tests need: it names the k3d cluster dev and leaves the other fields at
// their defaults.
ReinstallRequest OnDev() {
  ReinstallRequest request;
  request.where = cluster::target::ForK3dCluster("dev");
  return request;
}

struct ProviderHarness {
  // Declared first and therefore destroyed last, after the provider that was given its path.
  platform::sys::TempDirectory dir;
  std::shared_ptr<FakeReinstaller> reinstaller = std::make_shared<FakeReinstaller>();
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::unique_ptr<Provider> provider;

  explicit ProviderHarness(bool verbose = false) {
    platform::sys::TempDirectory::Create(platform::sys::TempDir(), "dev-chart-", dir);
    // Created in the constructor body because the directory has no path before Create() has run.
    provider = std::make_unique<Provider>(nullptr, verbose, reinstaller, io, dir.path());
  }
  bool ValuesWritten() const { return platform::sys::Exists(dir.path() + "/helm-values.yaml"); }
};

TEST(DevChartProvider, AFinishedReinstallIsReported) {
  ProviderHarness h(true);
  EXPECT_FALSE(h.provider->InstallChartsWithContext(Background(), OnDev(), ""));
  // OnDev() does not set verbose, so its mark in the record shows that the provider passes on its
  // own setting.
  EXPECT_EQ(h.reinstaller->calls, std::vector<std::string>{"dev verbose"});
  const std::string out = h.io->OutText();
  EXPECT_TRUE(out.starts_with("WARNING: Tarnwick chart needs to be reinstalled to disable autoSync for Skaffold "
                              "usage...\n"))
      << out;
  EXPECT_NE(out.find("INFO: Created helm-values.yaml with development settings\n"
                     "INFO: AutoSync is disabled for Skaffold development workflow\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("SUCCESS: ArgoCD Applications reinstalled\n")) << out;
}

TEST(DevChartProvider, FailuresAreToldApartFromCancellations) {
  // A reinstall error that says the user cancelled becomes a plain cancellation; another error is
  // reported as a failure with its cause, e.g. "chart installation failed: helm failed".
  struct Case {
    const char* what;
    Error result;
    std::string want;
  } cases[] = {
      {"user said no", platform::errors::New("installation cancelled by user"), "chart installation cancelled"},
      {"broken", platform::errors::New("helm failed"), "chart installation failed: helm failed"},
  };
  for (const auto& c : cases) {
    ProviderHarness h;
    h.reinstaller->behaviour = [&](const Context&) { return c.result; };
    EXPECT_EQ(h.provider->InstallChartsWithContext(Background(), OnDev(), "").Message(), c.want) << c.what;
    // The success line must not follow a run that did not finish.
    EXPECT_EQ(h.io->OutText().find("ArgoCD Applications reinstalled"), std::string::npos) << c.what;
  }
}

TEST(DevChartProvider, AReinstallWhoseContextEndsWasStoppedNotFinished) {
  ProviderHarness h;
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  // The init capture gives the function its own copy of cancel.
  h.reinstaller->behaviour = [&, cancel = cancel](const Context&) {
    cancel();  // the budget runs out while it works; it returns as if done
    return Error();
  };
  Error err = h.provider->InstallChartsWithContext(ctx, OnDev(), "");
  // The reinstaller returned no error, so the provider must look at the context afterwards to
  // notice the stop. A separate error value lets callers tell this from a failed installation.
  EXPECT_TRUE(platform::errors::Is(err, ErrReinstallStopped())) << err.Message();
  EXPECT_EQ(err.Message(), "chart installation stopped: context canceled");
  EXPECT_EQ(h.io->OutText().find("ArgoCD Applications reinstalled"), std::string::npos);
}

TEST(DevChartProvider, NothingIsInstalledWhenTheValuesCannotBeWrittenOrTheContextHasEnded) {
  {
    ProviderHarness h;
    Error err = h.provider->InstallChartsWithContext(Background(), OnDev(), h.dir.path() + "/nope.yaml");
    EXPECT_EQ(err.Message(),
              "failed to create development helm values: helm values file not found: " + h.dir.path() + "/nope.yaml");
    EXPECT_TRUE(h.reinstaller->calls.empty());
    // The missing base is noticed before the output file is created.
    EXPECT_FALSE(h.ValuesWritten());
  }
  {
    ProviderHarness h;
    auto [ctx, cancel] = platform::context::WithCancel(Background());
    // The context ends before the call here, so the message says "cancelled" and not "stopped",
    // the word for a reinstall that had already begun.
    cancel();
    EXPECT_EQ(h.provider->InstallChartsWithContext(ctx, OnDev(), "").Message(),
              "chart installation cancelled: context canceled");
    EXPECT_TRUE(h.reinstaller->calls.empty());
  }
}

}  // namespace
}  // namespace tarnwick::dev::providers::chart
