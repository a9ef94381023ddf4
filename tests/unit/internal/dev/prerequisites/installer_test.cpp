/*
 * Checks what the development commands require before they run: certain tools on the path and at
 * least one cluster. Most tests use a made-up host whose lookup answers from a set of names, and a
 * listing callback that returns a prepared list and counts its calls. The tools are checked first
 * and the clusters after them, which the call count makes visible. Missing tools and an empty list
 * are explained on screen and come back as reported errors, while a failed listing comes back with
 * nothing printed.
 */
#include "internal/dev/prerequisites/installer.h"

#include <gtest/gtest.h>

#include <set>

#include "support/scripted_prompter.h"
#include "internal/shared/errors/handler.h"
#include "platform/sys/fs.h"
#include "internal/shared/executor/real_executor.h"
#include "support/fake_clock.h"

namespace tarnwick::dev::prerequisites {
namespace {

using cluster::models::ClusterInfo;
using platform::prompt::ScriptedPrompter;

// Builds a host on which just the named programs are found. An empty path means not found, so a
// tool left out of the set counts as missing. Nothing beyond the lookup and the platform is set
// here.
Host HostWith(std::set<std::string> installed, Platform platform = Platform::Linux) {
  Host host;
  // The set is captured by value because the lookup outlives this function's parameter.
  host.lookPath = [installed](const std::string& program) {
    return installed.contains(program) ? "/usr/bin/" + program : std::string();
  };
  host.platform = platform;
  return host;
}

// Holds what a checker needs and what the tests look at afterwards. The checker's listing callback
// points back to the harness, so the harness must stay in place and outlive the checkers it makes.
struct Harness {
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::shared_ptr<ScriptedPrompter> prompter =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  // One cluster with default values is enough for the check to pass; tests clear the list to make
  // it fail.
  std::vector<ClusterInfo> clusters = std::vector<ClusterInfo>(1);
  int listCalls = 0;

  Checker Make(std::set<std::string> installed, bool testMode = false) {
    // The list is read when the check runs, not when the checker is made, so a test may still
    // change it in between.
    return Checker(HostWith(std::move(installed)), [this]() -> std::expected<std::vector<ClusterInfo>, Error> {
      ++listCalls;
      return clusters;
    }, testMode, io, prompter);
  }
  // The text of the error f returns, which must have been shown already
  // (the command then fails without another block).
  template <class F>
  std::string Reported(F f) {
    Error err = f();
    EXPECT_TRUE(tarnwick::shared::errors::IsReported(err)) << err.Message();
    return err.Message();
  }
};

// Nothing can be installed for the user, so nothing is asked: only the
// tools that are missing are named, with where to get them.
TEST(DevPrerequisites, MissingToolsAreNamedWithWhereToGetThemAndNothingIsAsked) {
  const std::string jqHelp =
      "jq: Install from https://jqlang.org/download/ or use your package manager, e.g. 'apt-get install jq'";
  const std::string telepresenceHelp = "Install from https://telepresence.io/docs/install/client";
  // The dashes follow the longest help text shown. With jq missing that is jq's line; with
  // telepresence alone it is the shorter one. The first column stays at 13 dashes in both cases,
  // 12 letters of "telepresence" and a blank.
  const struct {
    std::set<std::string> installed;
    std::string error;
    std::string table;
  } cases[] = {
      {{}, "missing prerequisites: telepresence, jq",
       "Tool         | Installation Instructions\n"
       "-------------+-" + std::string(jqHelp.size(), '-') + "\n"
       "telepresence | " + telepresenceHelp + "\n"
       "jq           | " + jqHelp + "\n"},
      {{"jq"}, "missing prerequisites: telepresence",
       "Tool         | Installation Instructions\n"
       "-------------+-" + std::string(telepresenceHelp.size(), '-') + "\n"
       "telepresence | " + telepresenceHelp + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Harness h;
    auto checker = h.Make(c.installed);
    EXPECT_EQ(h.Reported([&] { return checker.CheckInterceptPrerequisites(); }), c.error);
    // The tool names are cut out of the expected error: "missing prerequisites: telepresence, jq"
    // leaves "telepresence, jq" for the warning line.
    EXPECT_EQ(h.io->OutText(), "WARNING: Missing Prerequisites: " + c.error.substr(std::string("missing prerequisites: ").size()) + "\n"
                               "\n"
                               "INFO: Here is where to get them:\n" + c.table +
                               "INFO: Install them, then run the command again; `tarnwick doctor` checks every tool.\n");
    // A missing tool ends the check before the clusters are listed.
    EXPECT_EQ(h.listCalls, 0);
  }
}

TEST(DevPrerequisites, NoClusterFailsAfterTheToolsPassed) {
  Harness h;
  h.clusters.clear();
  // skaffold is the one tool this check needs, so the run gets as far as the clusters.
  auto checker = h.Make({"skaffold"});
  EXPECT_EQ(h.Reported([&] { return checker.CheckScaffoldPrerequisites(); }), "no clusters found");
  EXPECT_EQ(h.io->OutText(), "ERROR: No clusters found. Create a cluster first with: tarnwick cluster create\n");

  Harness failing;
  // The callback that Make() installs cannot fail, so this checker is built by hand.
  Checker listFails(HostWith({"skaffold"}), [] { return std::expected<std::vector<ClusterInfo>, Error>(
                                                      std::unexpected(platform::errors::New("k3d missing"))); },
                    false, failing.io, failing.prompter);
  // A listing that failed is not "no clusters": its own error says why.
  Error err = listFails.CheckScaffoldPrerequisites();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "k3d missing");
  // Nothing was printed, so showing this error is left to the caller.
  EXPECT_EQ(failing.io->OutText(), "");
}

TEST(DevPrerequisites, EverythingInPlacePasses) {
  Harness h;
  EXPECT_FALSE(h.Make({"telepresence", "jq"}).CheckInterceptPrerequisites());
  EXPECT_FALSE(h.Make({"skaffold"}).CheckScaffoldPrerequisites());
  EXPECT_EQ(h.io->OutText(), "");
  // One listing for each of the two checks.
  EXPECT_EQ(h.listCalls, 2);
}

TEST(DevPrerequisites, TestModeSkipsTheToolsButNotTheClusterCheck) {
  Harness h;
  // No tool is installed, yet the check passes, and the count below shows that the cluster list
  // was still read.
  EXPECT_FALSE(h.Make({}, /*testMode=*/true).CheckScaffoldPrerequisites());
  EXPECT_EQ(h.listCalls, 1);
  h.clusters.clear();
  EXPECT_EQ(h.Reported([&] { return h.Make({}, true).CheckInterceptPrerequisites(); }), "no clusters found");
}

TEST(DevPrerequisites, InstallersTellWhereToGetTheirToolOnEachPlatform) {
  struct Case {
    Platform platform;
    std::string jqHelp, skaffoldHelp, telepresenceError;
  } cases[] = {
      {Platform::Linux, "jq: Install from https://jqlang.org/download/ or use your package manager, e.g. 'apt-get install jq'",
       "Download from https://skaffold.dev/docs/install/",
       "automatic Telepresence installation on Linux not supported. Please install from "
       "https://telepresence.io/docs/install/client"},
      {Platform::MacOS, "jq: Install from https://jqlang.org/download/ or use Homebrew 'brew install jq'",
       "Download from https://skaffold.dev/docs/install/ or use Homebrew 'brew install skaffold'",
       "automatic Telepresence installation on macOS not supported. Please install from "
       "https://telepresence.io/docs/install/client"},
  };
  for (const auto& c : cases) {
    Host host = HostWith({}, c.platform);
    EXPECT_EQ(JqInstaller(host).GetInstallHelp(), c.jqHelp);
    EXPECT_EQ(ScaffoldInstaller(host).GetInstallHelp(), c.skaffoldHelp);
    // Install() does not install anything here: it returns an error that names the platform and
    // says where to get the tool.
    EXPECT_EQ(TelepresenceInstaller(host).Install().Message(), c.telepresenceError);
    // rfind() with position 0 can match at the very start alone, which makes this a test for the
    // prefix.
    EXPECT_EQ(ScaffoldInstaller(host).Install().Message().rfind("automatic Skaffold installation on ", 0), 0u);
  }
}

TEST(DevPrerequisites, VersionsComeFromTheToolItself) {
  // This host looks up and runs the programs of the machine the test runs on, unlike the made-up
  // ones above.
  Host real = cluster::prerequisites::HostFor(
      shared::executor::NewRealCommandExecutor(false, false, platform::term::IOStreams::ForTest()),
      platform::sys::LookPathAbsolute, std::make_shared<tarnwick::testing::FakeClock>(),
      platform::context::Background());
  JqInstaller jq(real);
  // Without jq on the machine this part is skipped, so the test does not depend on what is
  // installed.
  if (jq.IsInstalled()) {
    auto version = jq.GetVersion(platform::context::Background());
    ASSERT_TRUE(version) << version.error().Message();
    EXPECT_EQ(version->rfind("jq-", 0), 0u) << *version;
  }
  auto missing = TelepresenceInstaller(HostWith({})).GetVersion(platform::context::Background());
  ASSERT_FALSE(missing);
  // A missing tool is named as such instead of giving the error of a failed program start.
  EXPECT_EQ(missing.error().Message(), "telepresence is not installed");
}

}  // namespace
}  // namespace tarnwick::dev::prerequisites
