/*
 * Checks how an install configuration is assembled from the caller's arguments, a Helm values file
 * and default paths. Each test makes a builder whose home and log directory lie under a temporary
 * directory and whose output is captured, then compares the resulting record and the printed text.
 * The branch is settled in a fixed order: an explicitly given one, then a non-empty string from
 * the values file, then the caller's value.
 */
#include "internal/chart/utils/config/builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sys/fs.h"

namespace tarnwick::chart::utils::config {
namespace {

namespace sys = platform::sys;

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "builder-test-", dir_));
    home_ = dir_.path() + "/home";
    io_ = platform::term::IOStreams::ForTest();
  }

  // The builder takes the stream that io_ holds at this moment, so a test that wants a fresh
  // stream must replace io_ before calling this. The lambda copies the home path and so does not
  // depend on the fixture. The working directory is a dummy path that would show up in a result if
  // the fallback were taken.
  Builder Make() {
    std::string home = home_;
    Service service(shared::config::SystemService(dir_.path() + "/logs"),
                    PathResolver([home] { return home; }, [] { return std::string("/unused"); }));
    return Builder(std::move(service), nullptr, io_);
  }

  // Every call writes the same path, so a case has to build its configuration before the next one
  // replaces the file.
  std::string WriteValues(const std::string& text) {
    std::string path = dir_.path() + "/values.yaml";
    EXPECT_FALSE(sys::WriteFileAtomic(path, text, 0644));
    return path;
  }

  sys::TempDirectory dir_;
  std::string home_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

// The two branches differ so that the result shows which section was read. The saas section is
// disabled, yet saas-shared still takes its branch, so the enabled flags play no part in the
// choice.
constexpr const char* kBothBranches = R"(
deployment:
  oss: {enabled: true, repository: {branch: oss-from-file}}
  saas: {enabled: false, repository: {branch: saas-from-file}}
)";

TEST_F(BuilderTest, BranchComesFromTheValuesFileOrTheCaller) {
  struct Case {
    const char* name;
    const char* values;  // nullptr: no file at the given path
    std::string mode;
    std::string callerBranch;
    std::string wantBranch;
    std::string wantLine;  // verbose narration
    bool explicitBranch = false;  // --github-branch given
  };
  // A file that is absent, malformed or holds a branch of the wrong type raises no error and
  // leaves the caller's branch in place. The last case passes "main", the same value other cases
  // pass as a plain default, so the choice must rest on the flag and not on comparing names.
  Case cases[] = {
      {"oss key for oss", kBothBranches, "oss", "main", "oss-from-file",
       "INFO: 📥 Using branch 'oss-from-file' from Helm values\n"},
      {"oss key for saas", kBothBranches, "saas", "main", "oss-from-file",
       "INFO: 📥 Using branch 'oss-from-file' from Helm values\n"},
      {"oss key without mode", kBothBranches, "", "main", "oss-from-file",
       "INFO: 📥 Using branch 'oss-from-file' from Helm values\n"},
      {"saas key only for saas-shared", kBothBranches, "saas-shared", "main", "saas-from-file",
       "INFO: 📥 Using branch 'saas-from-file' from Helm values\n"},
      {"missing file keeps the caller's", nullptr, "oss", "dev", "dev", "INFO: 📥 Using default branch 'dev'\n"},
      {"empty branch stays empty", nullptr, "oss", "", "", "INFO: 📥 Using default branch ''\n"},
      {"malformed file is like a missing one", "deployment: [unclosed\n", "oss", "dev", "dev",
       "INFO: 📥 Using default branch 'dev'\n"},
      {"top-level sequence is like a missing one", "- a\n", "oss", "dev", "dev",
       "INFO: 📥 Using default branch 'dev'\n"},
      {"empty branch in file keeps the caller's", "deployment: {oss: {repository: {branch: ''}}}\n", "oss", "dev",
       "dev", "INFO: 📥 Using default branch 'dev'\n"},
      {"non-string branch keeps the caller's", "deployment: {oss: {repository: {branch: 12}}}\n", "oss", "dev",
       "dev", "INFO: 📥 Using default branch 'dev'\n"},
      {"--github-branch wins over the file", kBothBranches, "oss", "fix", "fix",
       "INFO: 📥 Using branch 'fix' from --github-branch\n", true},
      {"--github-branch main wins too", kBothBranches, "saas-shared", "main", "main",
       "INFO: 📥 Using branch 'main' from --github-branch\n", true},
  };
  for (const auto& c : cases) {
    // The captured text is compared whole, so lines from earlier cases must not remain in the
    // stream.
    io_ = platform::term::IOStreams::ForTest();
    std::string path = c.values ? WriteValues(c.values) : dir_.path() + "/absent.yaml";
    // The third flag is verbose. It is on here because the narration is part of what is checked.
    auto config = Make().BuildInstallConfigWithCustomHelmPath(false, false, true, false, "dev-cluster",
                                                              "https://example.com/repo.git", c.callerBranch, "",
                                                              path, c.mode, c.explicitBranch);
    ASSERT_TRUE(config.has_value()) << c.name;
    ASSERT_TRUE(config->HasAppOfApps()) << c.name;
    EXPECT_EQ(config->AppOfApps->GitHubBranch, c.wantBranch) << c.name;
    // The path is recorded even if nothing could be read from it. Only the branch falls back.
    EXPECT_EQ(config->AppOfApps->ValuesFile, path) << c.name;
    EXPECT_EQ(io_->OutText(), c.wantLine) << c.name;
  }
}

TEST_F(BuilderTest, RecordFieldsAndSwitches) {
  auto config = Make().BuildInstallConfigWithCustomHelmPath(true, true, false, true, "dev-cluster",
                                                            "https://example.com/repo.git", "b", "/my/certs", "", "");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->ClusterName, "dev-cluster");
  EXPECT_TRUE(config->Force);
  EXPECT_TRUE(config->DryRun);
  EXPECT_FALSE(config->Verbose);
  // Silent and NonInteractive both come out true from the single fourth flag.
  EXPECT_TRUE(config->Silent);
  EXPECT_TRUE(config->NonInteractive);
  EXPECT_EQ(config->AppOfApps->GitHubRepo, "https://example.com/repo.git");
  EXPECT_EQ(config->AppOfApps->CertDir, "/my/certs");
  EXPECT_EQ(config->AppOfApps->ValuesFile, "");  // no values path given: the default stays
  EXPECT_EQ(config->AppOfApps->ChartPath, "manifests/app-of-apps");
  EXPECT_EQ(config->AppOfApps->Namespace, "argocd");
  EXPECT_EQ(io_->OutText(), "");  // quiet unless verbose

  // An empty certificate directory asks for the default one under the home directory, whereas
  // "/my/certs" above was kept as given.
  auto resolved = Make().BuildInstallConfigWithCustomHelmPath(false, false, false, false, "c",
                                                              "https://example.com/repo.git", "b", "", "", "");
  EXPECT_EQ(resolved->AppOfApps->CertDir, home_ + "/.config/tarnwick/certs");
}

// An empty repository URL leaves the record null. Verbose is on and a mode is given, yet no branch
// line is printed.
TEST_F(BuilderTest, NoRepositoryMeansNoAppOfAppsRecord) {
  auto config = Make().BuildInstallConfigWithCustomHelmPath(false, false, true, false, "c", "", "b", "", "", "oss");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->AppOfApps, nullptr);
  EXPECT_FALSE(config->HasAppOfApps());
  EXPECT_FALSE(config->Silent);
  EXPECT_EQ(io_->OutText(), "");
}

// The default file name is relative, so the test has to move into the directory that holds it. The
// working directory belongs to the whole process, so it is restored before the results are checked
// and a failed comparison cannot leave it changed for other tests.
TEST_F(BuilderTest, EmptyValuesPathReadsHelmValuesInTheWorkingDirectory) {
  ASSERT_FALSE(sys::WriteFileAtomic(dir_.path() + "/helm-values.yaml", kBothBranches, 0644));
  std::string previous = sys::WorkingDir();
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  std::string oss = getBranchForDeploymentMode("", "oss");
  std::string shared = getBranchForDeploymentMode("", "saas-shared");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  EXPECT_EQ(oss, "oss-from-file");
  EXPECT_EQ(shared, "saas-from-file");
}

}  // namespace
}  // namespace tarnwick::chart::utils::config
