/*
 * Runs the prerequisite checks, the installer and the certificate refresh against a scripted
 * machine. FakeHost turns its State into the callbacks of a Host: a test sets programs, answers,
 * memory and files there, hands the Host to the code under test, then compares recorded command
 * lines and captured terminal text. A command line is matched as one exact string, so scripts and
 * expectations both depend on how Line builds it. ChartPrerequisitesTest holds one FakeHost and
 * one set of streams, and CertificatesTest adds a temporary home to them.
 */
#include "internal/chart/prerequisites/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "internal/chart/prerequisites/certificates.h"
#include "internal/chart/prerequisites/memory.h"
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
using tarnwick::testing::ScopedTmpDir;
namespace sys = platform::sys;

constexpr std::int64_t MB = 1048576;

// A scripted machine: programs on the search path, the answer of each
// command line (captured output and error), the memory, the home directory.
// A command line that was not scripted fails the test.
class FakeHost {
 public:
  // One result of a command. With ok false the caller gets out together with an `exit status 1`
  // error, so a test can script what a failing command printed.
  struct Answer {
    std::string out;
    bool ok = true;
  };
  struct State {
    std::set<std::string> onPath;
    // Keyed by the full text Line produces. A terminal-attached run has its key prefixed with
    // `attached: `, so the captured and the attached form of one command can answer differently.
    std::map<std::string, std::deque<Answer>> answers;
    std::vector<std::string> runs;      // "program args... [in dir]"
    std::vector<std::string> attached;  // the same, for terminal-attached runs
    // 16384 MB lies above the 15360 MB the memory check asks for, so a test that leaves this alone
    // sees no memory warning. A negative value stands for a machine whose memory cannot be read.
    std::int64_t memoryBytes = 16384 * MB;
    std::string home;
    std::set<std::string> files;
  };

  FakeHost() {
    state->onPath = {"git", "helm", "mkcert"};
    Answer("helm version", {{"v3.16.0", true}});
  }

  // Replaces the whole script of that line, including answers left from before. The parameter is
  // spelled `struct Answer` because this method hides the type of the same name inside the class.
  void Answer(const std::string& line, std::deque<struct Answer> results) { state->answers[line] = std::move(results); }

  // Each callback holds its own shared pointer to the State, so changes a test makes after
  // building the Host still reach it, and the Host may outlive the FakeHost.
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
      // The last answer stays and is repeated: with two scripted answers the first call gets the
      // first, and the second call and those after it get the second. That is why one `helm
      // version` answer serves any number of probes.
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

  // Joins with single spaces and no quoting, so a script passed to `bash -c` appears in full in
  // the line. The directory suffix is added only when the request names one, which lets a test
  // prove where a command ran.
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
    return Installer(NewPrerequisiteChecker(fake_.host(platform)), io_);
  }

  FakeHost fake_;
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
};

// The expected lists fix the order Git, Helm, Memory, Certificates. 15360 MB passes and 15359 MB
// does not, so the limit itself is enough. In the third case Helm is on the path but fails its
// version probe, and CheckAll counts that as missing; Installer::Check is what tells the two
// apart.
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
  EXPECT_FALSE(MakeInstaller().Check(Background()));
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
  Installer installer(NewPrerequisiteChecker(host), io);
  // The second round shows that a failed probe is not remembered: it is run again and gives the
  // same error.
  for (int run = 0; run < 2; ++run) {
    exec->Expect({"helm", "version"}).error = broken;
    Error err = installer.Check(Background());
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "helm is installed but `helm version` failed: exit status 1");
    // The message is reworded, but the original ToolFailure must stay in the error chain, where a
    // caller can still find it by type.
    EXPECT_NE(errors::As<shared::executor::ToolFailure>(err), nullptr);
    EXPECT_EQ(io->OutText(), "");
  }
  exec->Verify();
}

// Nothing the check finds missing can be installed for the user: it asks
// nothing, goes on without mkcert, and names only what is missing with where
// to get it.
TEST_F(ChartPrerequisitesTest, AsksNothingGoesOnWithoutMkcertAndNamesOnlyWhatIsMissing) {
  const std::string mkcertWarning =
      "WARNING: mkcert is not installed: installing without local TLS certificates (install mkcert and run the "
      "installation again to serve https://localhost)\n";
  const std::string gitRow =
      "Git  | Install via your package manager ('sudo apt-get install git' or 'sudo yum install git'), then verify "
      "with 'git --version'";
  const std::string helmRow = "Helm | Download from https://helm.sh/docs/intro/install/ or install via Snap "
                              "'sudo snap install helm --classic'";
  struct Case {
    std::set<std::string> missing;
    std::string error;  // empty: goes on
    std::vector<std::string> rows;
    std::vector<std::string> absent;
  };
  for (const auto& c : std::vector<Case>{
           {{"mkcert"}, "", {}, {"Missing Prerequisites"}},
           {{"helm"}, "missing prerequisites: Helm", {helmRow}, {"Git ", "Memory", "Certificates", "mkcert"}},
           {{"git", "mkcert"}, "missing prerequisites: Git", {"Tool | Installation Instructions", gitRow},
            {"Helm", "Memory", "Certificates"}},
           {{"git", "helm"}, "missing prerequisites: Git, Helm", {gitRow, helmRow}, {"Memory", "Certificates"}},
       }) {
    // A new host for each case, since a tool erased from a shared one would still be gone in the
    // next.
    FakeHost host;
    for (const auto& tool : c.missing) host.state->onPath.erase(tool);
    auto io = platform::term::IOStreams::ForTest();
    Error err = Installer(NewPrerequisiteChecker(host.host()), io).Check(Background());
    const std::string name = platform::text::Join(std::vector<std::string>(c.missing.begin(), c.missing.end()), ",");
    const std::string out = io->OutText();
    // Compared as two booleans, so the case fails both when the mkcert warning is lacking and when
    // it turns up although mkcert is there.
    EXPECT_EQ(out.starts_with(mkcertWarning), c.missing.contains("mkcert")) << name << "\n" << out;
    for (const auto& text : c.absent) EXPECT_THAT(out, Not(HasSubstr(text))) << name;
    if (c.error.empty()) {
      EXPECT_FALSE(err) << name << ": " << err.Message();
      EXPECT_EQ(out, mkcertWarning);
      continue;
    }
    ASSERT_TRUE(err) << name;
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_TRUE(shared::errors::IsReported(err)) << name;
    EXPECT_THAT(out, HasSubstr("WARNING: Missing Prerequisites: " + c.error.substr(c.error.find(": ") + 2) + "\n"));
    for (const auto& row : c.rows) EXPECT_THAT(out, HasSubstr(row)) << name << "\n" << out;
    EXPECT_THAT(out, ::testing::EndsWith(
                         "INFO: Install them, then run the command again; `tarnwick doctor` checks every tool.\n"));
    EXPECT_THAT(out, Not(HasSubstr("automatically")));
  }
}

class CertificatesTest : public ChartPrerequisitesTest {
 protected:
  void SetUp() override {
    fake_.state->home = tmp_.path() + "/home";
    // The answer ends in a newline, which has to be stripped before rootCA-key.pem can be looked
    // up in that directory.
    fake_.Answer("mkcert -CAROOT", {{tmp_.path() + "/ca\n", true}});
  }
  std::string CertDir() const { return tmp_.path() + "/home/.config/tarnwick/certs"; }
  std::string Generate() const { return std::string("bash -c ") + GenerateScript + " [in " + CertDir() + "]"; }

  ScopedTmpDir tmp_{"chart-certificates-test-"};
};

// The key file decides: with rootCA-key.pem in the CA directory the script runs straight after
// `mkcert -CAROOT`, and without it the trust installation comes between the two.
TEST_F(CertificatesTest, TrustIsInstalledOnlyWhenTheAuthorityKeyIsMissing) {
  fake_.state->files.insert(tmp_.path() + "/ca/rootCA-key.pem");
  fake_.Answer(Generate(), {{"", true}});
  EXPECT_FALSE(CertificateInstaller(fake_.host()).ForceRegenerate(Background()));
  EXPECT_EQ(fake_.state->runs, (std::vector<std::string>{"mkcert -CAROOT", Generate()}));
  EXPECT_TRUE(sys::IsDir(CertDir()));

  fake_.state->files.clear();
  // Only the record is reset; the answers for -CAROOT and the script were not used up and serve
  // the second run.
  fake_.state->runs.clear();
  fake_.Answer("bash -c TRUST_STORES=nss mkcert -install 2>&1", {{"Created a new local CA", true}});
  EXPECT_FALSE(CertificateInstaller(fake_.host()).ForceRegenerate(Background()));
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

// The captured attempt is repeated on the terminal only when it failed and its output speaks of a
// password. The first case then succeeds, the second fails with the attached run's error, and the
// third fails at once although an attached run would have worked. No CA key file is scripted, so
// each case has to install trust.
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

// The cases run in order on one host and build on each other: the key file added by the first is
// still there for the second, so only the script fails, and the third takes mkcert away.
// RegenerateCertificatesOnly turns each failure into a warning and returns no error.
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
    Installer installer(NewPrerequisiteChecker(fake_.host()), io);
    EXPECT_FALSE(installer.RegenerateCertificatesOnly(Background()));
    EXPECT_EQ(io->OutText(), c.want);
  }
  fake_.state->home.clear();
  // mkcert goes back on the path so that the unknown home directory is the only fault left.
  // ForceRegenerate is called directly because it returns the error that the refresh only prints.
  fake_.state->onPath.insert("mkcert");
  EXPECT_EQ(CertificateInstaller(fake_.host()).ForceRegenerate(Background()).Message(),
            "failed to get home directory: home directory is not known");
}

}  // namespace
}  // namespace tarnwick::chart::prerequisites
