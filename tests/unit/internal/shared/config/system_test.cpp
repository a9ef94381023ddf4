#include "internal/shared/config/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sys/fs.h"

namespace tarnwick::shared::config {
namespace {

namespace sys = platform::sys;

TEST(SystemService, CreatesOnlyItsOwnDirectoryInsideAnExistingOne) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "system-test-", tmp));
  const std::string root = tmp.path();
  const std::string blocked = sys::JoinPath(root, "blocked");
  ASSERT_FALSE(sys::WriteFileAtomic(blocked, "keep", 0644));
  struct Case {
    std::string log_dir;
    std::string want_error;  // empty: created (or found) as a directory
  };
  Case cases[] = {
      {sys::JoinPath(root, "tarnwick-deployment-logs"), ""},
      // Found the second time: still fine.
      {sys::JoinPath(root, "tarnwick-deployment-logs"), ""},
      // A temporary directory that does not exist is not created, nor its parents.
      {sys::JoinPath(root, "missing/deeper/tarnwick-deployment-logs"),
       "system initialization failed: failed to setup log directory " + root +
           "/missing/deeper/tarnwick-deployment-logs: mkdir " + root +
           "/missing/deeper/tarnwick-deployment-logs: no such file or directory"},
      // A file in the way stays as it is.
      {blocked, "system initialization failed: failed to setup log directory " + blocked + ": mkdir " + blocked +
                    ": not a directory"},
  };
  for (const auto& c : cases) {
    auto err = SystemService(c.log_dir).Initialize();
    EXPECT_EQ(err.Message(), c.want_error) << c.log_dir;
    if (c.want_error.empty()) {
      EXPECT_TRUE(sys::IsDir(c.log_dir)) << c.log_dir;
    }
  }
  EXPECT_FALSE(sys::Exists(sys::JoinPath(root, "missing")));
  std::string kept;
  ASSERT_FALSE(sys::ReadFile(blocked, kept));
  EXPECT_EQ(kept, "keep");
  struct stat st{};
  ASSERT_EQ(::stat(sys::JoinPath(root, "tarnwick-deployment-logs").c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
}

}  // namespace
}  // namespace tarnwick::shared::config
