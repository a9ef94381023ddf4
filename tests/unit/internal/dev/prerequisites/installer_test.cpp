#include "internal/dev/prerequisites/installer.h"

#include <gtest/gtest.h>

#include <set>

#include "support/scripted_prompter.h"
#include "internal/shared/errors/handler.h"
#include "platform/sys/fs.h"

namespace tarnwick::dev::prerequisites {
namespace {

using cluster::models::ClusterInfo;
using platform::prompt::ScriptedPrompter;

Host HostWith(std::set<std::string> installed, Platform platform = Platform::Linux) {
  Host host;
  host.lookPath = [installed](const std::string& program) {
    return installed.contains(program) ? "/usr/bin/" + program : std::string();
  };
  host.platform = platform;
  return host;
}

struct Harness {
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::shared_ptr<ScriptedPrompter> prompter =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  std::vector<ClusterInfo> clusters = std::vector<ClusterInfo>(1);
  int listCalls = 0;

  Checker Make(std::set<std::string> installed, bool testMode = false) {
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

TEST(DevPrerequisites, DecliningTheInstallationShowsWhereToGetEveryMissingTool) {
  Harness h;
  auto checker = h.Make({});
  h.prompter->ExpectConfirm("Would you like me to install them automatically?").No();
  EXPECT_EQ(h.Reported([&] { return checker.CheckInterceptPrerequisites(); }),
            "missing prerequisites: telepresence, jq");
  const std::string jqHelp =
      "jq: Install from https://jqlang.org/download/ or use your package manager, e.g. 'apt-get install jq'";
  EXPECT_EQ(h.io->OutText(),
            "WARNING: Missing Prerequisites: telepresence, jq\n"
            "\n"
            "INFO: Installation skipped. Here are manual installation instructions:\n"
            "Tool         | Installation Instructions\n"
            "-------------+-" + std::string(jqHelp.size(), '-') + "\n"
            "telepresence | Install from https://telepresence.io/docs/install/client\n"
            "jq           | " + jqHelp + "\n");
  EXPECT_TRUE(h.prompter->ConfirmCalls().at(0).default_value) << "Yes is the default";
  EXPECT_EQ(h.listCalls, 0);
}

TEST(DevPrerequisites, AnInstallationThatCannotBeDoneNamesTheToolAndWhereToGetIt) {
  Harness h;
  auto checker = h.Make({"telepresence"});
  h.prompter->ExpectConfirm().Yes();
  Error err = checker.CheckInterceptPrerequisites();
  const std::string why =
      "automatic jq installation on Linux not supported. Please install from https://jqlang.org/download/ or use "
      "your package manager, e.g. 'apt-get install jq'";
  EXPECT_EQ(err.Message(), "failed to install jq: " + why);
  EXPECT_EQ(h.io->OutText(),
            "WARNING: Missing Prerequisites: jq\n"
            "INFO: Starting installation of 1 tool(s): jq\n"
            "[1/1] Installing jq...\n"
            "ERROR: Failed to install jq: " +
                why +
                "\n"
                "INFO: Please install jq manually: jq: Install from https://jqlang.org/download/ or use your package "
                "manager, e.g. 'apt-get install jq'\n");
}

TEST(DevPrerequisites, NoClusterFailsAfterTheToolsPassed) {
  Harness h;
  h.clusters.clear();
  auto checker = h.Make({"skaffold"});
  EXPECT_EQ(h.Reported([&] { return checker.CheckScaffoldPrerequisites(); }), "no clusters found");
  EXPECT_EQ(h.io->OutText(), "ERROR: No clusters found. Create a cluster first with: tarnwick cluster create\n");

  Harness failing;
  Checker listFails(HostWith({"skaffold"}), [] { return std::expected<std::vector<ClusterInfo>, Error>(
                                                      std::unexpected(platform::errors::New("k3d missing"))); },
                    false, failing.io, failing.prompter);
  // A listing that failed is not "no clusters": its own error says why.
  Error err = listFails.CheckScaffoldPrerequisites();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "k3d missing");
  EXPECT_EQ(failing.io->OutText(), "");
}

TEST(DevPrerequisites, EverythingInPlacePasses) {
  Harness h;
  EXPECT_FALSE(h.Make({"telepresence", "jq"}).CheckInterceptPrerequisites());
  EXPECT_FALSE(h.Make({"skaffold"}).CheckScaffoldPrerequisites());
  EXPECT_EQ(h.io->OutText(), "");
  EXPECT_EQ(h.listCalls, 2);
}

TEST(DevPrerequisites, TestModeSkipsTheToolsButNotTheClusterCheck) {
  Harness h;
  EXPECT_FALSE(h.Make({}, /*testMode=*/true).CheckScaffoldPrerequisites());
  EXPECT_EQ(h.listCalls, 1);
  h.clusters.clear();
  EXPECT_EQ(h.Reported([&] { return h.Make({}, true).CheckInterceptPrerequisites(); }), "no clusters found");
}

TEST(DevPrerequisites, AnInterruptedQuestionEndsTheRunCalmly) {
  Harness h;
  h.prompter->ExpectConfirm().Interrupt();
  Error err = h.Make({}).CheckScaffoldPrerequisites();
  EXPECT_TRUE(tarnwick::shared::errors::IsCancellation(err)) << err.Message();
  EXPECT_TRUE(tarnwick::shared::errors::IsReported(err)) << err.Message();
  EXPECT_NE(h.io->OutText().find("Operation cancelled by user."), std::string::npos) << h.io->OutText();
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
    EXPECT_EQ(TelepresenceInstaller(host).Install().Message(), c.telepresenceError);
    EXPECT_EQ(ScaffoldInstaller(host).Install().Message().rfind("automatic Skaffold installation on ", 0), 0u);
  }
}

TEST(DevPrerequisites, VersionsComeFromTheToolItself) {
  Host real = cluster::prerequisites::RealHost();
  JqInstaller jq(real);
  if (jq.IsInstalled()) {
    auto version = jq.GetVersion(platform::context::Background());
    ASSERT_TRUE(version) << version.error().Message();
    EXPECT_EQ(version->rfind("jq-", 0), 0u) << *version;
  }
  auto missing = TelepresenceInstaller(HostWith({})).GetVersion(platform::context::Background());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "telepresence is not installed");
}

}  // namespace
}  // namespace tarnwick::dev::prerequisites
