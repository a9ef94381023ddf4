#include "internal/chart/providers/git/repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/process/process.h"
#include "platform/sys/fs.h"
#include "support/fake_executor.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::providers::git {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using platform::context::Background;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedTmpDir;
namespace sys = platform::sys;

// Runs git for the fixtures, with a fixed identity and no user configuration.
void Git(const std::vector<std::string>& args, const std::string& dir = "") {
  platform::process::Options options;
  options.program = "git";
  options.args = args;
  options.dir = dir;
  options.extra_env = {{"GIT_AUTHOR_NAME", "t"},           {"GIT_AUTHOR_EMAIL", "t@example.com"},
                       {"GIT_COMMITTER_NAME", "t"},        {"GIT_COMMITTER_EMAIL", "t@example.com"},
                       {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  auto [result, err] = platform::process::Run(Background(), options);
  ASSERT_FALSE(err) << "git " << args.front() << ": " << err.Message() << "\n" << result.err;
}

void Write(const std::string& path, const std::string& text) {
  ASSERT_FALSE(sys::MakeDirs(sys::DirName(path), 0755));
  ASSERT_FALSE(sys::WriteFileAtomic(path, text, 0644));
}

// A bare repository with branch "main" (the chart at manifests/app-of-apps)
// and branch "feature" (one more file), reachable over a file URL.
class RepositoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new sys::TempDirectory;
    ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "repository-fixture-", *fixtures_));
    const std::string work = fixtures_->path() + "/work";
    Git({"init", "-q", "-b", "main", work});
    Write(work + "/manifests/app-of-apps/Chart.yaml", "apiVersion: v2\nname: app-of-apps\nversion: 1.0.0\n");
    Git({"add", "."}, work);
    Git({"commit", "-q", "-m", "chart"}, work);
    Git({"checkout", "-q", "-b", "feature"}, work);
    Write(work + "/manifests/app-of-apps/feature.txt", "feature\n");
    Git({"add", "."}, work);
    Git({"commit", "-q", "-m", "feature"}, work);
    Git({"clone", "-q", "--bare", work, fixtures_->path() + "/charts.git"});
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  static std::string BareURL() { return "file://" + fixtures_->path() + "/charts.git"; }

  models::AppOfAppsConfig Record(std::string repo, std::string branch, std::string chartPath = "manifests/app-of-apps") {
    models::AppOfAppsConfig record;
    record.GitHubRepo = std::move(repo);
    record.GitHubBranch = std::move(branch);
    record.ChartPath = std::move(chartPath);
    return record;
  }

  static sys::TempDirectory* fixtures_;
  ScopedTmpDir tmp_{"repository-test-"};
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  Repository repo_{shared::executor::NewRealCommandExecutor(false, false, io_), io_};
};

sys::TempDirectory* RepositoryTest::fixtures_ = nullptr;

TEST_F(RepositoryTest, ClonesTheChosenBranchIntoATemporaryDirectoryAndCleansUp) {
  struct Case {
    std::string branch;
    bool hasFeatureFile;
  };
  for (const auto& c : std::vector<Case>{{"main", false}, {"feature", true}}) {
    auto clone = repo_.CloneChartRepository(Background(), Record(BareURL(), c.branch));
    ASSERT_TRUE(clone.has_value()) << clone.error().Message();
    EXPECT_EQ(sys::DirName(clone->TempDir), tmp_.path());
    EXPECT_THAT(sys::BaseName(clone->TempDir), ::testing::StartsWith("tarnwick-chart-"));
    EXPECT_EQ(clone->ChartPath, clone->TempDir + "/manifests/app-of-apps");
    EXPECT_TRUE(sys::Exists(clone->ChartPath + "/Chart.yaml"));
    EXPECT_EQ(sys::Exists(clone->ChartPath + "/feature.txt"), c.hasFeatureFile) << c.branch;
    repo_.Cleanup(clone->TempDir);
    EXPECT_TRUE(tmp_.Entries().empty());
  }
  EXPECT_EQ(io_->OutText(), "");
}

TEST_F(RepositoryTest, OnlyGitsOwnMissingBranchMessageIsAMissingBranch) {
  auto missingBranch = repo_.CloneChartRepository(Background(), Record(BareURL(), "no-such-branch"));
  ASSERT_FALSE(missingBranch.has_value());
  const auto* branch = platform::errors::As<shared::errors::BranchNotFoundError>(missingBranch.error());
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->Branch, "no-such-branch");
  EXPECT_EQ(missingBranch.error().Message(),
            "branch 'no-such-branch' does not exist in repository. Please check if the branch name is correct or use "
            "'main' branch");
  EXPECT_TRUE(tmp_.Entries().empty());

  // git says "repository '...' does not exist"; the command line says
  // "--branch": neither makes it a missing branch. It is a missing
  // repository, which says what to check.
  for (const std::string& missingRepo : {fixtures_->path() + "/missing", "file://" + fixtures_->path() + "/missing.git"}) {
    auto failed = repo_.CloneChartRepository(Background(), Record(missingRepo, "main"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(platform::errors::As<shared::errors::BranchNotFoundError>(failed.error()), nullptr);
    const auto* access = platform::errors::As<RepositoryAccessError>(failed.error());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->Why, RepositoryAccessError::Reason::NotFound);
    EXPECT_EQ(failed.error().Message(), "repository " + missingRepo +
                                            " was not found: check the address (--github-repo) and, for a private "
                                            "repository, that the token or password in use may read it");
    // git's words travel beside the message, once.
    const auto* failure = platform::errors::As<shared::executor::ToolFailure>(failed.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_THAT(failure->Stderr, HasSubstr("fatal: "));
    EXPECT_TRUE(tmp_.Entries().empty());
  }
}

TEST(PermanentCloneFailureTest, GitsWordsForWhatWaitingCannotMend) {
  using Reason = RepositoryAccessError::Reason;
  struct Case {
    std::string stderrText;
    std::optional<Reason> want;
  };
  for (const auto& c : std::vector<Case>{
           {"remote: Repository not found.\nfatal: repository 'https://github.com/a/b.git/' not found\n",
            Reason::NotFound},
           {"fatal: '/srv/none.git' does not appear to be a git repository\n", Reason::NotFound},
           {"fatal: repository '/srv/none' does not exist\n", Reason::NotFound},
           {"fatal: Authentication failed for 'https://github.com/a/b.git/'\n", Reason::Authentication},
           {"fatal: could not read Username for 'https://github.com': terminal prompts disabled\n",
            Reason::Authentication},
           {"git@github.com: Permission denied (publickey).\n", Reason::Authentication},
           {"fatal: unable to access 'https://github.com/a/b.git/': The requested URL returned error: 403\n",
            Reason::Authentication},
           // Waiting may mend these: retried.
           {"fatal: unable to access 'https://github.com/': Could not resolve host: github.com\n", std::nullopt},
           {"fatal: unable to access 'https://github.com/a/b.git/': The requested URL returned error: 502\n",
            std::nullopt},
       }) {
    EXPECT_EQ(PermanentCloneFailure(c.stderrText), c.want) << c.stderrText;
  }
}

TEST_F(RepositoryTest, AMissingChartPathRemovesTheClone) {
  auto clone = repo_.CloneChartRepository(Background(), Record(BareURL(), "main", "charts/missing"));
  ASSERT_FALSE(clone.has_value());
  EXPECT_EQ(clone.error().Message(), "chart path 'charts/missing' does not exist in repository");
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(RepositoryTest, CleanupIgnoresNothingAndWarnsOnFailure) {
  repo_.Cleanup("");
  const std::string file = tmp_.path() + "/plain-file";
  Write(file, "x");
  repo_.Cleanup(file + "/below");  // a path under a file cannot be removed
  EXPECT_THAT(io_->OutText(), ::testing::StartsWith("Warning: failed to cleanup temporary directory " + file +
                                                    "/below: "));
}

TEST_F(RepositoryTest, AnUnreachableTemporaryDirectoryFailsBeforeGitRuns) {
  tarnwick::testing::ScopedEnv env("TMPDIR", tmp_.path() + "/missing");
  auto exec = std::make_shared<FakeExecutor>();
  Repository repo(exec, io_);
  auto clone = repo.CloneChartRepository(Background(), Record(BareURL(), "main"));
  ASSERT_FALSE(clone.has_value());
  EXPECT_THAT(clone.error().Message(), ::testing::StartsWith("failed to create temporary directory: mkdir "));
}

TEST(SplitCredentials, TakesTheUserInformationOffWebAddressesOnly) {
  struct Case {
    std::string address;
    RepositoryAddress want;
  };
  for (const auto& c : std::vector<Case>{
           {"https://github.com/org/repo.git", {"https://github.com/org/repo.git", "", "", false}},
           {"https://s3cr3t@github.com/org/repo.git", {"https://github.com/org/repo.git", "s3cr3t", "", true}},
           {"https://user:p%40ss%3Aword@git.example.com:8443/a/b", {"https://git.example.com:8443/a/b", "user", "p@ss:word", true}},
           {"HTTP://u:p@host", {"HTTP://host", "u", "p", true}},
           {"https://host/path@with-at", {"https://host/path@with-at", "", "", false}},
           {"ssh://git@github.com/org/repo.git", {"ssh://git@github.com/org/repo.git", "", "", false}},
           {"git@github.com:org/repo.git", {"git@github.com:org/repo.git", "", "", false}},
           {"file:///srv/charts.git", {"file:///srv/charts.git", "", "", false}},
       }) {
    RepositoryAddress got = SplitCredentials(c.address);
    EXPECT_EQ(got.URL, c.want.URL) << c.address;
    EXPECT_EQ(got.Username, c.want.Username) << c.address;
    EXPECT_EQ(got.Password, c.want.Password) << c.address;
    EXPECT_EQ(got.HasCredentials, c.want.HasCredentials) << c.address;
  }
}

TEST(CloneEnvironment, CarriesTheSecretOnlyInVariablesTheHelperReads) {
  auto plain = CloneEnvironment(SplitCredentials("https://github.com/org/repo.git"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, (std::map<std::string, std::string>{{"GIT_TERMINAL_PROMPT", "0"}}));

  auto env = CloneEnvironment(SplitCredentials("https://bot:t0ken@github.com:443/org/repo.git"));
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->at("GIT_CONFIG_COUNT"), "2");
  EXPECT_EQ(env->at("GIT_CONFIG_KEY_0"), "credential.helper");
  EXPECT_EQ(env->at("GIT_CONFIG_VALUE_0"), "");
  EXPECT_EQ(env->at("GIT_CONFIG_KEY_1"), "credential.https://github.com:443.helper");
  EXPECT_THAT(env->at("GIT_CONFIG_VALUE_1"), HasSubstr("$TARNWICK_GIT_PASSWORD"));
  EXPECT_THAT(env->at("GIT_CONFIG_VALUE_1"), Not(HasSubstr("t0ken")));
  EXPECT_EQ(env->at("TARNWICK_GIT_USERNAME"), "bot");
  EXPECT_EQ(env->at("TARNWICK_GIT_PASSWORD"), "t0ken");

  auto broken = CloneEnvironment(SplitCredentials("https://bot:a%0Ab@github.com/org/repo.git"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message(), "repository credentials must not contain line breaks");
}

TEST(CloneCommand, PassesThePlainAddressAfterDoubleDash) {
  ScopedTmpDir tmp("clone-command-test-");
  auto exec = std::make_shared<FakeExecutor>();
  auto io = platform::term::IOStreams::ForTest();
  Repository repo(exec, io);
  models::AppOfAppsConfig record;
  record.GitHubRepo = "https://bot:t0ken@github.com/org/repo.git";
  record.GitHubBranch = "-main";
  record.ChartPath = "chart";
  exec->Expect({"git", "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", "-main", "--",
                "https://github.com/org/repo.git", FakeExecutor::Glob(tmp.path() + "/tarnwick-chart-*")})
      .Fails(128, "fatal: Authentication failed for 'https://github.com/org/repo.git/'");
  auto clone = repo.CloneChartRepository(Background(), record);
  ASSERT_FALSE(clone.has_value());
  EXPECT_THAT(clone.error().Message(), Not(HasSubstr("t0ken")));
  EXPECT_EQ(exec->Options().at(0).Env.at("TARNWICK_GIT_PASSWORD"), "t0ken");
  EXPECT_EQ(Repository::DescribeClone(record, "DIR"),
            "git clone --depth 1 --single-branch --no-tags --branch -main -- https://github.com/org/repo.git DIR");
  EXPECT_TRUE(tmp.Entries().empty());
}

}  // namespace
}  // namespace tarnwick::chart::providers::git
