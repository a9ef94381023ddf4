/*
 * Checks where certificates, values and manifests are located, and what is returned when the home
 * or working directory is unknown. The resolver receives both directories as functions, so the
 * tests pass in fixed strings and leave the environment alone.
 */
#include "internal/chart/utils/config/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sys/fs.h"

namespace tarnwick::chart::utils::config {
namespace {

namespace sys = platform::sys;

class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "paths-test-", dir_));
    // The mode check below expects exactly 0755, which is what 0777 or 0755 becomes under a umask
    // of 022. A stricter one such as 077 would leave 0700. The umask applies to the whole process,
    // so TearDown puts the old one back.
    old_umask_ = ::umask(022);
  }
  void TearDown() override { ::umask(old_umask_); }

  // The string is captured by value, so the function stays valid after the argument is gone.
  static std::function<std::string()> Fixed(std::string value) {
    return [value] { return value; };
  }

  sys::TempDirectory dir_;
  mode_t old_umask_ = 0;
};

TEST_F(PathResolverTest, CertificateDirectoryIsCreatedUnderHome) {
  std::string home = sys::JoinPath(dir_.path(), "home");
  PathResolver resolver(Fixed(home), Fixed("/unused"));
  std::string want = home + "/.config/tarnwick/certs";
  EXPECT_EQ(resolver.GetCertificateDirectory(), want);
  struct stat st{};
  ASSERT_EQ(::stat(want.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  CertificateFiles files = resolver.GetCertificateFiles();
  EXPECT_EQ(files.CertFile, want + "/localhost.pem");
  EXPECT_EQ(files.KeyFile, want + "/localhost-key.pem");
}

TEST_F(PathResolverTest, FallsBackWhenHomeOrWorkingDirectoryIsUnknown) {
  // Home unknown: a path under the working directory, not created.
  PathResolver noHome(Fixed(""), Fixed(dir_.path()));
  std::string want = dir_.path() + "/internal/chart/prerequisites/certs";
  EXPECT_EQ(noHome.GetCertificateDirectory(), want);
  // "internal" is the first component of the returned path, so its absence shows that no part of
  // it was made.
  EXPECT_FALSE(sys::Exists(dir_.path() + "/internal"));

  PathResolver nothing(Fixed(""), Fixed(""));
  EXPECT_EQ(nothing.GetCertificateDirectory(), "");
  // With no directory the file name stands alone, without a leading slash that would point to the
  // root.
  EXPECT_EQ(nothing.GetCertificateFiles().CertFile, "localhost.pem");

  // A home where the directory cannot be made still yields the path.
  std::string fileHome = sys::JoinPath(dir_.path(), "not-a-dir");
  ASSERT_FALSE(sys::WriteFileAtomic(fileHome, "x", 0644));
  PathResolver blocked(Fixed(fileHome), Fixed(dir_.path()));
  // The failure to create the directory is not visible in this result, so a returned path is no
  // proof that the directory exists.
  EXPECT_EQ(blocked.GetCertificateDirectory(), fileHome + "/.config/tarnwick/certs");
}

// Both inputs are empty here, which shows that these relative paths depend on neither of them.
TEST_F(PathResolverTest, FixedLocations) {
  PathResolver resolver(Fixed(""), Fixed(""));
  EXPECT_EQ(resolver.GetHelmValuesFile(), "./helm-values.yaml");
  EXPECT_EQ(resolver.GetManifestsDirectory(), "cli/internal/chart/manifests");
  EXPECT_EQ(resolver.GetArgocdValuesFile(), "cli/internal/chart/manifests/argocd-values.yaml");
}

}  // namespace
}  // namespace tarnwick::chart::utils::config
