/*
 * Feeds tables of text values to two functions that read an optional duration setting. Null and
 * empty text both succeed with no duration, while negative or malformed text fails with a
 * non-empty error. The two tables part at zero, which the grace period accepts and the reinstall
 * budget refuses.
 */
#include "internal/shared/factory/factory.h"

#include <gtest/gtest.h>

namespace tarnwick::shared::factory {
namespace {

using std::chrono::seconds;

TEST(ArgoCDGracePeriodSettingTest, ReadsADurationOfZeroOrMore) {
  struct Case {
    const char* value;
    std::optional<std::chrono::nanoseconds> grace;  // when read
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {nullptr, std::nullopt, true},
           {"", std::nullopt, true},
           {"0s", seconds(0), true},
           {"0", seconds(0), true},
           {"1.5s", std::chrono::milliseconds(1500), true},
           {"-1s", std::nullopt, false},
           {"soon", std::nullopt, false},
       }) {
    auto got = ArgoCDGracePeriodSetting(c.value);
    const std::string name = c.value ? c.value : "(unset)";
    // Leaves the test on a mismatch, since the branches below read either the value or the error,
    // and the result holds just one of them.
    ASSERT_EQ(got.has_value(), c.ok) << name;
    if (c.ok) {
      EXPECT_EQ(*got, c.grace) << name;
    } else {
      EXPECT_FALSE(got.error().empty()) << name;
    }
  }
}

TEST(ChartReinstallBudgetSettingTest, ReadsADurationGreaterThanZero) {
  struct Case {
    const char* value;
    std::optional<std::chrono::nanoseconds> budget;  // when read
    bool ok;
  };
  // Units add up: 2m30s is 2 * 60 + 30 = 150 seconds.
  for (const auto& c : std::vector<Case>{
           {nullptr, std::nullopt, true},
           {"", std::nullopt, true},
           {"1s", seconds(1), true},
           {"2m30s", seconds(150), true},
           {"0s", std::nullopt, false},
           {"-1s", std::nullopt, false},
           {"soon", std::nullopt, false},
       }) {
    auto got = ChartReinstallBudgetSetting(c.value);
    const std::string name = c.value ? c.value : "(unset)";
    ASSERT_EQ(got.has_value(), c.ok) << name;
    if (c.ok) {
      EXPECT_EQ(*got, c.budget) << name;
    } else {
      EXPECT_FALSE(got.error().empty()) << name;
    }
  }
}

}  // namespace
}  // namespace tarnwick::shared::factory
