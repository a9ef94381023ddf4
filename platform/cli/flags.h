#pragma once
// Command-line flags: typed definitions bound to caller-owned (or set-owned)
// storage, a parser for the usual spellings, and the usage lines printed in
// help texts.
//
// Spellings understood by Parse:
//   --name=value  --name value  --name (booleans)  --name=false
//   -n value  -nvalue  -n=value  -abc (combined short booleans; the last one
//   may take a value)  --  (everything after is an argument)
// List flags accept a comma-separated value and may be repeated; the first use
// on the command line replaces the default, later uses append.
//
// Registering a flag stores its default into the bound variable at once, so
// code reading the variable before (or without) parsing sees the default.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::cli {

using errors::Error;

enum class FlagType { Bool, Int, String, StringSlice, Duration };

using Duration = std::chrono::nanoseconds;

// A duration written as Go writes one: a sequence of decimal numbers, each
// with an optional fraction and a unit ("ns", "us", "µs", "ms", "s", "m",
// "h"), optionally signed: "1h", "90s", "1h30m", "1.5h", "250ms". "0" needs
// no unit. Errors read like Go's: `time: invalid duration "abc"`,
// `time: missing unit in duration "30"`, `time: unknown unit "d" in
// duration "2d"`.
std::expected<Duration, Error> ParseDuration(std::string_view text);

class Flag {
 public:
  using Target = std::variant<bool*, int*, std::string*, std::vector<std::string>*, Duration*>;

  Flag(std::string name, std::string shorthand, std::string usage, Target target);

  const std::string& Name() const { return name_; }
  // One character, or empty when the flag has no short form.
  const std::string& Shorthand() const { return shorthand_; }
  const std::string& Usage() const { return usage_; }
  FlagType Type() const;
  // "bool", "int", "string", "strings" or "duration".
  std::string TypeName() const;
  // The default in text form ("false", "3", "k3d", "[a,b]", "1h0m0s").
  const std::string& DefValue() const { return def_value_; }
  // The current value in the same text form.
  std::string ValueString() const;
  bool IsBool() const { return Type() == FlagType::Bool; }
  // The variable the flag writes to.
  const Target& BoundTarget() const { return target_; }

  // Parses value and stores it; marks the flag as given. On a parse error the
  // bound variable is left unchanged and the error says what is wrong with
  // the value ("not a whole number", "number out of range", "not true or
  // false").
  Error Set(std::string_view value);

  // Whether the flag was given on the command line (or Set was called).
  bool Changed = false;
  // Hidden flags work but are left out of usage texts and completion.
  bool Hidden = false;
  // The values shell completion offers for this flag (none: file names).
  std::vector<std::string> ValueCandidates;
  // Values worked out when completion asks (added after ValueCandidates),
  // for candidates that depend on the machine, such as configured names.
  std::function<std::vector<std::string>()> ValueCandidatesFunc;

 private:
  std::string name_;
  std::string shorthand_;
  std::string usage_;
  std::string def_value_;
  Target target_;
  // Storage of a flag defined without caller storage (FlagSet::Bool and co).
  std::shared_ptr<void> owned_;
  friend class FlagSet;
};

// An ordered collection of flags. A set either defines flags (Command::Flags,
// Command::PersistentFlags) or merges flags defined elsewhere (AddFlagSet);
// merged sets share the Flag objects, so values and Changed are the same
// whichever set they are reached through.
class FlagSet {
 public:
  FlagSet() = default;

  // Definitions bound to caller storage; the default is written to *p at once.
  // A name (or short form) already defined in this set is a programming error
  // and throws std::logic_error.
  Flag* BoolVar(bool* p, std::string name, bool value, std::string usage);
  Flag* BoolVarP(bool* p, std::string name, std::string shorthand, bool value, std::string usage);
  Flag* IntVar(int* p, std::string name, int value, std::string usage);
  Flag* IntVarP(int* p, std::string name, std::string shorthand, int value, std::string usage);
  Flag* StringVar(std::string* p, std::string name, std::string value, std::string usage);
  Flag* StringVarP(std::string* p, std::string name, std::string shorthand, std::string value,
                   std::string usage);
  Flag* StringSliceVar(std::vector<std::string>* p, std::string name, std::vector<std::string> value,
                       std::string usage);
  Flag* StringSliceVarP(std::vector<std::string>* p, std::string name, std::string shorthand,
                        std::vector<std::string> value, std::string usage);
  // A duration (see ParseDuration), shown as "1h0m0s".
  Flag* DurationVar(Duration* p, std::string name, Duration value, std::string usage);

  // Definitions whose storage lives as long as the flag; the pointer returned
  // stays valid for the life of the set.
  bool* Bool(std::string name, bool value, std::string usage);
  bool* BoolP(std::string name, std::string shorthand, bool value, std::string usage);
  int* IntP(std::string name, std::string shorthand, int value, std::string usage);
  std::string* StringP(std::string name, std::string shorthand, std::string value, std::string usage);
  std::vector<std::string>* StringSliceP(std::string name, std::string shorthand,
                                         std::vector<std::string> value, std::string usage);

  // Adds an existing flag. A flag whose name is already present is skipped;
  // a short form already taken is dropped from the added flag's lookup (the
  // flag stays reachable by its long name). Returns whether it was added.
  bool AddFlag(std::shared_ptr<Flag> flag);
  // AddFlag for every flag of other, in its order (only those keep accepts,
  // when given).
  void AddFlagSet(const FlagSet& other, const std::function<bool(const Flag&)>& keep = nullptr);

  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(char c) const;
  // Whether the flag exists and was given.
  bool Changed(std::string_view name) const;
  // Marks a flag hidden; false when there is no such flag.
  bool MarkHidden(std::string_view name);

  // Typed reads by name. Errors: "flag accessed but not defined: NAME" and
  // "trying to get TYPE value of flag of type OTHER".
  std::expected<bool, Error> GetBool(std::string_view name) const;
  std::expected<int, Error> GetInt(std::string_view name) const;
  std::expected<std::string, Error> GetString(std::string_view name) const;
  std::expected<std::vector<std::string>, Error> GetStringSlice(std::string_view name) const;
  std::expected<Duration, Error> GetDuration(std::string_view name) const;

  // Flags in the order they were added.
  std::vector<Flag*> All() const;
  // Flags sorted by name, as usage texts list them.
  std::vector<Flag*> Sorted() const;
  bool Empty() const { return flags_.empty(); }
  // Whether any flag is not hidden.
  bool HasAvailableFlags() const;

  // One usage line per visible flag, sorted by name, descriptions aligned:
  //   "  -n, --nodes int   Number of worker nodes (default 3)\n"
  // "(default X)" is appended for a non-zero default unless the usage text
  // already ends with it; string defaults are quoted.
  std::string FlagUsages() const;

  // Parses args against this set. Arguments that are not flags are appended
  // to *positional in order (they may stand between flags). When "--" is met,
  // *args_len_at_dash (if given) receives the count of arguments collected
  // before it. Error texts:
  //   unknown flag: --x
  //   unknown shorthand flag: 'x' in -x
  //   flag needs an argument: --nodes        flag needs an argument: 'n' in -n
  //   invalid argument "abc" for "-n, --nodes" flag: <parse error>
  //   bad flag syntax: ---x
  Error Parse(const std::vector<std::string>& args, std::vector<std::string>* positional,
              int* args_len_at_dash = nullptr) const;

 private:
  Flag* Define(std::shared_ptr<Flag> flag);

  std::vector<std::shared_ptr<Flag>> flags_;
  // Short form -> flag, for the short forms this set resolves.
  std::vector<std::pair<char, Flag*>> shorthands_;
};

// A flag the set does not know: "unknown flag: --NAME" (Name holds NAME) or
// "unknown shorthand flag: 'x' in -xyz" (Name empty, Shorthand 'x').
class UnknownFlagError : public errors::ErrorObject {
 public:
  UnknownFlagError(std::string name, char shorthand, std::string arg)
      : Name(std::move(name)), Shorthand(shorthand), Arg(std::move(arg)) {}
  std::string Message() const override;

  std::string Name;
  char Shorthand = 0;
  std::string Arg;  // the argument it was found in
};

// How a flag reads in a usage line, without its names: the placeholder for
// its value ("int", "string", or the word the usage text marks with back
// quotes; empty for a boolean) and the usage text with "(default X)" appended
// for a non-zero default, as FlagUsages prints them.
struct FlagUsageParts {
  std::string placeholder;
  std::string usage;
};
FlagUsageParts UsageParts(const Flag& f);

// Splits a list-flag value: commas separate items, double quotes protect
// commas inside an item ("a,\"b,c\"" -> a, b,c). An empty value is an empty list.
std::vector<std::string> SplitListValue(std::string_view value);

}  // namespace platform::cli
