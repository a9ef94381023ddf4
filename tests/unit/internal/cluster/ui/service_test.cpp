/*
 * Checks the cluster list as the user sees it: the table, its colours, the escaping of outside
 * text and the creation time. Rows are built by hand and written to a captured stream, and the
 * text is compared whole except where only the colours matter.
 */
#include "internal/cluster/ui/service.h"

#include <gtest/gtest.h>

#include "platform/clock/rfc3339.h"
#include "platform/term/style.h"
#include "platform/term/table.h"

namespace tarnwick::cluster::ui {
namespace {

using platform::term::IOStreams;

// Dereferences the parse result unchecked, so the text must be valid RFC 3339.
models::TimePoint Time(const char* text) { return *platform::clock::ParseRFC3339(text); }

// Leaving out the created time gives the zero value, which is displayed as 0001-01-01 00:00.
ClusterDisplayInfo Row(std::string name, std::string status, int nodes, models::TimePoint created = {}) {
  ClusterDisplayInfo row;
  row.Name = std::move(name);
  row.Type = "k3d";
  row.Status = std::move(status);
  row.NodeCount = nodes;
  row.CreatedAt = created;
  return row;
}

TEST(DisplayServiceTest, EmptyList) {
  auto io = IOStreams::ForTest();
  DisplayService{}.ShowClusterList({}, *io);
  EXPECT_EQ(io->OutText(), "No clusters found.\n");
}

TEST(DisplayServiceTest, TableRowsInListOrder) {
  auto io = IOStreams::ForTest();
  DisplayService{}.ShowClusterList(
      {
          Row("dev", "1/1", 4, Time("2024-01-15T10:45:59Z")),
          Row("old", "0/1", 1),
      },
      *io);
  auto want = platform::term::RenderTable({{"NAME", "TYPE", "STATUS", "NODES", "CREATED"},
                                           {"dev", "k3d", "1/1", "4", "2024-01-15 10:45"},
                                           {"old", "k3d", "0/1", "1", "0001-01-01 00:00"}},
                                          {.header_row = true});
  // Rendering can fail, so the result is checked before it is dereferenced.
  ASSERT_TRUE(want);
  EXPECT_EQ(io->OutText(), *want);
}

TEST(DisplayServiceTest, ColoursFollowTheStreams) {
  auto io = IOStreams::ForTest();
  io->SetColorEnabled(true);
  DisplayService{}.ShowClusterList({Row("dev", "running", 1)}, *io);
  using platform::term::Paint;
  EXPECT_NE(io->OutText().find(Paint("dev", {.bold = true}, true)), std::string::npos) << io->OutText();
  EXPECT_NE(io->OutText().find(Paint("running", {.fg = platform::term::Color::Green}, true)), std::string::npos);
}

TEST(DisplayServiceTest, NamesFromOutsideAreEscapedInTheTable) {
  auto io = IOStreams::ForTest();
  // A line break, an ESC sequence that would retitle the terminal and a BEL:
  // shown as text, so the table keeps its shape and the terminal its state.
  DisplayService{}.ShowClusterList({Row("bad\nname\x1b]0;pwned\x07", "1/1", 1)}, *io);
  // Column width is measured after escaping: the name grows to 25 visible characters, and the
  // header is padded to match.
  EXPECT_EQ(io->OutText(),
            "NAME                      | TYPE | STATUS | NODES | CREATED\n"
            "--------------------------+------+--------+-------+-----------------\n"
            "bad\\nname\\x1b]0;pwned\\x07 | k3d  | 1/1    | 1     | 0001-01-01 00:00\n");
}

TEST(FormatCreatedAtTest, UsesUTCAndTheZeroDate) {
  // 12:30 at +02:00 is 10:30 in UTC. Seconds and fractions are dropped, not rounded.
  EXPECT_EQ(FormatCreatedAt(Time("2024-01-15T12:30:00.5+02:00")), "2024-01-15 10:30");
  EXPECT_EQ(FormatCreatedAt(Time("1999-12-31T23:59:59Z")), "1999-12-31 23:59");
  // A date before 1970 is a negative Unix time. Rounding toward zero would give 05:07, so the cut
  // to minutes has to go down.
  EXPECT_EQ(FormatCreatedAt(Time("1960-03-04T05:06:07.9Z")), "1960-03-04 05:06");
  EXPECT_EQ(FormatCreatedAt({}), "0001-01-01 00:00");
}

}  // namespace
}  // namespace tarnwick::cluster::ui
