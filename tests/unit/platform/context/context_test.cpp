#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace platform::context {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelPropagatesToChildrenAndCallbacks) {
  auto [parent, cancel] = WithCancel(Background());
  auto child = WithValue(parent, "k", std::any(7));
  auto [grandchild, _] = WithCancel(child);
  int calls = 0;
  auto sub = grandchild.OnDone([&] { ++calls; });
  EXPECT_FALSE(grandchild.Err());
  cancel();
  EXPECT_EQ(grandchild.Err().Message(), "context canceled");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(std::any_cast<int>(*grandchild.Value("k")), 7);
  EXPECT_EQ(grandchild.Value("missing"), nullptr);
  // Already ended: the callback runs at once.
  auto late = grandchild.OnDone([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(Context, DeadlineEndsWaitsPromptly) {
  auto [ctx, cancel] = WithTimeout(Background(), 20ms);
  auto start = Clock::now();
  EXPECT_TRUE(ctx.WaitFor(10s));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");
  EXPECT_EQ(Sleep(ctx, 1s).Message(), "context deadline exceeded");
}

TEST(Context, UnsubscribedCallbackIsNotRun) {
  auto [ctx, cancel] = WithCancel(Background());
  int calls = 0;
  {
    auto sub = ctx.OnDone([&] { ++calls; });
  }
  cancel();
  EXPECT_EQ(calls, 0);
}

// Cancel runs callbacks one after another on the cancelling thread. A
// subscription dropped while an earlier callback is still running must not
// fire afterwards: its owner may already have freed what it refers to.
TEST(Context, SubscriptionDroppedDuringCancelDoesNotFireLater) {
  auto [ctx, cancel] = WithCancel(Background());
  std::promise<void> first_started;
  std::promise<void> release_first;
  auto released = release_first.get_future().share();
  std::atomic<int> late_calls = 0;
  auto first = ctx.OnDone([&] {
    first_started.set_value();
    released.wait();
  });
  auto second = ctx.OnDone([&] { ++late_calls; });

  std::thread canceller([&cancel] { cancel(); });
  first_started.get_future().wait();
  second.Reset();
  release_first.set_value();
  canceller.join();
  EXPECT_EQ(late_calls, 0);
}

}  // namespace
}  // namespace platform::context

namespace platform::context {
namespace {

TEST(Context, WithoutCancelKeepsValuesButNotTheEnd) {
  auto [parent, cancel] = WithTimeout(WithValue(Background(), "who", std::string("me")), std::chrono::hours(1));
  Context detached = WithoutCancel(parent);
  auto [child, cancelChild] = WithCancel(detached);
  cancel();
  EXPECT_TRUE(parent.Done());
  EXPECT_FALSE(detached.Done());
  EXPECT_FALSE(child.Done());
  EXPECT_FALSE(detached.Deadline().has_value());
  ASSERT_NE(detached.Value("who"), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*detached.Value("who")), "me");
  cancelChild();
  EXPECT_EQ(child.Err().Message(), "context canceled");
  EXPECT_FALSE(detached.Done());

  // Made from a context that has already ended, it is still live.
  EXPECT_FALSE(WithoutCancel(parent).Done());
}

}  // namespace
}  // namespace platform::context
