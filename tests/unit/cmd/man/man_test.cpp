/*
 * Runs the hidden manual command through the whole program, with a fresh TestFactory for each run
 * so captured output belongs to one run, and calls ManualOptions directly for the page date.
 */
#include "cmd/man/man.h"

#include <gtest/gtest.h>

#include "cmd/root.h"
#include "support/test_factory.h"

namespace tarnwick::cmd::man {
namespace {

TEST(ManCommand, IsHiddenFromHelpAndCompletionAndNeedsItsDirectory) {
  tarnwick::testing::TestFactory t;
  EXPECT_EQ(t.Run({"--help"}), 0);
  EXPECT_EQ(t.io->OutText().find("__man"), std::string::npos);
  EXPECT_NE(t.io->OutText().find("  version     Print the version of this build\n"), std::string::npos)
      << t.io->OutText();

  // The completed word is a prefix of the hidden name, so a list that did not filter hidden
  // commands would offer it.
  tarnwick::testing::TestFactory completing;
  EXPECT_EQ(completing.Run({"__complete", "__"}), 0);
  EXPECT_EQ(completing.io->OutText().find("__man"), std::string::npos) << completing.io->OutText();

  tarnwick::testing::TestFactory bare;
  EXPECT_EQ(bare.Run({"__man"}), 1);
  EXPECT_EQ(bare.io->ErrText(), "Error: accepts 1 arg(s), received 0\n");

  tarnwick::testing::TestFactory missing;
  EXPECT_EQ(missing.Run({"__man", "/nonexistent-parent/man"}), 1);
  EXPECT_EQ(missing.io->ErrText(),
            "Error: failed to write the manual: cannot create the manual directory: mkdir /nonexistent-parent/man: "
            "no such file or directory\n");
}

TEST(ManCommand, PageDateIsTheBuildDay) {
  struct Case {
    std::string date, want;
  };
  // A timestamp is cut to its day, while a value that is no timestamp passes through unchanged.
  for (const Case& c : std::vector<Case>{{"2024-05-01T10:00:00Z", "2024-05-01"}, {"unknown", "unknown"}}) {
    EXPECT_EQ(ManualOptions({"1", "c", c.date}).Date, c.want);
  }
}

}  // namespace
}  // namespace tarnwick::cmd::man
