/*
 * Checks the chart value types: when an install configuration counts as having an app-of-apps
 * source, how deployment modes are looked up and compared, and how ingress and SaaS settings go to
 * and from JSON. The tests share no state and compare against exact values or text. The default
 * nlohmann::json object sorts its keys, so the expected strings list them alphabetically, not in
 * the order the structs declare them.
 */
#include "internal/chart/utils/types/types.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarnwick::chart::utils::types {
namespace {

using namespace std::chrono_literals;

TEST(ChartInstallConfig, HasAppOfAppsNeedsARecordWithARepository) {
  ChartInstallConfig none;
  EXPECT_FALSE(none.HasAppOfApps());

  // A new record already names a repository, as the last case shows, so it has to be blanked to
  // get a record without one.
  ChartInstallConfig emptyRepo{.AppOfApps = models::NewAppOfAppsConfig()};
  emptyRepo.AppOfApps->GitHubRepo = "";
  EXPECT_FALSE(emptyRepo.HasAppOfApps());

  ChartInstallConfig withRepo{.AppOfApps = models::NewAppOfAppsConfig()};
  EXPECT_TRUE(withRepo.HasAppOfApps());

  // Copies share the record: a change made by one step is seen by the next.
  ChartInstallConfig copy = withRepo;
  copy.AppOfApps->GitHubBranch = "changed";
  EXPECT_EQ(withRepo.AppOfApps->GitHubBranch, "changed");
}

// The modes a user names, in the order they are offered, and the internal
// mode each stands for; names are matched exactly.
TEST(DeploymentModeChoices, NameTheModesInOrderAndMatchExactly) {
  EXPECT_EQ(DeploymentModeNames(), (std::vector<std::string>{"oss-tenant", "saas-tenant", "saas-shared"}));
  EXPECT_EQ(DeploymentModeNameList(), "oss-tenant, saas-tenant, saas-shared");
  const std::pair<std::string_view, std::string_view> known[] = {
      {"oss-tenant", DeploymentModeOSS}, {"saas-tenant", DeploymentModeSaaS}, {"saas-shared", DeploymentModeSaaSShared}};
  for (const auto& [name, mode] : known) {
    const DeploymentModeChoice* choice = FindDeploymentModeChoice(name);
    // ASSERT leaves the test on null, before the next line dereferences the pointer.
    ASSERT_NE(choice, nullptr) << name;
    EXPECT_EQ(choice->Mode, mode);
  }
  // Near misses give null, not a default choice: the internal value oss is no choice name, and a
  // difference in case, a trailing space or an underscore is not forgiven.
  for (std::string_view unknown : {"", "oss", "saas", "OSS-TENANT", "oss-tenant ", "saas_shared"}) {
    EXPECT_EQ(FindDeploymentModeChoice(unknown), nullptr) << unknown;
  }
}

TEST(DeploymentMode, ComparesByTextAndKnowsTheSaaSModes) {
  EXPECT_EQ(DeploymentMode("oss"), DeploymentModeOSS);
  EXPECT_NE(DeploymentMode("oss-tenant"), DeploymentModeOSS);
  EXPECT_FALSE(DeploymentMode(DeploymentModeOSS).IsSaaS());
  EXPECT_TRUE(DeploymentMode(DeploymentModeSaaS).IsSaaS());
  EXPECT_TRUE(DeploymentMode(DeploymentModeSaaSShared).IsSaaS());
  EXPECT_FALSE(DeploymentMode("SaaS").IsSaaS());
}

TEST(IngressConfigJSON, UsesTheDeclaredKeysAndLeavesOutEmptyOptionalOnes) {
  IngressConfig bare{.Type = IngressTypeLocalhost};
  EXPECT_EQ(nlohmann::json(bare).dump(), R"({"type":"localhost"})");

  NgrokConfig minimal{.AuthToken = "tok", .APIKey = "key", .Domain = "d.example"};
  // A false useAllowedIPs is still written, while the empty address list and the unset
  // registration fields are left out.
  EXPECT_EQ(nlohmann::json(minimal).dump(),
            R"({"apiKey":"key","authtoken":"tok","domain":"d.example","useAllowedIPs":false})");

  IngressConfig full{.Type = IngressTypeNgrok,
                     .NgrokConfig = NgrokConfig{
                         .AuthToken = "tok",
                         .APIKey = "key",
                         .Domain = "d.example",
                         .UseAllowedIPs = true,
                         .AllowedIPs = {"10.0.0.0/8", "192.168.1.1/32"},
                         .RegistrationCompleted = true,
                         .RegistrationStartTime = std::chrono::system_clock::time_point(1714558830s + 250ms),
                     }};
  nlohmann::json j = full;
  // 1714558830 s is 10:20:30 UTC on that day; the 250 ms come out as .25, without trailing zeros.
  EXPECT_EQ(j["ngrok"]["registrationStartTime"], "2024-05-01T10:20:30.25Z");
  EXPECT_EQ(j["ngrok"]["allowedIPs"].size(), 2u);
  EXPECT_EQ(j.get<IngressConfig>(), full);

  // The passwords are read but never written.
  SaaSConfig saas{.RepositoryPassword = "r-secret", .ConfigRepositoryPassword = "c-secret", .SaaSBranch = "s",
                  .OSSBranch = "o"};
  EXPECT_EQ(nlohmann::json(saas).dump(), R"({"ossBranch":"o","saasBranch":"s"})");
  EXPECT_EQ(nlohmann::json::parse(
                R"({"configRepositoryPassword":"c-secret","ossBranch":"o","repositoryPassword":"r-secret","saasBranch":"s"})")
                .get<SaaSConfig>(),
            saas);
}

TEST(NgrokConfigJSON, ReadsTimesWithOffsets) {
  auto read = [](const char* text) {
    return nlohmann::json{{"registrationStartTime", text}}.get<NgrokConfig>().RegistrationStartTime;
  };
  auto want = std::chrono::system_clock::time_point(1714558830s);
  EXPECT_EQ(read("2024-05-01T10:20:30Z"), want);
  // The offset is taken off to reach UTC: 12:20:30 minus 2 h, and below 05:50:30 plus 4 h 30 min,
  // are both 10:20:30.
  EXPECT_EQ(read("2024-05-01T12:20:30+02:00"), want);
  EXPECT_EQ(read("2024-05-01T05:50:30.000-04:30"), want);
  EXPECT_THROW(read("01/05/2024"), std::exception);
}

}  // namespace
}  // namespace tarnwick::chart::utils::types
