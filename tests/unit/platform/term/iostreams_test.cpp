#include "platform/term/iostreams.h"

#include <gtest/gtest.h>

namespace platform::term {
namespace {

TEST(StatusLine, StaysBelowOtherOutputOnATerminal) {
  auto io = IOStreams::ForTest();
  io->SetStdoutTTY(true);
  io->SetStatusLine("[1]");
  io->Print("partial ");     // clears the status line, which waits for the end of this line
  io->SetStatusLine("[2]");  // not drawn mid-line
  io->Print("line\n");
  io->PrintErr("err\n");
  io->ClearStatusLine();
  io->Print("after\n");
  EXPECT_EQ(io->OutText(),
            "\r\x1b[2K[1]"
            "\r\x1b[2Kpartial line\n[2]"
            "\r\x1b[2K[2]"
            "\r\x1b[2Kafter\n");
  EXPECT_EQ(io->ErrText(), "err\n");
}

TEST(StatusLine, IsIgnoredOffATerminal) {
  auto io = IOStreams::ForTest();
  io->SetStatusLine("[1]");
  io->Print("text\n");
  io->ClearStatusLine();
  EXPECT_EQ(io->OutText(), "text\n");
}

}  // namespace
}  // namespace platform::term
