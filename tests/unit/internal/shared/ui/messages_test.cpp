/*
 * Checks the exact text of two longer messages: the help shown when a resource list is empty, and
 * the report of a failed operation with its tips. Layout is compared with colour off, and colour
 * is checked by searching for single coloured pieces or by stripping the codes first. The error
 * report changes with its surroundings: it drops the details when both outputs are terminals, and
 * falls back to a list when the tips cannot be drawn as a table.
 */
#include "internal/shared/ui/messages.h"

#include <gtest/gtest.h>

#include "platform/term/box.h"
#include "platform/term/style.h"

namespace tarnwick::shared::ui {
namespace {

namespace term = platform::term;

class MessagesTest : public ::testing::Test {
 protected:
  // The default box is shared by the whole process, so a border set in one test would otherwise
  // show up in the next.
  void SetUp() override { saved_box_ = term::DefaultBox(); }
  void TearDown() override { term::DefaultBox() = saved_box_; }
  term::BoxOptions saved_box_;
};

TEST_F(MessagesTest, NoResourcesMessageIsAWarningAndAHelpBox) {
  auto io = term::IOStreams::ForTest();
  ShowNoResourcesMessage(*io, "x", "op", "c", "l");
  // The longest line sets the width of the box: "No x are currently available." has 29 columns,
  // plus a space on each side makes 31 between the borders.
  EXPECT_EQ(io->OutText(),
            "WARNING: No x found for op operation\n"
            "\n"
            "┌─ No x Available ──────────────┐\n"
            "│ No x are currently available. │\n"
            "│                               │\n"
            "│ To get started:               │\n"
            "│   • Create a new x: c         │\n"
            "│   • List existing x: l        │\n"
            "│                               │\n"
            "│ Need help? Try: --help        │\n"
            "└───────────────────────────────┘\n"
            "\n");
}

TEST_F(MessagesTest, NoResourcesMessageColoursCommandsAndUsesTheSharedBorder) {
  // Set before the call, since the message draws its border in whatever style the shared box has
  // at that moment.
  term::DefaultBox().border_style = term::Style{.fg = term::Color::Cyan, .bold = true};
  auto io = term::IOStreams::ForTest();
  io->SetColorEnabled(true);
  ShowNoResourcesMessage(*io, "clusters", "delete", "tarnwick cluster create", "tarnwick cluster list");
  const std::string out = io->OutText();
  // The resource name is inserted as given, so a plural stays plural after "Create a new".
  EXPECT_NE(out.find("Create a new clusters: \x1b[32mtarnwick cluster create\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("List existing clusters: \x1b[36mtarnwick cluster list\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("Need help? Try: \x1b[90m--help\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[1;36m│\x1b[0m"), std::string::npos) << out;
}

TEST_F(MessagesTest, OperationErrorListsTipsInATable) {
  auto io = term::IOStreams::ForTest();
  ShowOperationError(*io, "delete", "dev", platform::errors::New("cluster not found"),
                     {{"Check cluster exists:", "k3d cluster list"}, {"Retry:", "tarnwick cluster delete dev"}});
  // Tips are numbered from 1 in the order given, and the description and its command share one
  // cell.
  EXPECT_EQ(io->OutText(),
            "ERROR: Operation 'delete' failed for dev\n"
            "Error details: cluster not found\n"
            "\n"
            "INFO: Troubleshooting Tips:\n"
            "1. | Check cluster exists: k3d cluster list\n"
            "2. | Retry: tarnwick cluster delete dev\n"
            "\n");
}

TEST_F(MessagesTest, OperationErrorFallsBackToAPlainListWhenTheTableFails) {
  auto io = term::IOStreams::ForTest();
  // A line break in a cell cannot be drawn as a table.
  ShowOperationError(*io, "create", "dev", platform::errors::New("boom"), {{"Two\nlines", "k3d version"}});
  // The list takes the table's place under the same heading. No part of a table is left in the
  // output, and the line break is printed as it came.
  EXPECT_EQ(io->OutText(),
            "ERROR: Operation 'create' failed for dev\n"
            "Error details: boom\n"
            "\n"
            "INFO: Troubleshooting Tips:\n"
            "Troubleshooting:\n"
            "  1. Two\nlines: k3d version\n"
            "\n");
}

TEST_F(MessagesTest, OperationErrorLeavesTheDetailsToTheErrorLineOnTheSameScreen) {
  auto io = term::IOStreams::ForTest();
  // Both outputs count as terminals, which is what drops the "Error details" line. The error's
  // text is then missing from this output.
  io->SetStdoutTTY(true);
  io->SetStderrTTY(true);
  ShowOperationError(*io, "delete", "dev", platform::errors::New("boom"), {});
  EXPECT_EQ(io->OutText(), "ERROR: Operation 'delete' failed for dev\n\n\n");
}

TEST_F(MessagesTest, OperationErrorWithoutTipsOrError) {
  auto io = term::IOStreams::ForTest();
  io->SetColorEnabled(true);
  // A default-made Error holds no failure, and its details read "unknown error". With no tips the
  // heading is left out too, but the blank lines stay.
  ShowOperationError(*io, "status", "dev", platform::errors::Error(), {});
  const std::string out = io->OutText();
  // With colour on, the level is a label between spaces instead of "ERROR:", so stripping the
  // codes does not give the uncoloured text.
  EXPECT_EQ(term::StripAnsi(out),
            " ERROR  Operation 'status' failed for dev\n"
            "Error details: unknown error\n"
            "\n"
            "\n");
  EXPECT_NE(out.find("for \x1b[36mdev\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("Error details: \x1b[31munknown error\x1b[0m"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarnwick::shared::ui
