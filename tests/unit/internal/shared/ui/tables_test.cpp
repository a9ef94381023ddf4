/*
 * Checks the colour given to a status word, first as a plain colour value and then as the function
 * that wraps text in terminal escape codes.
 */
#include "internal/shared/ui/tables.h"

#include <gtest/gtest.h>

namespace tarnwick::shared::ui {
namespace {

namespace term = platform::term;

TEST(GetStatusColor, MapsStatusWordsIgnoringCase) {
  struct Case {
    std::string status;
    term::Color want;
  };
  // Case is folded but the rest must match whole: "NOT READY" is yellow, while "notready" without
  // the space falls back to gray.
  const Case cases[] = {
      {"running", term::Color::Green}, {"RuNNing", term::Color::Green}, {"Ready", term::Color::Green},
      {"pending", term::Color::Yellow}, {"Stopped", term::Color::Yellow}, {"NOT READY", term::Color::Yellow},
      {"error", term::Color::Red},     {"Failed", term::Color::Red},    {"unhealthy", term::Color::Red},
      {"unknown", term::Color::Gray},  {"", term::Color::Gray},         {"notready", term::Color::Gray},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusColor(c.status), c.want) << "[" << c.status << "]";
}

TEST(GetStatusColor, ReturnedFunctionFollowsTheStreamsColourSwitch) {
  auto io = term::IOStreams::ForTest();
  EXPECT_EQ(GetStatusColor(*io, "Running")("Running"), "Running");
  io->SetColorEnabled(true);
  EXPECT_EQ(GetStatusColor(*io, "Running")("Running"), "\x1b[32mRunning\x1b[0m");
  EXPECT_EQ(GetStatusColor(*io, "stopped")("stopped"), "\x1b[33mstopped\x1b[0m");
  // The colour comes from the status passed first, not from the text being wrapped: "failed" gives
  // code 31 around "x".
  EXPECT_EQ(GetStatusColor(*io, "failed")("x"), "\x1b[31mx\x1b[0m");
  EXPECT_EQ(GetStatusColor(*io, "weird")("x"), "\x1b[90mx\x1b[0m");
}

}  // namespace
}  // namespace tarnwick::shared::ui
