/*
 * Checks what the version command prints and which arguments it refuses. The successful cases go
 * through ExecuteWithVersion with build details chosen here, so the expected text does not depend
 * on the build; the refused ones go through the factory's Run and compare the exit status and the
 * error text.
 */
#include "cmd/version/version.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/root.h"
#include "support/test_factory.h"

namespace tarnwick::cmd::version {
namespace {

const VersionInfo kInfo{"1.4.0-3-gabc1234", "abc1234", "2024-05-01T10:00:00Z"};

TEST(VersionCommand, PrintsTheVersionLineOfTheBuildOrOneJsonObject) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The flag, the subcommand and the subcommand after --silent must all give this same line, so
  // --silent does not suppress it.
  const std::string line = "1.4.0-3-gabc1234 (abc1234) built on 2024-05-01T10:00:00Z\n";
  for (const Case& c : std::vector<Case>{
           {{"--version"}, line},
           {{"version"}, line},
           {{"--silent", "version"}, line},
           {{"version", "-o", "json"},
            "{\n  \"version\": \"1.4.0-3-gabc1234\",\n  \"commit\": \"abc1234\",\n"
            "  \"buildDate\": \"2024-05-01T10:00:00Z\"\n}\n"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    tarnwick::testing::TestFactory t;
    EXPECT_FALSE(ExecuteWithVersion(t.f, kInfo, c.args));
    EXPECT_EQ(t.io->OutText(), c.want);
    EXPECT_EQ(t.io->ErrText(), "");
  }
}

TEST(VersionCommand, JsonEscapesWhatTheBuildWrote) {
  tarnwick::testing::TestFactory t;
  // A quote, a backslash and a newline each need escaping in JSON. Parsing the output and
  // comparing the whole object shows that the values survive and that no other field is present.
  const VersionInfo odd{"1.0 \"quoted\"", "\\", "now\n"};
  EXPECT_FALSE(ExecuteWithVersion(t.f, odd, {"version", "--output=json"}));
  auto record = nlohmann::json::parse(t.io->OutText());
  EXPECT_EQ(record, (nlohmann::json{{"version", odd.Version}, {"commit", odd.Commit}, {"buildDate", odd.Date}}));
}

TEST(VersionCommand, RejectsOtherFormatsAndArgumentsWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"version", "-o", "yaml"}, "Error: unsupported output format \"yaml\": use json\n"},
           {{"version", "-o", "name"}, "Error: unsupported output format \"name\": use json\n"},
           {{"version", "now"},
            "Error: unknown command \"now\" for \"tarnwick version\"\nRun 'tarnwick version --help' for usage.\n"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    tarnwick::testing::TestFactory t;
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_EQ(t.io->OutText(), "");
    EXPECT_EQ(t.io->ErrText(), c.err);
  }
}

}  // namespace
}  // namespace tarnwick::cmd::version
