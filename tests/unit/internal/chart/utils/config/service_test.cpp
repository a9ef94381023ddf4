/*
 * Checks that initialization prepares the log and certificate directories and passes on a failure
 * of either, and that building an install configuration completes the record it is given. Every
 * service gets its own log and home paths under a temporary directory.
 */
#include "internal/chart/utils/config/service.h"

#include <gtest/gtest.h>

#include "platform/sys/fs.h"

namespace tarnwick::chart::utils::config {
namespace {

namespace sys = platform::sys;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "service-test-", dir_)); }

  Service Make(std::string logDir, std::string home) {
    return Service(shared::config::SystemService(std::move(logDir)),
                   PathResolver([home] { return home; }, [] { return std::string("/unused"); }));
  }

  sys::TempDirectory dir_;
};

// Not even the home directory exists beforehand, so missing parents have to be created as well.
TEST_F(ServiceTest, InitializeCreatesTheLogAndCertificateDirectories) {
  std::string logDir = dir_.path() + "/logs";
  std::string home = dir_.path() + "/home";
  EXPECT_FALSE(Make(logDir, home).Initialize());
  EXPECT_TRUE(sys::IsDir(logDir));
  EXPECT_TRUE(sys::IsDir(home + "/.config/tarnwick/certs"));
}

// A plain file used as a parent directory blocks creation for every user. Permission bits would
// not, because root ignores them.
TEST_F(ServiceTest, InitializeReturnsEitherFailureUnchanged) {
  std::string file = dir_.path() + "/file";
  ASSERT_FALSE(sys::WriteFileAtomic(file, "x", 0644));

  auto logErr = Make(file + "/logs", dir_.path() + "/home").Initialize();
  ASSERT_TRUE(logErr);
  EXPECT_EQ(logErr.Message().rfind("system initialization failed: failed to setup log directory " + file + "/logs", 0),
            0u)
      << logErr.Message();

  // The home is a plain file, so the certificate directory cannot be made.
  auto certErr = Make(dir_.path() + "/logs", file).Initialize();
  ASSERT_TRUE(certErr);
  // Compared whole, unlike the log error: no prefix is added, and the path named is the file in
  // the way and not the certificate directory below it.
  EXPECT_EQ(certErr.Message(), "mkdir " + file + ": not a directory");
}

TEST_F(ServiceTest, BuildInstallConfigFillsOnlyAMissingCertificateDirectory) {
  std::string home = dir_.path() + "/home";
  Service service = Make(dir_.path() + "/logs", home);

  auto record = models::NewAppOfAppsConfig();
  auto config = service.BuildInstallConfig(true, false, true, "dev", record);
  EXPECT_EQ(config.ClusterName, "dev");
  EXPECT_TRUE(config.Force);
  EXPECT_FALSE(config.DryRun);
  EXPECT_TRUE(config.Verbose);
  EXPECT_FALSE(config.Silent);
  EXPECT_FALSE(config.NonInteractive);
  // Both sides must refer to the same record. The certificate directory is filled in on the
  // caller's own object, which is why the next check can read it through "record".
  EXPECT_EQ(config.AppOfApps, record);
  EXPECT_EQ(record->CertDir, home + "/.config/tarnwick/certs");

  auto custom = models::NewAppOfAppsConfig();
  custom->CertDir = "/custom/certs";
  // A directory that is already set wins over the resolved one.
  EXPECT_EQ(service.BuildInstallConfig(false, false, false, "x", custom).AppOfApps->CertDir, "/custom/certs");

  // A null record is accepted and stays null, so there is nothing to fill in.
  auto bare = service.BuildInstallConfig(false, true, false, "x", nullptr);
  EXPECT_EQ(bare.AppOfApps, nullptr);
  EXPECT_FALSE(bare.HasAppOfApps());
}

}  // namespace
}  // namespace tarnwick::chart::utils::config
