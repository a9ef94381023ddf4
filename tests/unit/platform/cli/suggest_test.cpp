/*
 * Pins down, with tables of words, how edit distance is counted and which command names are
 * offered for a mistyped one.
 */
#include "platform/cli/suggest.h"

#include <gtest/gtest.h>

namespace platform::cli {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutionsIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t want;
  };
  // Swapped neighbours cost two edits, not one: "stauts" is 2 away from "status".
  const Case cases[] = {
      {"", "", 0},          {"", "abc", 3},          {"abc", "", 3},        {"status", "status", 0},
      {"Status", "sTATUS", 0}, {"statu", "status", 1}, {"stauts", "status", 2}, {"kitten", "sitting", 3},
      {"delte", "delete", 1}, {"list", "lsit", 2},     {"abc", "xyz", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " -> " << c.b;
    // The distance must be the same in both directions.
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " -> " << c.a;
  }
}

TEST(Suggest, OffersCloseOrContinuedWordsClosestFirstEachOnce) {
  // The first string is matched against the typed word, the second is the name offered. "k" is
  // thus another way to reach "cluster".
  const std::vector<SuggestionCandidate> words = {
      {"cluster", "cluster"}, {"k", "cluster"}, {"chart", "chart"}, {"completion", "completion"},
      {"dev", "dev"},         {"help", "help"},  {"bootstrap", "bootstrap"},
  };
  struct Case {
    const char* typed;
    std::vector<std::string> want;
  };
  // For "c" the order follows the letters still to add: chart 4, cluster 6, completion 9.
  const Case cases[] = {
      {"clustr", {"cluster"}},
      {"chrt", {"chart"}},
      {"c", {"chart", "cluster", "completion"}},  // the start of several names, nearest first
      {"de", {"dev"}},
      {"kk", {}},          // one edit from "k", but that is every letter of it
      {"x", {}},
      {"", {}},
      {"hepl", {"help"}},
      {"bootstraps", {"bootstrap"}},
      {"dve", {"dev"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Suggest(c.typed, words), c.want) << c.typed;
}

}  // namespace
}  // namespace platform::cli
