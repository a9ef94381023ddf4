// The terminal prompter over a real pseudo-terminal: the prompt reads keys on
// the slave side; the test types them on the master side once the prompt has
// switched the terminal to raw mode (typed earlier, the line discipline would
// act on Ctrl-C and Backspace itself).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/prompt/prompt.h"
#include "platform/term/style.h"

namespace platform::prompt {
namespace {

class Pty {
 public:
  Pty() {
    winsize ws{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    // Drain what the prompt draws so the pty buffer never fills up.
    drain_ = std::thread([this] {
      char buf[1024];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          ssize_t n = ::read(master_, buf, sizeof buf);
          if (n <= 0) break;
          output_.append(buf, static_cast<size_t>(n));
        } else if (stop_) {
          break;
        }
      }
    });
  }
  ~Pty() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0; }
  // Runs prompt while typing keys into it; returns the prompt's result.
  template <class Prompt>
  auto Answer(std::string keys, Prompt prompt) {
    std::thread typist([this, keys] {
      // Wait for raw mode (bounded, in case the prompt fails before it).
      for (int i = 0; i < 5000; ++i) {
        termios t{};
        if (::tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) == 0) break;
        ::usleep(1000);
      }
      [[maybe_unused]] ssize_t n = ::write(master_, keys.data(), keys.size());
    });
    auto result = prompt();
    typist.join();
    return result;
  }
  std::shared_ptr<term::IOStreams> Streams() const { return term::IOStreams::ForFds(slave_, slave_, slave_); }
  int slave() const { return slave_; }
  // Everything drawn so far; call after the prompt returned and Stop().
  std::string Output() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    return output_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread drain_;
  std::atomic<bool> stop_ = false;
  std::string output_;
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

TEST(TerminalPrompter, AnswersEachPromptFromKeysAndRestoresTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  TerminalPrompter prompter(pty.Streams());

  EXPECT_EQ(pty.Answer("jj\x1b[Ak\x1b[B\r", [&] { return prompter.Select({.label = "Pick", .items = {"a", "b", "c"}}); }),
            1);
  EXPECT_EQ(pty.Answer("\x7f\x7f\x7fprod\r",
                       [&] { return prompter.Input({.label = "Name", .default_value = "tarnwick-dev"}); }),
            "tarnwick-prod");
  EXPECT_EQ(pty.Answer("\r", [&] { return prompter.Confirm({.message = "Go?", .default_value = true}); }), true);

  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  std::string screen = term::StripAnsi(pty.Output());
  EXPECT_NE(screen.find("✔ b"), std::string::npos) << screen;
  EXPECT_NE(screen.find("✔ Name: tarnwick-prod"), std::string::npos) << screen;
  EXPECT_NE(screen.find("✔ Go? Yes"), std::string::npos) << screen;
}

TEST(TerminalPrompter, CtrlCAndCtrlDEndThePromptWithTheirErrors) {
  struct Case {
    const char* name;
    std::string keys;
    bool confirm;
    std::string want;
  };
  const Case cases[] = {
      {"ctrl-c in a menu", "j\x03", false, "^C"},
      {"ctrl-d in a menu", "\x04", false, "^D"},
      {"ctrl-c in a confirmation", "y\x03", true, "interrupt"},
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    TerminalPrompter prompter(pty.Streams());
    errors::Error err = pty.Answer(c.keys, [&] {
      return c.confirm ? prompter.Confirm({.message = "Go?"}).error()
                       : prompter.Select({.label = "Pick", .items = {"a", "b"}}).error();
    });
    EXPECT_EQ(err.Message(), c.want) << c.name;
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_TRUE(SameSettings(before, after)) << c.name;
  }
}

TEST(TerminalPrompter, APromptBoundToAContextEndsWithIt) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  auto [ctx, cancel] = context::WithCancel(context::Background());
  TerminalPrompter prompter(pty.Streams(), ctx);
  // Nobody types: the context ending (a budget running out) takes the
  // question off the screen, as Ctrl-C would.
  std::thread canceller([&, cancel = cancel] {
    for (int i = 0; i < 5000; ++i) {
      termios t{};
      if (::tcgetattr(pty.slave(), &t) == 0 && (t.c_lflag & ICANON) == 0) break;
      ::usleep(1000);
    }
    cancel();
  });
  auto answer = prompter.Select({.label = "Pick", .items = {"a", "b"}});
  canceller.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Message(), "^C");
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));

  // Already ended: the prompt does not wait for a key at all.
  auto again = prompter.Confirm({.message = "Go?"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "interrupt");
}

TEST(TerminalPrompter, FailsAtOnceWithoutATerminal) {
  auto io = term::IOStreams::ForTest("j\r");
  TerminalPrompter prompter(io);
  auto chosen = prompter.Select({.label = "Creation Mode", .items = {"a", "b"}});
  ASSERT_FALSE(chosen.has_value());
  ASSERT_TRUE(chosen.error().Is<NotTerminalError>());
  EXPECT_EQ(chosen.error().Message(),
            "cannot prompt for \"Creation Mode\": standard input is not a terminal; run the command with flags that "
            "supply the answers instead (see --help)");
  EXPECT_EQ(io->OutText(), "");

  EXPECT_TRUE(prompter.Input({.label = "x"}).error().Is<NotTerminalError>());
  EXPECT_TRUE(prompter.Confirm({.message = "x"}).error().Is<NotTerminalError>());

  // A terminal to read from but none to draw on: the question could not be seen.
  io->SetStdinTTY(true);
  auto unseen = prompter.Confirm({.message = "Delete \x1b[36mdev\x1b[0m?"});
  ASSERT_FALSE(unseen.has_value());
  EXPECT_EQ(unseen.error().Message(), "cannot prompt for \"Delete dev?\": standard output is not a terminal; " +
                                          std::string(kGenericNonInteractiveHint));
}

}  // namespace
}  // namespace platform::prompt
