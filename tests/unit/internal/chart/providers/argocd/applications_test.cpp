#include "internal/chart/providers/argocd/applications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::chart::providers::argocd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ParseApplicationListing, KeepsLinesWithThreeFieldsAndFillsUnknowns) {
  EXPECT_THAT(ParseApplicationListing("  grafana\tHealthy\tSynced\n"
                                      "loki\tProgressing\tOutOfSync\n"
                                      "\n"
                                      "half\tHealthy\n"
                                      "tempo\t\t\n"
                                      " mimir \t Degraded \t Synced \textra\n"),
              ElementsAre(Application{"grafana", "Healthy", "Synced"}, Application{"loki", "Progressing", "OutOfSync"},
                          Application{"tempo", "Unknown", "Unknown"}, Application{"mimir", "Degraded", "Synced"}));
  EXPECT_THAT(ParseApplicationListing(""), IsEmpty());
  EXPECT_THAT(ParseApplicationListing("error: the server doesn't have a resource type \"applications\"\n"
                                      "<html>\x1b[31mgarbage</html>\n"),
              IsEmpty());
}

TEST(ParseApplicationListing, AnApplicationWithoutStatusCountsWhereverItStands) {
  // kubectl prints an application Argo CD has not looked at yet as its name
  // followed by two empty tab-separated fields.
  const Application ready{"a", "Healthy", "Synced"};
  const Application statusLess{"new", "Unknown", "Unknown"};
  const Application other{"z", "Progressing", "OutOfSync"};
  struct Case {
    std::string name;
    std::string output;
    std::vector<Application> want;
  };
  for (const auto& c : std::vector<Case>{
           {"first", "new\t\t\na\tHealthy\tSynced\nz\tProgressing\tOutOfSync\n", {statusLess, ready, other}},
           {"middle", "a\tHealthy\tSynced\nnew\t\t\nz\tProgressing\tOutOfSync\n", {ready, statusLess, other}},
           {"last", "a\tHealthy\tSynced\nz\tProgressing\tOutOfSync\nnew\t\t\n", {ready, other, statusLess}},
           {"last, no final line feed", "a\tHealthy\tSynced\nnew\t\t", {ready, statusLess}},
           {"alone, no final line feed", "new\t\t", {statusLess}},
           {"carriage returns", "a\tHealthy\tSynced\r\nnew\t\t\r\n", {ready, statusLess}},
           {"blank lines around", "\n\na\tHealthy\tSynced\n\nnew\t\t\n\n", {ready, statusLess}},
           {"no name", "\t\t\na\tHealthy\tSynced\n", {ready}},
       }) {
    EXPECT_EQ(ParseApplicationListing(c.output), c.want) << c.name;
  }
}

TEST(NotReadyEntry, NamesWhatIsWrong) {
  struct Case {
    Application app;
    std::string want;
    bool ready;
  };
  for (const auto& c : std::vector<Case>{
           {{"a", "Healthy", "Synced"}, "a (Sync: Synced)", true},
           {{"b", "Healthy", "OutOfSync"}, "b (Sync: OutOfSync)", false},
           {{"c", "Progressing", "Synced"}, "c (Health: Progressing)", false},
           {{"d", "Degraded", "OutOfSync"}, "d (Degraded/OutOfSync)", false},
           {{"e", "Unknown", "Unknown"}, "e (Unknown/Unknown)", false},
           {{"f", "healthy", "synced"}, "f (healthy/synced)", false},  // exact words only
       }) {
    EXPECT_EQ(IsReady(c.app), c.ready) << c.app.Name;
    if (!c.ready) {
      EXPECT_EQ(NotReadyEntry(c.app), c.want);
    }
  }
}

TEST(EstimateCounts, FollowTheirOwnRules) {
  EXPECT_EQ(CountFields("  a b\tc\n\nd  "), 4u);
  EXPECT_EQ(CountFields(""), 0u);
  EXPECT_EQ(CountNonBlankLines("a\n  \nb\n\n"), 2u);
  EXPECT_EQ(CountLinesWithPrefix("Application:a\nAppProject:p\nApplication:b\n", "Application:"), 2u);
  EXPECT_EQ(CountArgoCDClientApplications("app-of-apps\nargocd/app-of-apps\nargocd/grafana\n\n"), 2u);
  EXPECT_EQ(EstimateFromHelmValues("apps:\n  - name: a\n    repoURL: x\n  - name: b\n    repoURL: y\n"
                                   "    targetRevision: main\n  - name: c\n"),
            3u);
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
