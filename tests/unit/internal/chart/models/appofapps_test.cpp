/*
 * Checks the default app-of-apps settings and how a record's repository, chart path and branch are
 * joined into one git URL.
 */
#include "internal/chart/models/appofapps.h"

#include <gtest/gtest.h>

#include "internal/chart/utils/config/settings.h"

namespace tarnwick::chart::models {
namespace {

TEST(NewAppOfAppsConfig, StartsFromTheDefaults) {
  auto config = NewAppOfAppsConfig();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GitHubRepo, utils::config::DefaultOSSRepositoryURL);
  EXPECT_EQ(config->GitHubBranch, "main");
  EXPECT_EQ(config->ChartPath, "manifests/app-of-apps");
  EXPECT_EQ(config->CertDir, "");
  EXPECT_EQ(config->ValuesFile, "");
  EXPECT_EQ(config->Namespace, "argocd");
  EXPECT_EQ(config->Timeout, "60m");
  // Each call hands out its own record.
  EXPECT_NE(NewAppOfAppsConfig(), config);
}

// The result is git+ and the repository, then @ and the chart path, then ?ref= and the branch.
// Only a final .git is removed, and only once: repo.git.git becomes repo.git, while repo.github is
// left alone because .git is not at its end. An empty branch still leaves ?ref= in place.
TEST(AppOfAppsConfig, GitURLDropsOneTrailingGitSuffix) {
  struct Case {
    std::string repo, chartPath, branch, want;
  };
  Case cases[] = {
      {"https://example.com/org/repo.git", "manifests/app-of-apps", "main",
       "git+https://example.com/org/repo@manifests/app-of-apps?ref=main"},
      {"https://example.com/org/repo", "charts/x", "feature/y", "git+https://example.com/org/repo@charts/x?ref=feature/y"},
      {"https://example.com/org/repo.git.git", "c", "b", "git+https://example.com/org/repo.git@c?ref=b"},
      {"https://example.com/org/repo.github", "c", "", "git+https://example.com/org/repo.github@c?ref="},
  };
  for (const auto& c : cases) {
    AppOfAppsConfig config{.GitHubRepo = c.repo, .GitHubBranch = c.branch, .ChartPath = c.chartPath};
    EXPECT_EQ(config.GetGitURL(), c.want);
  }
}

}  // namespace
}  // namespace tarnwick::chart::models
