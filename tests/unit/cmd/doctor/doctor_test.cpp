#include "cmd/doctor/doctor.h"

#include <gtest/gtest.h>

#include "support/test_factory.h"

namespace tarnwick::cmd::doctor {
namespace {

using tarnwick::testing::TestFactory;

TEST(DoctorCommand, TheOutputFlagIsReadAndCheckedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // what the run function saw; "-" when it did not run
    std::string err;
  };
  const Case cases[] = {
      {{"doctor"}, 0, "", ""},
      {{"doctor", "-o", "json"}, 0, "json", ""},
      {{"doctor", "--output=json"}, 0, "json", ""},
      {{"doctor", "-o", "yaml"}, 1, "-", "Error: unsupported output format \"yaml\": use json\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestFactory t;
    std::string seen = "-";
    auto root = std::make_unique<platform::cli::Command>();
    root->Use = "tarnwick";
    root->SilenceErrors = true;
    root->SetIO(t.io);
    root->AddCommand(NewDoctorCmd(t.f, [&](DoctorOptions& o) -> Error {
      seen = o.Output == OutputFormat::JSON ? "json" : "";
      EXPECT_EQ(o.F, &t.f);
      return {};
    }));
    Error err = root->Execute(c.args);
    EXPECT_EQ(static_cast<bool>(err), c.status != 0);
    EXPECT_EQ(seen, c.output);
    if (err) {
      EXPECT_EQ("Error: " + err.Message() + "\n", c.err);
    }
  }
}

// Through the whole program: the report on standard output, the summary on
// standard error exactly once, status 1, and no tool started for a program
// that is not there.
TEST(DoctorCommand, NothingInstalledIsReportedOnceWithStatus1) {
  TestFactory t;
  t.installed.clear();
  EXPECT_EQ(t.Run({"doctor"}), 1);
  EXPECT_EQ(t.io->ErrText(),
            "Error: 10 problems: docker not found; kubectl not found; k3d not found; git not found; helm not found; "
            "mkcert not found; bash not found; telepresence not found; skaffold not found; jq not found\n");
  const std::string out = t.io->OutText();
  EXPECT_NE(out.find("How to get what is missing:\n  docker: Install Docker Engine from"), std::string::npos) << out;
  EXPECT_NE(out.find("Docker daemon:\n  not checked (docker is missing)\n"), std::string::npos) << out;
  EXPECT_TRUE(t.exec->Calls().empty());
  // The probes ask quietly and for real whatever the switches say.
  for (const auto& [dryRun, verbose] : t.switches()) {
    EXPECT_FALSE(dryRun);
    EXPECT_FALSE(verbose);
  }
}

}  // namespace
}  // namespace tarnwick::cmd::doctor
