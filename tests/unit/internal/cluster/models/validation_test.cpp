/*
 * Checks which cluster names and node counts are accepted, and the exact text of each refusal.
 * Both tests walk a table in which an empty wanted text stands for valid input. Names are judged
 * after trimming, so the messages quote the trimmed name and its length.
 */
#include "internal/cluster/models/validation.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::cluster::models {
namespace {

const std::string kLong =
    "cluster name '%s' is invalid: must contain only letters, numbers, and hyphens, and must start and end with an "
    "alphanumeric character";

// Replaces the first %s with name as plain text. The format must contain %s: otherwise find
// returns npos and replace throws.
std::string Fill(const std::string& format, const std::string& name) {
  std::string out = format;
  out.replace(out.find("%s"), 2, name);
  return out;
}

TEST(ValidateClusterNameTest, AcceptsAndRefusesWithExactMessages) {
  struct Case {
    std::string name;
    std::string want;  // empty: valid
  };
  // Names of one character have their own wording: - gives this text, while a- and -a give the
  // long one.
  const std::string one = "cluster name '%s' is invalid: must be an alphanumeric character";
  // The limit holds after trimming: 63 characters pass, and 64 with two spaces on each side are
  // reported as 64, not 68.
  const Case cases[] = {
      {"dev", ""},
      {"  dev  ", ""},  // trimmed before checking
      {"\tDev-Cluster-01\n", ""},
      {"a", ""},
      {"7", ""},
      {"a--b", ""},
      {std::string(63, 'x'), ""},
      {"", "cluster name cannot be empty or contain only whitespace"},
      {"   ", "cluster name cannot be empty or contain only whitespace"},
      {std::string(64, 'x'), "cluster name is too long: 64 characters (max 63)"},
      {"  " + std::string(64, 'x') + "  ", "cluster name is too long: 64 characters (max 63)"},
      {"-", Fill(one, "-")},
      {" _ ", Fill(one, "_")},
      {"a-", Fill(kLong, "a-")},
      {"-a", Fill(kLong, "-a")},
      {"my cluster", Fill(kLong, "my cluster")},
      {"my_cluster", Fill(kLong, "my_cluster")},
      {"my.cluster", Fill(kLong, "my.cluster")},
      {"dev;rm -rf ~", Fill(kLong, "dev;rm -rf ~")},
      {"$(reboot)", Fill(kLong, "$(reboot)")},
      {"dev\nagents: 9", Fill(kLong, "dev\nagents: 9")},
      {"--all", Fill(kLong, "--all")},
      {"caf\xc3\xa9", Fill(kLong, "caf\xc3\xa9")},
  };
  for (const auto& c : cases) {
    auto err = ValidateClusterName(c.name);
    if (c.want.empty()) {
      EXPECT_FALSE(err) << "name [" << c.name << "]: " << err.Message();
    } else {
      ASSERT_TRUE(err) << "name [" << c.name << "] was accepted";
      EXPECT_EQ(err.Message(), c.want);
    }
  }
}

TEST(ValidateCreateFlagsTest, NodeCountMustBePositive) {
  const struct {
    int nodes;
    std::string want;
  } cases[] = {
      {1, ""},
      {5, ""},
      {0, "node count must be at least 1: 0"},
      {-2, "node count must be at least 1: -2"},
  };
  for (const auto& c : cases) {
    CreateFlags flags;
    flags.NodeCount = c.nodes;
    auto err = ValidateCreateFlags(flags);
    // A result without an error has an empty message, so valid and refused counts share one
    // comparison.
    EXPECT_EQ(err.Message(), c.want) << c.nodes;
  }
}

}  // namespace
}  // namespace tarnwick::cluster::models
