/*
 * Tests descriptor ownership and two pipe helpers by asking the kernel with fcntl, read and poll,
 * so a wrapper's own state is not the sole evidence. Each test makes its own pipe.
 */
#include "platform/sys/fd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace platform::sys {
namespace {

// F_GETFD fails on a closed number. Numbers are reused, so the answer means something only while
// nothing else opens a descriptor.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhenItGoesAndMovesOwnership) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  ::close(raw[1]);
  {
    Fd first(raw[0]);
    Fd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(IsOpen(raw[0]));
    Fd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw[0]);
  }
  EXPECT_FALSE(IsOpen(raw[0]));
}

TEST(MakePipe, EndsAreCloseOnExecAndAboveTheStandardDescriptors) {
  // With standard input closed, a plain pipe would take descriptor 0.
  const int saved_stdin = ::dup(0);
  ASSERT_GE(saved_stdin, 0);
  ::close(0);
  Fd read_end, write_end;
  auto err = MakePipe(read_end, write_end, true);
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  // Checked after standard input is back, so a failed assertion can't leave later tests without
  // it.
  ASSERT_FALSE(err) << err.Message();

  for (int fd : {read_end.get(), write_end.get()}) {
    EXPECT_GT(fd, 2);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_TRUE(::fcntl(read_end.get(), F_GETFL) & O_NONBLOCK);
  char byte = 0;
  EXPECT_EQ(::read(read_end.get(), &byte, 1), -1);  // empty and non-blocking: no hang
}

TEST(WakePipe, AWakeFromAnotherThreadEndsAPollAndDrainingRearmsIt) {
  auto pipe = WakePipe::Make();
  ASSERT_TRUE(pipe);
  std::thread waker([pipe] {
    for (int i = 0; i < 100000; ++i) pipe->Wake();  // far more than a pipe holds: never blocks
  });
  pollfd fd{pipe->ReadFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 10000), 1);
  // Join before draining: a late Wake would make the pipe readable again and fail the zero-timeout
  // poll.
  waker.join();
  pipe->Drain();
  fd.revents = 0;
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
}

}  // namespace
}  // namespace platform::sys
