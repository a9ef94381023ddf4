/*
 * Feeds literal command output to the counting helpers behind the estimates of how many
 * applications to expect, and checks the number each returns.
 */
#include "internal/chart/providers/argocd/applications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::chart::providers::argocd {
namespace {

TEST(EstimateCounts, FollowTheirOwnRules) {
  EXPECT_EQ(CountFields("  a b\tc\n\nd  "), 4u);
  EXPECT_EQ(CountFields(""), 0u);
  // A line that holds only spaces does not count, so just `a` and `b` remain.
  EXPECT_EQ(CountNonBlankLines("a\n  \nb\n\n"), 2u);
  EXPECT_EQ(CountLinesWithPrefix("Application:a\nAppProject:p\nApplication:b\n", "Application:"), 2u);
  EXPECT_EQ(CountArgoCDClientApplications("app-of-apps\nargocd/app-of-apps\nargocd/grafana\n\n"), 2u);
  EXPECT_EQ(EstimateFromHelmValues("apps:\n  - name: a\n    repoURL: x\n  - name: b\n    repoURL: y\n"
                                   "    targetRevision: main\n  - name: c\n"),
            3u);
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
