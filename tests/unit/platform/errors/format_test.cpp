#include "platform/errors/format.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform::errors {
namespace {

using namespace std::chrono_literals;

TEST(Sprintf, VerbsWidthsAndPrecisions) {
  struct Case {
    std::string got, want;
  };
  Case cases[] = {
      {Sprintf("%s and %d", "a", 42), "a and 42"},
      {Sprintf("[%-17s]", "name"), "[name             ]"},
      {Sprintf("[%5d|%-4d|%03d]", 7, 8, 9), "[    7|8   |009]"},
      {Sprintf("%.0f %.1f", 29.6, 1.55), "30 1.6"},
      {Sprintf("%v", std::vector<std::string>{"a", "b", "c"}), "[a b c]"},
      {Sprintf("%v|%v|%v|%v", 1h, 150s, 1500ms, 250ms), "1h0m0s|2m30s|1.5s|250ms"},
      {Sprintf("%v", 0s), "0s"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%v %v", true, 2.5), "true 2.5"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s", 3), "%!s(int=3)"},
      {Sprintf("%T %T", "x", 1), "string int"},
      {Sprintf("%-6s|", "né"), "né    |"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errorf, KeepsTheWrappedCauseReachable) {
  struct Special : ErrorObject {
    std::string Message() const override { return "boom"; }
  };
  Error inner = Make<Special>();
  Error outer = Errorf("failed to list clusters: %w", Errorf("step: %w", inner));
  EXPECT_EQ(outer.Message(), "failed to list clusters: step: boom");
  EXPECT_FALSE(outer.Is<Special>());
  ASSERT_NE(As<Special>(outer), nullptr);
  EXPECT_TRUE(Is(outer, inner));
  EXPECT_EQ(Sprintf("%v", outer), "failed to list clusters: step: boom");
  EXPECT_EQ(Sprintf("%T", inner), "Special");
  // %v formats without wrapping.
  EXPECT_FALSE(Errorf("x: %v", inner).Unwrap());
}

}  // namespace
}  // namespace platform::errors
