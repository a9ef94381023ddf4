#include "platform/sys/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::sys {
namespace {

namespace fs = std::filesystem;

class WriteFileAtomicTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(TempDirectory::Create(TempDir(), "fs-", dir_)); }

  std::string P(const std::string& rel) const { return dir_.path() + "/" + rel; }
  std::string Read(const std::string& rel) const {
    std::string text;
    EXPECT_FALSE(ReadFile(P(rel), text));
    return text;
  }
  // Names in the folder, so a leftover temporary file shows.
  std::vector<std::string> Entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(P(rel))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDirectory dir_;
};

// A link kept in one folder to a file in another (a dotfiles folder) stays a
// link: the content goes to the file at the end of the chain, with the mode
// asked for, and no temporary file is left in either folder.
TEST_F(WriteFileAtomicTest, ALinkStaysALinkAndItsTargetGetsTheContent) {
  struct Case {
    const char* name;
    std::string link;    // where the link chain starts (relative to the temp folder)
    std::string target;  // the file the chain ends at
    bool targetExists;
  };
  fs::create_directories(P("dotfiles"));
  fs::create_directories(P("work"));
  const std::vector<Case> cases = {
      {"relative link", "work/values.yaml", "dotfiles/values.yaml", true},
      {"chain of two links", "work/chained.yaml", "dotfiles/chained.yaml", true},
      {"dangling link", "work/new.yaml", "dotfiles/new.yaml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.targetExists) {
      ASSERT_FALSE(WriteFileAtomic(P(c.target), "old\n", 0644));
    }
    if (std::string(c.name) == "chain of two links") {
      fs::create_symlink("../dotfiles/" + fs::path(c.target).filename().string(), P("work/middle.yaml"));
      fs::create_symlink("middle.yaml", P(c.link));
    } else {
      fs::create_symlink("../" + c.target, P(c.link));
    }
    ASSERT_FALSE(WriteFileAtomic(P(c.link), "new\n", 0600));
    EXPECT_TRUE(fs::is_symlink(P(c.link)));
    EXPECT_EQ(Read(c.target), "new\n");
    EXPECT_EQ(Read(c.link), "new\n");
    struct stat st{};
    ASSERT_EQ(::stat(P(c.target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(Entries("dotfiles"), (std::vector<std::string>{"chained.yaml", "new.yaml", "values.yaml"}));
  EXPECT_EQ(Entries("work"), (std::vector<std::string>{"chained.yaml", "middle.yaml", "new.yaml", "values.yaml"}));
}

TEST_F(WriteFileAtomicTest, ALinkLoopFailsAndWritesNothing) {
  fs::create_symlink("b", P("a"));
  fs::create_symlink("a", P("b"));
  Error err = WriteFileAtomic(P("a"), "x", 0600);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "resolve " + P("a") + ": too many levels of symbolic links");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(WriteFileAtomicTest, APlainFileIsReplacedWhole) {
  ASSERT_FALSE(WriteFileAtomic(P("f"), "first", 0644));
  ASSERT_FALSE(WriteFileAtomic(P("f"), "second", 0600));
  EXPECT_EQ(Read("f"), "second");
  EXPECT_FALSE(fs::is_symlink(P("f")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f"}));
}

}  // namespace
}  // namespace platform::sys
