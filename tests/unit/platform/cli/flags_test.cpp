/*
 * Checks the flag parser together with the value readers for lists and durations. Registering a
 * flag ties it to a field and stores the default there; Parse then writes given values through the
 * same tie, collects the other words as positionals and marks the flags it saw as changed. The
 * tests read both ends, the bound fields and the set's own lookups, and compare error messages and
 * usage text word for word.
 */
#include "platform/cli/flags.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform::cli {
namespace {

// The flags most commands of the program combine: booleans with and without
// a short form, an integer, a string and a list.
struct Bound {
  bool verbose = true;  // garbage: registration must overwrite it
  bool force = true;
  bool color = false;
  int nodes = -7;
  std::string type = "garbage";
  std::vector<std::string> labels = {"garbage"};
  // Declared after the fields its flags point to, so it is destroyed first and the flags do not
  // outlive their targets.
  FlagSet set;

  Bound() {
    set.BoolVarP(&verbose, "verbose", "v", false, "Enable verbose output");
    set.BoolVarP(&force, "force", "f", false, "Skip confirmation prompts");
    set.BoolVar(&color, "color", true, "Colour output");
    set.IntVarP(&nodes, "nodes", "n", 3, "Number of worker nodes (default 3)");
    set.StringVarP(&type, "type", "t", "k3d", "Cluster type");
    set.StringSliceVarP(&labels, "label", "l", {"team=core"}, "Labels to add");
  }
};

TEST(FlagSet, RegistrationStoresDefaultsIntoBoundFields) {
  Bound b;
  EXPECT_FALSE(b.verbose);
  EXPECT_FALSE(b.force);
  EXPECT_TRUE(b.color);
  EXPECT_EQ(b.nodes, 3);
  EXPECT_EQ(b.type, "k3d");
  EXPECT_EQ(b.labels, std::vector<std::string>{"team=core"});
  EXPECT_EQ(b.set.Lookup("nodes")->DefValue(), "3");
  EXPECT_EQ(b.set.Lookup("label")->DefValue(), "[team=core]");
  for (Flag* f : b.set.All()) EXPECT_FALSE(f->Changed) << f->Name();

  FlagSet owned;
  // Without a field to bind, the set supplies the storage and returns a pointer to it. Parsing
  // writes to that same place, so *count turns from 5 to 9.
  int* count = owned.IntP("count", "c", 5, "How many");
  ASSERT_EQ(*count, 5);
  std::vector<std::string> positional;
  ASSERT_FALSE(owned.Parse({"-c", "9"}, &positional));
  EXPECT_EQ(*count, 9);
}

TEST(FlagSet, ParsesEverySpelling) {
  struct Case {
    std::vector<std::string> args;
    bool verbose = false, force = false, color = true;
    int nodes = 3;
    std::string type = "k3d";
    std::vector<std::string> labels = {"team=core"};
    std::vector<std::string> positional = {};
    // How many positionals came before "--", or -1 when there was none. In "x -- -v --nodes" it is
    // 1, and the words after it are positionals even though they look like flags.
    int dash = -1;
  };
  // A letter group is read left to right: in "-fvn4", f and v are switched on, then n takes the
  // rest, "4". A flag that needs a value takes the next word as it is, so "--type --weird" stores
  // "--weird". An empty value is still a value: "--type=" clears the string and "--label=" leaves
  // no labels in place of the default.
  const Case cases[] = {
      {.args = {"--nodes=5"}, .nodes = 5},
      {.args = {"--nodes", "5"}, .nodes = 5},
      {.args = {"-n", "5"}, .nodes = 5},
      {.args = {"-n5"}, .nodes = 5},
      {.args = {"-n=5"}, .nodes = 5},
      {.args = {"--nodes=-2"}, .nodes = -2},
      {.args = {"-vf"}, .verbose = true, .force = true},
      {.args = {"-vn", "4"}, .verbose = true, .nodes = 4},
      {.args = {"-fvn4"}, .verbose = true, .force = true, .nodes = 4},
      {.args = {"--color=false", "-v=false"}, .color = false},
      {.args = {"--type", "--weird"}, .type = "--weird"},
      {.args = {"--type="}, .type = ""},
      {.args = {"a", "--nodes", "2", "b", "-v"}, .verbose = true, .nodes = 2, .positional = {"a", "b"}},
      {.args = {"x", "--", "-v", "--nodes"}, .positional = {"x", "-v", "--nodes"}, .dash = 1},
      {.args = {"-", "--"}, .positional = {"-"}, .dash = 1},
      {.args = {"--label", "a,b", "-l", "c"}, .labels = {"a", "b", "c"}},
      {.args = {"--label=\"x,y\",z"}, .labels = {"x,y", "z"}},
      {.args = {"--label="}, .labels = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Bound b;
    std::vector<std::string> positional;
    int dash = -1;
    ASSERT_FALSE(b.set.Parse(c.args, &positional, &dash));
    EXPECT_EQ(b.verbose, c.verbose);
    EXPECT_EQ(b.force, c.force);
    EXPECT_EQ(b.color, c.color);
    EXPECT_EQ(b.nodes, c.nodes);
    EXPECT_EQ(b.type, c.type);
    EXPECT_EQ(b.labels, c.labels);
    EXPECT_EQ(positional, c.positional);
    EXPECT_EQ(dash, c.dash);
  }
}

TEST(FlagSet, ChangedOnlyForFlagsGiven) {
  Bound b;
  std::vector<std::string> positional;
  // Giving a flag its default value still counts as given.
  ASSERT_FALSE(b.set.Parse({"--nodes", "3", "-v"}, &positional));
  EXPECT_TRUE(b.set.Changed("nodes"));
  EXPECT_TRUE(b.set.Changed("verbose"));
  EXPECT_FALSE(b.set.Changed("force"));
  EXPECT_FALSE(b.set.Changed("type"));
  EXPECT_FALSE(b.set.Changed("no-such-flag"));
}

TEST(FlagSet, RejectsBadInputWithClearErrorsAndKeepsValues) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // For a letter group the message names the bad letter and quotes the whole word, as in 'x' in
  // -vx. "4x" shows that digits at the start are not enough, and 99999999999 is a number but above
  // 2147483647, the top of a 32-bit int, so its error differs.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vx"}, "unknown shorthand flag: 'x' in -vx"},
      {{"--nodes"}, "flag needs an argument: --nodes"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-vn"}, "flag needs an argument: 'n' in -vn"},
      {{"--nodes", "abc"},
       "invalid argument \"abc\" for \"-n, --nodes\" flag: not a whole number"},
      {{"-n", "4x"}, "invalid argument \"4x\" for \"-n, --nodes\" flag: not a whole number"},
      {{"--nodes=99999999999"},
       "invalid argument \"99999999999\" for \"-n, --nodes\" flag: number out of range"},
      {{"--color=maybe"},
       "invalid argument \"maybe\" for \"--color\" flag: not true or false"},
      {{"---nodes"}, "bad flag syntax: ---nodes"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Bound b;
    std::vector<std::string> positional;
    Error err = b.set.Parse(c.args, &positional);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(b.nodes, 3);
    EXPECT_TRUE(b.color);
  }
}

TEST(FlagSet, ListFlagReplacesDefaultOnFirstUseThenAppends) {
  Bound b;
  std::vector<std::string> positional;
  // The first use drops the default team=core and stores a; the second splits "b,c" and adds to
  // what is there. A user can thus replace a default, not just extend it.
  ASSERT_FALSE(b.set.Parse({"-l", "a", "--label", "b,c"}, &positional));
  EXPECT_EQ(b.labels, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(b.set.Lookup("label")->ValueString(), "[a,b,c]");
  auto read = b.set.GetStringSlice("label");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, b.labels);
}

TEST(FlagSet, UsageLinesAlignAndShowNonZeroDefaultsOnce) {
  Bound b;
  std::string hidden_value;
  b.set.StringVar(&hidden_value, "secret", "s3cret", "Never shown");
  b.set.MarkHidden("secret");
  std::string file;
  b.set.StringVar(&file, "values", "", "Read values from `path`");
  std::vector<std::string> none;
  b.set.StringSliceVar(&none, "extra", {}, "Extra items");
  // Lines are sorted by name, and the text starts after the longest left part, here "--extra
  // strings" and "--label strings". Empty and false defaults are not shown, and --nodes shows that
  // text which already states its default does not get it twice. The backquoted word of --values
  // takes the place of the type name, and the hidden flag is absent.
  EXPECT_EQ(b.set.FlagUsages(),
            "      --color           Colour output (default true)\n"
            "      --extra strings   Extra items\n"
            "  -f, --force           Skip confirmation prompts\n"
            "  -l, --label strings   Labels to add (default [team=core])\n"
            "  -n, --nodes int       Number of worker nodes (default 3)\n"
            "  -t, --type string     Cluster type (default \"k3d\")\n"
            "      --values path     Read values from path\n"
            "  -v, --verbose         Enable verbose output\n");
}

TEST(FlagSet, TypedReadsReportMissingAndMismatchedFlags) {
  Bound b;
  auto missing = b.set.GetBool("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "flag accessed but not defined: nope");
  auto mismatch = b.set.GetInt("type");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().Message(), "trying to get int value of flag of type string");
  EXPECT_EQ(b.set.GetInt("nodes").value(), 3);
  EXPECT_EQ(b.set.GetString("type").value(), "k3d");
  // value() takes the bool out first. Without it the check would also pass for an error, as it
  // does for missing above.
  EXPECT_FALSE(b.set.GetBool("verbose").value());
}

TEST(FlagSet, MergingKeepsTheFirstDefinitionOfANameAndShortForm) {
  bool near_force = false, far_force = false, fast = false, unused = false;
  FlagSet near, far, farther;
  near.BoolVarP(&near_force, "force", "f", false, "near");
  far.BoolVarP(&far_force, "force", "f", false, "far");
  farther.BoolVarP(&fast, "fast", "f", false, "short form taken nearer");
  // Within one set a name or short form is defined once.
  EXPECT_THROW(far.BoolVarP(&unused, "again", "f", false, ""), std::logic_error);
  EXPECT_THROW(far.BoolVar(&unused, "force", false, ""), std::logic_error);

  FlagSet merged;
  // The order of these calls sets the priority: the first set to bring a name or short form keeps
  // it. near wins --force and -f, so far adds nothing, and farther's --fast comes in without its
  // -f. Parsing the merged set writes to the fields bound in the original sets.
  merged.AddFlagSet(near);
  merged.AddFlagSet(far);
  merged.AddFlagSet(farther);
  std::vector<std::string> positional;
  ASSERT_FALSE(merged.Parse({"-f", "--fast"}, &positional));
  EXPECT_TRUE(near_force);
  EXPECT_FALSE(far_force);
  EXPECT_TRUE(fast);
  EXPECT_EQ(merged.Lookup("force")->Usage(), "near");
}

TEST(SplitListValue, HonoursQuotes) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  };
  // An empty input is no items, but an empty place between commas is one empty item. A quote in
  // the middle of an item is plain text, so x"y keeps it; inside a quoted item a comma does not
  // split and a doubled quote stands for one.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"x\"y", {"x\"y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitListValue(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform::cli

namespace platform::cli {
namespace {

TEST(ParseDuration, ReadsGoDurationsAndRejectsTheRest) {
  using namespace std::chrono;
  struct Ok {
    const char* text;
    Duration want;
  };
  // Parts are summed and fractions allowed: 2m3.5s is 120000 + 3500 = 123500 ms. A sign may lead
  // the whole text. Zero needs no unit, unlike the 30 rejected below.
  const Ok good[] = {
      {"0", Duration::zero()},       {"1h", hours(1)},          {"90s", seconds(90)},
      {"1h30m", minutes(90)},        {"1.5h", minutes(90)},     {"250ms", milliseconds(250)},
      {"2m3.5s", milliseconds(123500)}, {"+5s", seconds(5)},    {"-1m", minutes(-1)},
      {"10us", microseconds(10)},    {"10\u00b5s", microseconds(10)}, {".5s", milliseconds(500)},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    auto got = ParseDuration(c.text);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  struct Bad {
    const char* text;
    const char* want;
  };
  // A unit runs up to the next digit, which is why "1h-5m" reports "h-": a minus cannot stand
  // before a later part. The last row has a known unit but too large a number.
  const Bad bad[] = {
      {"", "time: invalid duration \"\""},
      {"abc", "time: invalid duration \"abc\""},
      {"30", "time: missing unit in duration \"30\""},
      {"2d", "time: unknown unit \"d\" in duration \"2d\""},
      {"1h-5m", "time: unknown unit \"h-\" in duration \"1h-5m\""},
      {"s", "time: invalid duration \"s\""},
      {"99999999999h", "time: invalid duration \"99999999999h\""},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto got = ParseDuration(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(FlagSet, DurationFlagsShowTheirDefaultAndKeepTheValueOnABadOne) {
  FlagSet flags;
  Duration timeout{};
  flags.DurationVar(&timeout, "wait-timeout", std::chrono::hours(1), "How long to wait");
  EXPECT_EQ(timeout, std::chrono::hours(1));
  EXPECT_EQ(flags.FlagUsages(), "      --wait-timeout duration   How long to wait (default 1h0m0s)\n");
  std::vector<std::string> positional;
  int dash = -1;
  Error err = flags.Parse({"--wait-timeout", "soon"}, &positional, &dash);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid argument \"soon\" for \"--wait-timeout\" flag: time: invalid duration \"soon\"");
  EXPECT_EQ(timeout, std::chrono::hours(1));
  // The same set can parse again after the failure. 2m30s is 150 seconds, and it prints back
  // without a zero hour part, while the one-hour default above is written out as 1h0m0s.
  ASSERT_FALSE(flags.Parse({"--wait-timeout=2m30s"}, &positional, &dash));
  EXPECT_EQ(flags.GetDuration("wait-timeout").value(), std::chrono::seconds(150));
  EXPECT_EQ(flags.Lookup("wait-timeout")->ValueString(), "2m30s");
  EXPECT_FALSE(flags.GetBool("wait-timeout"));
}

}  // namespace
}  // namespace platform::cli
