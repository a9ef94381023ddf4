/*
 * Runs spinners against in-memory streams and compares every byte they write. Off a terminal, or
 * on a dumb one, a spinner prints its start text and one closing line. On a terminal it redraws a
 * single line, clearing it first with a carriage return and an erase sequence. Most terminal tests
 * switch the animation thread off and call Tick themselves, so the frames are predictable; the
 * last one lets the thread run.
 */
#include "platform/term/spinner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform::term {
namespace {

using namespace std::chrono_literals;

TEST(Spinner, OffATerminalPrintsTheStartTextAndTheFinalLineOnly) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so each case can carry its
    // own way of ending.
    void (*end)(Spinner&);
    std::string final_line;
  };
  const Case cases[] = {
      {"success", [](Spinner& s) { s.Success("Cluster 'dev' created successfully"); },
       "SUCCESS: Cluster 'dev' created successfully\n"},
      {"failure", [](Spinner& s) { s.Fail("Failed to create cluster 'dev'"); }, "ERROR: Failed to create cluster 'dev'\n"},
      {"warning", [](Spinner& s) { s.Warning("Skipped Helm: boom"); }, "WARNING: Skipped Helm: boom\n"},
      {"info", [](Spinner& s) { s.Info("Certificates refreshed"); }, "INFO: Certificates refreshed\n"},
      {"stop", [](Spinner& s) { s.Stop(); }, ""},
  };
  for (const auto& c : cases) {
    auto io = IOStreams::ForTest();
    auto spinner = Spinner::Start(*io, "Creating k3d cluster 'dev'...");
    spinner->UpdateText("still working");  // not printed off a terminal
    spinner->Tick();
    c.end(*spinner);
    // The first ending wins: a second one adds no line, even after Stop, which prints none itself.
    spinner->Success("ignored: already ended");
    EXPECT_FALSE(spinner->IsActive()) << c.name;
    EXPECT_EQ(io->OutText(), "Creating k3d cluster 'dev'...\n" + c.final_line) << c.name;
  }
}

TEST(Spinner, OnATerminalRedrawsOneLineAndClearsItAtTheEnd) {
  auto io = IOStreams::ForTest();
  io->SetStdoutTTY(true);
  // A hand-driven clock. The lambda captures it by reference, so adding 12s below shows up as
  // "(12s)" in the next frame without waiting.
  auto now = std::chrono::steady_clock::time_point{};
  SpinnerOptions options{.show_elapsed = true, .animate = false, .now = [&] { return now; }};
  auto spinner = Spinner::Start(*io, "Waiting", options);
  now += 12s;
  spinner->UpdateText("Waiting 1/2");
  spinner->Tick();
  io->Print("verbose line\n");  // other output goes above the animation
  spinner->Success("done");
  // UpdateText and Tick together yield one new frame. Print then clears that line, writes its text
  // and redraws the same frame beneath it, without advancing the animation.
  EXPECT_EQ(io->OutText(),
            "\r\x1b[2K⠋ Waiting (0s)"
            "\r\x1b[2K⠙ Waiting 1/2 (12s)"
            "\r\x1b[2Kverbose line\n⠙ Waiting 1/2 (12s)"
            "\r\x1b[2KSUCCESS: done\n");
}

TEST(Spinner, ADumbTerminalGetsPlainLinesOnly) {
  auto io = IOStreams::ForTest();
  io->SetStdoutTTY(true);
  io->SetDumbTerminal(true);
  auto spinner = Spinner::Start(*io, "Waiting", SpinnerOptions{.interval = 1ms, .show_elapsed = true});
  // The options do not turn animation off; the dumb terminal does, although standard output counts
  // as a terminal.
  EXPECT_FALSE(spinner->Animated());
  spinner->UpdateText("Waiting 1/2");
  spinner->Tick();
  spinner->Fail("Timeout after 1m0s");
  EXPECT_EQ(io->OutText(), "Waiting\nERROR: Timeout after 1m0s\n");
}

TEST(Spinner, StopCanLeaveTheLastFrameOnScreen) {
  auto io = IOStreams::ForTest();
  io->SetStdoutTTY(true);
  auto spinner = Spinner::Start(*io, "Installing", SpinnerOptions{.remove_when_stopped = false, .animate = false});
  spinner->Stop();
  io->Print("next\n");
  // No erase sequence follows the frame. A line feed ends it instead, so later output starts on a
  // fresh line.
  EXPECT_EQ(io->OutText(), "\r\x1b[2K⠋ Installing\nnext\n");
}

TEST(Spinner, AnimationThreadStopsCleanly) {
  auto io = IOStreams::ForTest();
  io->SetStdoutTTY(true);
  {
    auto spinner = Spinner::Start(*io, "Working", SpinnerOptions{.interval = 1ms});
    // Destroying a running spinner stops it and joins its thread.
  }
  // Read after the block, when the thread has been joined and nothing writes any more. The number
  // of frames depends on timing, so just the start and the end are checked.
  std::string out = io->OutText();
  EXPECT_EQ(out.rfind("\r\x1b[2K⠋ Working", 0), 0u) << out;
  EXPECT_TRUE(out.ends_with("\r\x1b[2K")) << out;
}

}  // namespace
}  // namespace platform::term
