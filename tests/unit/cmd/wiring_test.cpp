// The common command wiring: the order of complete, validate and run, what
// each sees, that a failed step stops the command before its run, and the
// one -o parser with the flag every command with script output binds.

#include "cmd/wiring.h"

#include <gtest/gtest.h>

#include "cmd/output.h"
#include "platform/errors/format.h"
#include "support/test_factory.h"

namespace tarnwick::cmd {
namespace {

namespace cli = platform::cli;
using platform::errors::Error;
using tarnwick::testing::TestFactory;
using Argv = std::vector<std::string>;

struct RawFoo {
  std::string Name;  // --name as typed
  bool NameGiven = false;
};

struct FooOptions : Invocation {
  std::string Name;
  bool NameGiven = false;
};

// A command "foo" over the wiring, recording the steps as they happen.
struct Probe {
  TestFactory t;
  std::vector<std::string> steps;
  std::shared_ptr<RawFoo> raw = std::make_shared<RawFoo>();
  std::optional<FooOptions> ran;
  Error completeErr;
  std::function<platform::cli::RunFunc(platform::cli::RunFunc)> wrap;

  std::unique_ptr<cli::Command> Build(RunF<FooOptions> runF = nullptr) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "foo";
    cmd->Args = cli::ArbitraryArgs;
    Wire<RawFoo, FooOptions>(*cmd, t.f, raw,
                             {.Complete = [this](cli::Command& self, RawFoo& r) -> Error {
                                steps.push_back("complete");
                                r.NameGiven = self.Changed("name");
                                return completeErr;
                              },
                              .Validate = [this](const RawFoo& r) -> std::expected<FooOptions, Error> {
                                steps.push_back("validate:" + r.Name + (r.NameGiven ? "+given" : ""));
                                if (r.Name == "bad") return std::unexpected(platform::errors::New("bad name"));
                                FooOptions opts;
                                opts.Name = r.Name;
                                opts.NameGiven = r.NameGiven;
                                return opts;
                              },
                              .Run = [this](FooOptions& o) -> Error {
                                steps.push_back("run");
                                // The raw record may change under the flags;
                                // the options are the run's own copy.
                                raw->Name = "changed";
                                ran = o;
                                return o.Name == "fails" ? platform::errors::New("run failed") : Error{};
                              },
                              .Wrap = wrap},
                             std::move(runF));
    cmd->Flags().StringVar(&raw->Name, "name", "default", "");
    return cmd;
  }
};

TEST(Wiring, CompleteThenValidateThenRunOverTheCheckedOptions) {
  Probe p;
  auto cmd = p.Build();
  ASSERT_FALSE(cmd->ExecuteContext(p.t.f.Context, {"--name", "x", "a", "b"}));
  EXPECT_EQ(p.steps, (Argv{"complete", "validate:x+given", "run"}));
  ASSERT_TRUE(p.ran);
  EXPECT_EQ(p.ran->Name, "x");
  EXPECT_TRUE(p.ran->NameGiven);
  EXPECT_EQ(p.ran->F, &p.t.f);
  EXPECT_EQ(p.ran->Args, (Argv{"a", "b"}));
  EXPECT_FALSE(p.ran->Ctx.Err());

  // A second run starts from fresh options, not the first run's.
  p.steps.clear();
  ASSERT_FALSE(cmd->ExecuteContext(p.t.f.Context, {"--name=z"}));
  EXPECT_EQ(p.steps, (Argv{"complete", "validate:z+given", "run"}));
  EXPECT_EQ(p.ran->Name, "z");
  EXPECT_TRUE(p.ran->Args.empty());
}

// A failed step returns its error unchanged and nothing after it runs, not
// even a test run function.
TEST(Wiring, AFailedStepStopsTheCommandBeforeItsRun) {
  struct Case {
    const char* what;
    Argv args;
    bool completeFails;
    Argv steps;
    std::string err;
  };
  const Case cases[] = {
      {"complete fails", {}, true, {"complete"}, "cannot complete"},
      {"validate fails", {"--name", "bad"}, false, {"complete", "validate:bad+given"}, "bad name"},
      {"run fails", {"--name", "fails"}, false, {"complete", "validate:fails+given", "run"}, "run failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe p;
    if (c.completeFails) p.completeErr = platform::errors::New("cannot complete");
    auto cmd = p.Build();
    Error err = cmd->ExecuteContext(p.t.f.Context, c.args);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.err);
    EXPECT_EQ(p.steps, c.steps);
  }

  Probe p;
  bool testRan = false;
  auto cmd = p.Build([&](FooOptions&) {
    testRan = true;
    return Error{};
  });
  EXPECT_EQ(cmd->ExecuteContext(p.t.f.Context, {"--name=bad"}).Message(), "bad name");
  EXPECT_FALSE(testRan);
}

// A test run function takes the place of the command's own, with the same
// checked options; the wrapper wraps only the run, so a check's failure
// never reaches it.
TEST(Wiring, TestRunFunctionAndWrapperSeeOnlyTheRun) {
  Probe p;
  int wrapped = 0;
  p.wrap = [&](cli::RunFunc handler) -> cli::RunFunc {
    return [&wrapped, handler](cli::Command& self, const std::vector<std::string>& args) -> Error {
      ++wrapped;
      Error err = handler(self, args);
      return err ? platform::errors::Errorf("wrapped: %w", err) : err;
    };
  };
  std::optional<FooOptions> seen;
  auto cmd = p.Build([&](FooOptions& o) {
    seen = o;
    return o.Name == "no" ? platform::errors::New("refused") : Error{};
  });
  ASSERT_FALSE(cmd->ExecuteContext(p.t.f.Context, {"--name", "y"}));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Name, "y");
  EXPECT_FALSE(p.ran) << "the command's own run must not run";
  EXPECT_EQ(wrapped, 1);

  EXPECT_EQ(cmd->ExecuteContext(p.t.f.Context, {"--name", "no"}).Message(), "wrapped: refused");
  EXPECT_EQ(wrapped, 2);
  EXPECT_EQ(cmd->ExecuteContext(p.t.f.Context, {"--name", "bad"}).Message(), "bad name");
  EXPECT_EQ(wrapped, 2);
}

// Called without its pre-run step (as a caller driving the handler alone
// would), the run handler still completes and checks first.
TEST(Wiring, TheRunHandlerAloneStillChecksFirst) {
  Probe p;
  auto cmd = p.Build();
  p.raw->Name = "bad";
  EXPECT_EQ(cmd->RunE(*cmd, {}).Message(), "bad name");
  EXPECT_EQ(p.steps, (Argv{"complete", "validate:bad"}));
  p.raw->Name = "ok";
  EXPECT_FALSE(cmd->RunE(*cmd, {"z"}));
  ASSERT_TRUE(p.ran);
  EXPECT_EQ(p.ran->Args, Argv{"z"});
}

// The one parser of -o: the empty text is the human output, the three
// machine formats are spelled exactly, anything else names the choices.
TEST(OutputFlag, ParsesTheFormatsExactly) {
  using tarnwick::cluster::ui::ParseOutputFormat;
  struct Case {
    std::string text;
    std::optional<OutputFormat> want;
  };
  const Case cases[] = {
      {"", OutputFormat::Human},    {"json", OutputFormat::JSON}, {"yaml", OutputFormat::YAML},
      {"name", OutputFormat::Name}, {"JSON", std::nullopt},      {"xml", std::nullopt},
      {" json", std::nullopt},      {"wide", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto format = ParseOutputFormat(c.text);
    if (c.want) {
      ASSERT_TRUE(format) << format.error().Message();
      EXPECT_EQ(*format, *c.want);
    } else {
      ASSERT_FALSE(format);
      EXPECT_EQ(format.error().Message(), "unsupported output format \"" + c.text + "\": use json, yaml or name");
    }
  }
}

TEST(OutputFlag, BindsShortAndLongNamesWithTheFormatsForCompletion) {
  cli::Command cmd;
  cmd.Use = "foo";
  std::string raw;
  AddOutputFlag(cmd, &raw);
  cli::Flag* flag = cmd.Flags().Lookup("output");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->Shorthand(), "o");
  EXPECT_EQ(flag->Usage(), "Output format: json, yaml or name (for scripts)");
  EXPECT_EQ(flag->ValueCandidates, (Argv{"json", "yaml", "name"}));
  cmd.RunE = [](cli::Command&, const std::vector<std::string>&) { return Error{}; };
  cmd.SetIO(platform::term::IOStreams::ForTest());
  ASSERT_FALSE(cmd.ExecuteContext(platform::context::Background(), {"-o", "yaml"}));
  EXPECT_EQ(raw, "yaml");
}

}  // namespace
}  // namespace tarnwick::cmd
