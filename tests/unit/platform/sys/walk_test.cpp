/*
 * Builds small trees in a temporary folder and compares the paths and errors that a search for two
 * fixed file names reports. The fixture's helpers create files, directories and links below that
 * folder, and Find runs the walk with callbacks that collect into two lists. The tests cover which
 * entries count as matches, how result paths are spelled, what happens to unreadable directories,
 * and directories too large for one read.
 */
#include "platform/sys/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/sys/fs.h"

namespace platform::sys {
namespace {

namespace fs = std::filesystem;

class FindByNameTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(TempDirectory::Create(TempDir(), "walk-", dir_)); }

  void File(const std::string& rel) {
    fs::create_directories(fs::path(dir_.path() + "/" + rel).parent_path());
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before a walk starts.
    std::ofstream(dir_.path() + "/" + rel) << "x";
  }
  void Dir(const std::string& rel) { fs::create_directories(dir_.path() + "/" + rel); }
  void Link(const std::string& target, const std::string& rel) { fs::create_symlink(target, dir_.path() + "/" + rel); }

  // Sorted matches and errors of a walk from root.
  std::pair<std::vector<std::string>, std::vector<std::string>> Find(const std::string& root) {
    std::vector<std::string> found, errors;
    FindOptions options;
    // The match arrives as a view; building a string from it keeps the result independent of the
    // walker's buffer.
    options.on_match = [&](std::string_view p) { found.emplace_back(p); };
    options.on_error = [&](const std::string& p, const errors::Error& e) { errors.push_back(p + ": " + e.Message()); };
    FindByName(root, {"skaffold.yaml", "skaffold.yml"}, options);
    // Directory order depends on the file system, so matches are sorted before comparison. Errors
    // keep the order they were reported in.
    std::sort(found.begin(), found.end());
    return {found, errors};
  }

  TempDirectory dir_;
};

TEST_F(FindByNameTest, VisitsEveryDirectoryButFollowsNoLink) {
  File("svc/skaffold.yaml");
  File("svc/node_modules/pkg/skaffold.yml");
  File(".git/hooks/skaffold.yaml");
  File("build/out/deep/er/still/skaffold.yaml");
  // Differs in case from the wanted name, and the next one merely begins with it; neither may
  // appear in the result.
  File("svc/Skaffold.yaml");
  File("svc/skaffold.yaml.bak");
  File("dirs/skaffold.yaml/inner/skaffold.yml");  // a directory with the name: walked, not taken
  File("elsewhere/skaffold.yaml");
  Link(dir_.path() + "/elsewhere", "svc/linked-dir");                  // not followed
  Dir("other");
  Link(dir_.path() + "/elsewhere/skaffold.yaml", "other/skaffold.yml");  // a link is not a directory: taken

  auto [found, errors] = Find(dir_.path());
  const std::string r = dir_.path();
  EXPECT_EQ(found, (std::vector<std::string>{r + "/.git/hooks/skaffold.yaml", r + "/build/out/deep/er/still/skaffold.yaml",
                                             r + "/dirs/skaffold.yaml/inner/skaffold.yml",
                                             r + "/elsewhere/skaffold.yaml", r + "/other/skaffold.yml",
                                             r + "/svc/node_modules/pkg/skaffold.yml", r + "/svc/skaffold.yaml"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(FindByNameTest, PathsAreTheRootJoinedWithTheRelativePath) {
  // Creates the directory to change into; the file itself matches neither name.
  File("work/.keep");
  File("shop/cart/skaffold.yaml");
  File("skaffold.yaml");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the results are compared.
  const std::string cwd = WorkingDir();
  ASSERT_EQ(::chdir((dir_.path() + "/work").c_str()), 0);
  // Run from work, so the root is the temporary folder. Extra slashes at the end of the root
  // collapse to one, and the root "." below adds no "./" prefix.
  auto [parent, e1] = Find("../");
  auto [parentPlain, e2] = Find("..//");
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  auto [dot, e3] = Find(".");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(parent, (std::vector<std::string>{"../shop/cart/skaffold.yaml", "../skaffold.yaml"}));
  EXPECT_EQ(parentPlain, parent);
  EXPECT_EQ(dot, (std::vector<std::string>{"shop/cart/skaffold.yaml", "skaffold.yaml"}));
}

TEST_F(FindByNameTest, UnreadablePathsAreReportedAndSkipped) {
  auto [none, errors] = Find(dir_.path() + "/missing");
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(errors.size(), 1u);
  // The part before the first colon is the path passed to on_error; the message then names the
  // path again.
  EXPECT_EQ(errors[0], dir_.path() + "/missing: open " + dir_.path() + "/missing: no such file or directory");

  if (::geteuid() == 0) return;  // root reads every directory
  File("locked/skaffold.yaml");
  File("open/skaffold.yaml");
  // Mode 0 makes opening the directory fail. The walk must still reach its sibling, and the mode
  // is restored before the checks, which may return early.
  ASSERT_EQ(::chmod((dir_.path() + "/locked").c_str(), 0), 0);
  auto [found, lockedErrors] = Find(dir_.path());
  ::chmod((dir_.path() + "/locked").c_str(), 0755);
  EXPECT_EQ(found, std::vector<std::string>{dir_.path() + "/open/skaffold.yaml"});
  ASSERT_EQ(lockedErrors.size(), 1u);
  EXPECT_TRUE(lockedErrors[0].starts_with(dir_.path() + "/locked: open")) << lockedErrors[0];
}

TEST_F(FindByNameTest, LargeDirectoriesAreReadCompletely) {
  // More entries than one read of the directory returns (about 170 KB of
  // records against 64 KB reads).
  for (int i = 0; i < 3000; ++i) File("many/an-entry-with-a-long-enough-name-" + std::to_string(i));
  File("many/skaffold.yaml");
  // A subdirectory in the crowded folder must be noticed and entered too, which gives the second
  // match.
  File("many/sub/skaffold.yml");
  auto [found, errors] = Find(dir_.path() + "/many");
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace platform::sys
