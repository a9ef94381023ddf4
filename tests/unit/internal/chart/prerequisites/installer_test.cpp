#include "internal/chart/prerequisites/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "internal/chart/prerequisites/certificates.h"
#include "internal/chart/prerequisites/memory.h"
#include "support/scripted_prompter.h"
#include "internal/shared/errors/handler.h"
#include "platform/sys/fs.h"
#include "platform/text/strings.h"
#include "support/fake_executor.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::prerequisites {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using platform::context::Background;
using platform::prompt::ScriptedPrompter;
using tarnwick::testing::ScopedTmpDir;
namespace sys = platform::sys;

constexpr std::int64_t MB = 1048576;

// A scripted machine: programs on the search path, the answer of each
// command line (captured output and error), the memory, the home directory.
// A command line that was not scripted fails the test.
class FakeHost {
 public:
  struct Answer {
    std::string out;
    bool ok = true;
  };
  struct State {
    std::set<std::string> onPath;
    std::map<std::string, std::deque<Answer>> answers;
    std::vector<std::string> runs;      // "program args... [in dir]"
    std::vector<std::string> attached;  // the same, for terminal-attached runs
    std::int64_t memoryBytes = 16384 * MB;
    std::string home;
    std::set<std::string> files;
  };

  FakeHost() {
    state->onPath = {"git", "helm", "mkcert"};
    Answer("helm version", {{"v3.16.0", true}});
  }

  void Answer(const std::string& line, std::deque<struct Answer> results) { state->answers[line] = std::move(results); }

  Host host(Platform platform = Platform::Linux) const {
    Host h;
    h.platform = platform;
    h.lookPath = [s = state](const std::string& program) {
      return s->onPath.contains(program) ? "/fake/bin/" + program : std::string();
    };
    h.run = [s = state](const Context&, const RunRequest& request) -> std::pair<std::string, Error> {
      std::string line = Line(request);
      s->runs.push_back(line);
      auto it = s->answers.find(line);
      if (it == s->answers.end() || it->second.empty()) {
        ADD_FAILURE() << "unexpected command: " << line;
        return {"", platform::errors::New("unexpected")};
      }
      struct Answer a = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
      return {a.out, a.ok ? Error() : platform::errors::New("exit status 1")};
    };
    h.runAttached = [s = state](const Context&, const RunRequest& request) -> Error {
      std::string line = Line(request);
      s->attached.push_back(line);
      auto it = s->answers.find("attached: " + line);
      if (it == s->answers.end()) {
        ADD_FAILURE() << "unexpected attached command: " << line;
        return platform::errors::New("unexpected");
      }
      return it->second.front().ok ? Error() : platform::errors::New("exit status 1");
    };
    h.homeDir = [s = state] { return s->home; };
    h.totalMemoryBytes = [s = state]() -> std::expected<std::int64_t, Error> {
      if (s->memoryBytes < 0) return std::unexpected(platform::errors::New("unknown"));
      return s->memoryBytes;
    };
    h.fileExists = [s = state](const std::string& path) { return s->files.contains(path); };
    return h;
  }

  static std::string Line(const RunRequest& request) {
    std::string line = request.program;
    for (const auto& a : request.args) line += " " + a;
    if (!request.dir.empty()) line += " [in " + request.dir + "]";
    return line;
  }

  std::shared_ptr<State> state = std::make_shared<State>();
};

class ChartPrerequisitesTest : public ::testing::Test {
 protected:
  Installer MakeInstaller(Platform platform = Platform::Linux) {
    return Installer(NewPrerequisiteChecker(fake_.host(platform)), io_, prompter_);
  }
  void TearDown() override { EXPECT_FALSE(prompter_->Verify()) << prompter_->Verify().Message(); }

  FakeHost fake_;
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  std::shared_ptr<ScriptedPrompter> prompter_ = std::make_shared<ScriptedPrompter>();
};

TEST_F(ChartPrerequisitesTest, CheckAllNamesWhatIsMissingInOrder) {
  struct Case {
    std::set<std::string> onPath;
    bool helmRuns;
    std::int64_t memoryMB;
    std::vector<std::string> missing;
  };
  for (const auto& c : std::vector<Case>{
           {{"git", "helm", "mkcert"}, true, 15360, {}},
           {{"git", "helm", "mkcert"}, true, 15359, {"Memory"}},
           {{"helm"}, false, 8000, {"Git", "Helm", "Memory", "Certificates"}},
           {{"git", "mkcert"}, true, 32000, {"Helm"}},
       }) {
    fake_.state->onPath = c.onPath;
    fake_.Answer("helm version", {{"", c.helmRuns}});
    fake_.state->memoryBytes = c.memoryMB * MB;
    auto [ok, missing] = NewPrerequisiteChecker(fake_.host())->CheckAll(Background());
    EXPECT_EQ(ok, c.missing.empty());
    EXPECT_EQ(missing, c.missing);
  }
  fake_.state->memoryBytes = -1;  // unknown counts as none
  EXPECT_EQ(MemoryChecker(fake_.host()).GetMemoryInfo().CurrentMB, 0);
}

TEST_F(ChartPrerequisitesTest, LowMemoryOnlyWarnsAndAsksNothing) {
  fake_.state->memoryBytes = 15359 * MB;
  EXPECT_FALSE(MakeInstaller().CheckAndInstallNonInteractive(Background(), false));
  EXPECT_EQ(io_->OutText(),
            "WARNING: ⚠️  Memory Warning: 15359 MB available, 15360 MB recommended\n"
            "INFO: Charts may not deploy successfully with insufficient memory. Consider adding more RAM.\n"
            "\n");
}

// Helm on the path whose version probe fails is broken, not missing: said
// as such, nothing offered for installation.
TEST(BrokenHelmTest, AFailingVersionProbeIsNotAMissingHelm) {
  namespace errors = platform::errors;
  auto exec = std::make_shared<tarnwick::testing::FakeExecutor>();
  const Error broken = errors::Make<shared::executor::ToolFailure>("helm version", 1, errors::New("exit status 1"),
                                                                  "Error: plugin is broken\n");
  Host host = HostFor(exec, [](const std::string& program) { return "/usr/bin/" + program; });
  auto io = platform::term::IOStreams::ForTest();
  auto prompter = std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  Installer installer(NewPrerequisiteChecker(host), io, prompter);
  for (bool nonInteractive : {false, true}) {
    exec->Expect({"helm", "version"}).error = broken;
    Error err = installer.CheckAndInstallNonInteractive(Background(), nonInteractive);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "helm is installed but `helm version` failed: exit status 1");
    EXPECT_NE(errors::As<shared::executor::ToolFailure>(err), nullptr);
    EXPECT_EQ(io->OutText(), "");
  }
  exec->Verify();
}

TEST_F(ChartPrerequisitesTest, MissingHelmFailsInteractivelyAfterTheQuestion) {
  fake_.state->onPath.erase("helm");
  prompter_->ExpectConfirm("Would you like me to install them automatically?").Yes();
  Error err = MakeInstaller().CheckAndInstallNonInteractive(Background(), false);
  EXPECT_EQ(err.Message(),
            "failed to install Helm: automatic Helm installation on Linux not supported. Please install from "
            "https://helm.sh/docs/intro/install/");
  EXPECT_EQ(io_->OutText(),
            "WARNING: Missing Prerequisites: Helm\n"
            "INFO: Starting installation of 1 prerequisite(s): Helm\n"
            "[1/1] Installing Helm...\n"
            "ERROR: Failed to install Helm: automatic Helm installation on Linux not supported. Please install from "
            "https://helm.sh/docs/intro/install/\n");
}

TEST_F(ChartPrerequisitesTest, NonInteractiveAsksNothingWarnsAboutMkcertAndFailsWithoutARequiredTool) {
  const std::string mkcertWarning =
      "WARNING: mkcert is not installed: installing without local TLS certificates (install mkcert and run the "
      "installation again to serve https://localhost)\n";
  struct Case {
    std::set<std::string> missing;
    std::string error;  // empty: goes on
    std::vector<std::string> instructions;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {{"mkcert"}, "", {}, mkcertWarning},
           {{"helm"}, "missing required tools: Helm", {"\n  Helm: "}, ""},
           {{"git", "mkcert"}, "missing required tools: Git", {"\n  Git: "}, mkcertWarning},
           {{"git", "helm"}, "missing required tools: Git, Helm", {"\n  Git: ", "\n  Helm: "}, ""},
       }) {
    FakeHost host;
    for (const auto& tool : c.missing) host.state->onPath.erase(tool);
    auto io = platform::term::IOStreams::ForTest();
    Installer installer(NewPrerequisiteChecker(host.host()), io, prompter_);
    Error err = installer.CheckAndInstallNonInteractive(Background(), true);
    const std::string name = platform::text::Join(std::vector<std::string>(c.missing.begin(), c.missing.end()), ",");
    EXPECT_EQ(io->OutText(), c.out) << name;
    if (c.error.empty()) {
      EXPECT_FALSE(err) << name << ": " << err.Message();
      continue;
    }
    ASSERT_TRUE(err) << name;
    EXPECT_THAT(err.Message(), ::testing::StartsWith(c.error + " (nothing is installed without a question in "
                                                               "non-interactive mode); install them and run the "
                                                               "command again:"))
        << name;
    for (const auto& line : c.instructions) EXPECT_THAT(err.Message(), HasSubstr(line)) << name;
  }
}

TEST_F(ChartPrerequisitesTest, MissingToolsKeepTheirPositionsAndMemoryIsNeverInstalled) {
  fake_.state->onPath = {"helm"};
  EXPECT_FALSE(MakeInstaller().installMissingToolsNonInteractive(Background(), {"Git", "Memory", "Certificates"}, true));
  EXPECT_EQ(io_->OutText(),
            "INFO: Starting installation of 3 prerequisite(s): Git, Memory, Certificates\n"
            "[1/3] Installing Git...\n"
            "WARNING: Skipped Git: git is not installed. Git is required for cloning chart repositories.\n"
            "         \n"
            "         Installation instructions:\n"
            "           macOS:    brew install git\n"
            "           Ubuntu:   sudo apt-get install git\n"
            "           CentOS:   sudo yum install git\n"
            "           Windows:  Download from https://git-scm.com/download/win\n"
            "         \n"
            "         After installation, verify with: git --version\n"
            "[3/3] Installing Certificates...\n"
            "INFO: Skipping certificate generation in non-interactive mode (not needed for CI/CD)\n"
            "SUCCESS: Certificates installed successfully\n"
            "WARNING: Some tools are still missing: Git, Certificates\n"
            "INFO: Continuing with available tools (non-interactive mode)...\n");
  EXPECT_EQ(MakeInstaller().installToolNonInteractive(Background(), "memory", true).Message(),
            "memory cannot be automatically increased. Please add more physical RAM or increase virtual memory "
            "allocation");
  EXPECT_EQ(MakeInstaller().installToolNonInteractive(Background(), "Docker", true).Message(), "unknown tool: Docker");
}

TEST_F(ChartPrerequisitesTest, DecliningShowsOneLineInstructionsAndFails) {
  fake_.state->onPath = {"helm", "mkcert"};
  fake_.state->memoryBytes = 8192 * MB;
  prompter_->ExpectConfirm().No();
  Error err = MakeInstaller().CheckAndInstallNonInteractive(Background(), false);
  EXPECT_TRUE(shared::errors::IsReported(err)) << err.Message();
  EXPECT_EQ(err.Message(), "missing prerequisites: Git");
  const std::string out = io_->OutText();
  EXPECT_THAT(out, HasSubstr("INFO: Installation skipped. Here are manual installation instructions:\n"));
  EXPECT_THAT(out, HasSubstr("Tool         | Installation Instructions"));
  EXPECT_THAT(out, HasSubstr("Git          | Install via your package manager ('sudo apt-get install git' or "
                             "'sudo yum install git'), then verify with 'git --version'"));
  EXPECT_THAT(out, HasSubstr("Helm         | Download from https://helm.sh/docs/intro/install/ or install via Snap "
                             "'sudo snap install helm --classic'"));
  EXPECT_THAT(out, HasSubstr("Memory       | 8192 MB available, 15360 MB recommended. Consider adding more RAM or "
                             "increasing virtual memory"));
  EXPECT_THAT(out, HasSubstr("Certificates | Please install mkcert manually from https://github.com/FiloSottile/mkcert "
                             "and run 'mkcert localhost 127.0.0.1'"));
  EXPECT_THAT(out, Not(HasSubstr("choco")));
}

TEST_F(ChartPrerequisitesTest, APromptThatCannotBeAnsweredIsAnError) {
  fake_.state->onPath.erase("git");
  prompter_->ExpectConfirm().Fails(platform::prompt::ErrEndOfInput());
  EXPECT_EQ(MakeInstaller().CheckAndInstallNonInteractive(Background(), false).Message(),
            "failed to get user confirmation: ^D");
  prompter_->ExpectConfirm().Interrupt();
  Error interrupted = MakeInstaller().CheckAndInstallNonInteractive(Background(), false);
  EXPECT_TRUE(shared::errors::IsCancellation(interrupted)) << interrupted.Message();
  EXPECT_TRUE(shared::errors::IsReported(interrupted)) << interrupted.Message();
}

class CertificatesTest : public ChartPrerequisitesTest {
 protected:
  void SetUp() override {
    fake_.state->home = tmp_.path() + "/home";
    fake_.Answer("mkcert -CAROOT", {{tmp_.path() + "/ca\n", true}});
  }
  std::string CertDir() const { return tmp_.path() + "/home/.config/tarnwick/certs"; }
  std::string Generate() const { return std::string("bash -c ") + GenerateScript + " [in " + CertDir() + "]"; }

  ScopedTmpDir tmp_{"chart-certificates-test-"};
};

TEST_F(CertificatesTest, TrustIsInstalledOnlyWhenTheAuthorityKeyIsMissing) {
  fake_.state->files.insert(tmp_.path() + "/ca/rootCA-key.pem");
  fake_.Answer(Generate(), {{"", true}});
  EXPECT_FALSE(CertificateInstaller(fake_.host()).ForceRegenerate(Background()));
  EXPECT_EQ(fake_.state->runs, (std::vector<std::string>{"mkcert -CAROOT", Generate()}));
  EXPECT_TRUE(sys::IsDir(CertDir()));

  fake_.state->files.clear();
  fake_.state->runs.clear();
  fake_.Answer("bash -c TRUST_STORES=nss mkcert -install 2>&1", {{"Created a new local CA", true}});
  EXPECT_FALSE(CertificateInstaller(fake_.host()).Install(Background()));
  EXPECT_EQ(fake_.state->runs, (std::vector<std::string>{"mkcert -CAROOT", "bash -c TRUST_STORES=nss mkcert -install 2>&1",
                                                          Generate()}));
  EXPECT_TRUE(fake_.state->attached.empty());
}

TEST_F(CertificatesTest, AGivenDirectoryIsWhereTheCertificatesAreMade) {
  const std::string mine = tmp_.path() + "/mine/certs";
  const std::string generate = std::string("bash -c ") + GenerateScript + " [in " + mine + "]";
  fake_.state->files.insert(tmp_.path() + "/ca/rootCA-key.pem");
  fake_.Answer(generate, {{"", true}});
  EXPECT_FALSE(CertificateInstaller(fake_.host(), mine).ForceRegenerate(Background()));
  EXPECT_EQ(fake_.state->runs, (std::vector<std::string>{"mkcert -CAROOT", generate}));
  EXPECT_TRUE(sys::IsDir(mine));
  EXPECT_FALSE(sys::Exists(CertDir()));
}

TEST_F(CertificatesTest, APasswordPromptIsRetriedOnTheTerminal) {
  struct Case {
    std::string firstOutput;
    bool attachedOk;
    std::string want;  // empty: success
  };
  for (const auto& c : std::vector<Case>{
           {"sudo: a terminal is required to read the password", true, ""},
           {"Enter password for the NSS database", false, "failed to install mkcert CA: exit status 1"},
           {"ERROR: no Firefox and/or Chrome/Chromium security databases found", true,
            "failed to install mkcert CA: exit status 1"},
       }) {
    fake_.state->attached.clear();
    fake_.Answer("bash -c TRUST_STORES=nss mkcert -install 2>&1", {{c.firstOutput, false}});
    fake_.Answer("attached: bash -c TRUST_STORES=nss mkcert -install", {{"", c.attachedOk}});
    fake_.Answer(Generate(), {{"", true}});
    Error err = CertificateInstaller(fake_.host()).ForceRegenerate(Background());
    EXPECT_EQ(err.Message(), c.want) << c.firstOutput;
    bool asked = c.firstOutput.find("password") != std::string::npos;
    EXPECT_EQ(fake_.state->attached.size(), asked ? 1u : 0u) << c.firstOutput;
  }
}

TEST_F(CertificatesTest, RefreshNeverFailsButSaysWhy) {
  struct Case {
    std::function<void()> arrange;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {[&] {
              fake_.state->files.insert(tmp_.path() + "/ca/rootCA-key.pem");
              fake_.Answer(Generate(), {{"", true}});
            },
            "Refreshing certificates...\nINFO: Certificates refreshed\n"},
           {[&] { fake_.Answer(Generate(), {{"", false}}); },
            "Refreshing certificates...\nWARNING: Could not refresh certificates: failed to generate certificates: "
            "exit status 1\n"},
           {[&] { fake_.state->onPath.erase("mkcert"); },
            "Refreshing certificates...\nWARNING: Could not refresh certificates: mkcert is not installed\n"},
       }) {
    c.arrange();
    auto io = platform::term::IOStreams::ForTest();
    Installer installer(NewPrerequisiteChecker(fake_.host()), io, prompter_);
    EXPECT_FALSE(installer.RegenerateCertificatesOnly(Background()));
    EXPECT_EQ(io->OutText(), c.want);
  }
  fake_.state->home.clear();
  fake_.state->onPath.insert("mkcert");
  EXPECT_EQ(CertificateInstaller(fake_.host()).ForceRegenerate(Background()).Message(),
            "failed to get home directory: home directory is not known");
  fake_.state->onPath.erase("mkcert");
  EXPECT_EQ(CertificateInstaller(fake_.host()).Install(Background()).Message(),
            "failed to install mkcert: automatic mkcert installation on Linux not supported. Please install from "
            "https://github.com/FiloSottile/mkcert");
}

}  // namespace
}  // namespace tarnwick::chart::prerequisites
