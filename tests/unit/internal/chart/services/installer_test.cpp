/*
 * Checks that a second install attempt goes on from the step that failed in the first one. Two
 * fakes, one per service, write the names of their steps into a single log held by Steps, so the
 * order across both services can be compared as one list. A scripted error makes one step fail
 * once, then the same Installer is called again. The part of the log added by that second call,
 * together with the printed line, shows where it resumed.
 */
#include "internal/chart/services/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "internal/chart/models/appofapps.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::services {
namespace {

using platform::context::Background;
using platform::context::Context;
using platform::errors::Error;
using ::testing::ElementsAreArray;
using utils::types::ChartInfo;
using utils::types::ChartInstallConfig;

// The Argo CD service, keeping the log of every step: each answers with the
// next scripted error for it (none: success).
struct Steps : utils::types::ArgoCDService {
  std::vector<std::string> log;
  std::map<std::string, std::deque<Error>> failures;

  // The name is logged before the script is consulted, so a failed step appears in the log too.
  // Looking up a step that has no script creates an empty queue, which counts as success.
  Error step(const std::string& name) {
    log.push_back(name);
    auto& queue = failures[name];
    if (queue.empty()) return {};
    Error err = queue.front();
    queue.pop_front();
    return err;
  }
  Error Install(const Context&, ChartInstallConfig) override { return step("argocd"); }
  Error WaitForApplications(const Context&, ChartInstallConfig) override { return step("wait"); }
  std::expected<ChartInfo, Error> GetStatus(const Context&) override { return ChartInfo{}; }
  std::expected<bool, Error> IsInstalled(const Context&) override { return false; }
};

// The app-of-apps service, logging into the same steps.
struct AppOfAppsSide : utils::types::AppOfAppsService {
  explicit AppOfAppsSide(std::shared_ptr<Steps> steps) : steps(std::move(steps)) {}
  Error Install(const Context&, ChartInstallConfig) override { return steps->step("app-of-apps"); }
  std::expected<ChartInfo, Error> GetStatus(const Context&, const std::string&) override { return ChartInfo{}; }
  std::expected<bool, Error> IsInstalled(const Context&, const std::string&) override { return false; }
  std::shared_ptr<Steps> steps;
};

ChartInstallConfig Config() {
  ChartInstallConfig config;
  config.ClusterName = "dev";
  config.AppOfApps = models::NewAppOfAppsConfig();
  config.AppOfApps->GitHubRepo = "https://example.test/charts.git";
  return config;
}

TEST(ChartInstallerTest, ARetryResumesFromTheStepThatFailed) {
  struct Case {
    std::string failing;                  // the step that fails once
    std::vector<std::string> secondCall;  // what the next attempt runs
    std::string said;                     // the line that says where it resumes
  };
  for (const auto& c : std::vector<Case>{
           {"argocd", {"argocd", "app-of-apps", "wait"}, ""},
           {"app-of-apps", {"app-of-apps", "wait"}, "Argo CD was installed by this run; going on with the app-of-apps chart"},
           {"wait", {"wait"}, "Argo CD and the app-of-apps chart were installed by this run; waiting for the applications again"},
       }) {
    SCOPED_TRACE(c.failing);
    auto steps = std::make_shared<Steps>();
    steps->failures[c.failing].push_back(platform::errors::New("transient"));
    auto io = platform::term::IOStreams::ForTest();
    // Both attempts go through this one object and each gets a fresh Config(), so the config
    // cannot be what carries the progress over. A new Installer per attempt would defeat the test.
    Installer installer(steps, std::make_shared<AppOfAppsSide>(steps), io);

    ASSERT_TRUE(installer.InstallChartsWithContext(Background(), Config()));
    // Marks the end of the first attempt in the shared log. If that attempt logged three steps,
    // the comparison below starts at index 3 and sees only what the second call added.
    const std::size_t first = steps->log.size();
    EXPECT_FALSE(installer.InstallChartsWithContext(Background(), Config()));
    EXPECT_THAT(std::vector<std::string>(steps->log.begin() + static_cast<long>(first), steps->log.end()),
                ElementsAreArray(c.secondCall));
    if (c.said.empty()) {
      // Nothing was completed before the failure, so there is no resumption to announce and the
      // output must stay empty.
      EXPECT_EQ(io->OutText(), "");
    } else {
      EXPECT_EQ(io->OutText(), "INFO: " + c.said + "\n");
    }
  }
}

}  // namespace
}  // namespace tarnwick::chart::services
