#pragma once
// A tree of commands: the parser that turns a program's arguments into one
// running command with its flags set, and the help texts that describe the tree.
//
// Dispatch, for `prog [words and flags...]`:
//   1. Find: command words are matched against subcommand names and aliases,
//      level by level; flags may stand before, between or after them.
//   2. The found command's flags are parsed against its merged set: its own
//      local flags, then its own persistent flags, then the persistent flags of
//      each ancestor, nearest first. A name already in the set hides the same
//      name further out, so a local flag hides an inherited one and the
//      nearest persistent flag wins.
//   3. -h/--help prints the help; --version on the root prints the version.
//      A command without a run hook prints its help.
//   4. The root's OnParsedE, the argument-count check (Args), then the persistent pre-run hook of
//      the nearest command (itself or an ancestor) that has one, the pre-run
//      hook and the run hook. The first error stops the chain and is returned.
// A mistyped command word or flag fails with a UsageError (suggest.h): the
// parser's line, the names it may have meant and "Run '<command> --help' for
// usage.".
// Errors are printed as "Error: <message>" on standard error unless the
// running command or the root has SilenceErrors, and followed by the usage
// text unless either has SilenceUsage.
//
// The root also gets a "help [command]" subcommand, a "completion" command
// for bash, zsh and fish (see completion.h) and a hidden "__complete"
// command the completion scripts call back into.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cli/flags.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace platform::cli {

class Command;

// A hook or argument check: receives the running command and its positional
// arguments (flags removed).
using RunFunc = std::function<Error(Command&, const std::vector<std::string>& args)>;
using PositionalArgs = RunFunc;
// Dynamic completion candidates for a command's positional arguments: the
// arguments already typed and the word being completed. Candidates not
// starting with to_complete are dropped by the caller.
using CompletionFunc = std::function<std::vector<std::string>(
    Command&, const std::vector<std::string>& args, const std::string& to_complete)>;

// Argument checks.
// Any argument is an error: unknown command "x" for "prog sub" (a UsageError).
Error NoArgs(Command& cmd, const std::vector<std::string>& args);
// Everything is accepted.
Error ArbitraryArgs(Command& cmd, const std::vector<std::string>& args);
// "requires at least %d arg(s), only received %d"
PositionalArgs MinimumNArgs(int n);
// "accepts at most %d arg(s), received %d"
PositionalArgs MaximumNArgs(int n);
// "accepts %d arg(s), received %d"
PositionalArgs ExactArgs(int n);
// "accepts between %d and %d arg(s), received %d"
PositionalArgs RangeArgs(int min, int max);

// Result of Find: the command the words lead to, the arguments left for it
// (flags included, command words removed), and an "unknown command" error
// when a word names no subcommand of a command that only takes subcommands.
struct FindResult {
  Command* cmd = nullptr;
  std::vector<std::string> args;
  Error err;
};

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // "name [args]": the first word is the command's name.
  std::string Use;
  // One line for command lists.
  std::string Short;
  // The text at the top of the command's help (Short when empty).
  std::string Long;
  // Shown as it is under "Examples:".
  std::string Example;
  std::vector<std::string> Aliases;
  // When set on the root, --version prints VersionTemplate's text.
  std::string Version;
  // Renders the --version output; default "<name> version <Version>\n".
  std::function<std::string(Command&)> VersionTemplate;
  bool SilenceErrors = false;
  bool SilenceUsage = false;
  // Hidden commands run but are not listed in help or completion.
  bool Hidden = false;
  // All arguments, flags included, are passed to the hooks unparsed.
  bool DisableFlagParsing = false;

  // Set on the root: runs with the running command once its flags are
  // parsed, before the argument check and every pre-run hook (settings that
  // shape all output, such as a silent switch, are applied here).
  RunFunc OnParsedE;
  RunFunc PersistentPreRunE;
  RunFunc PreRunE;
  RunFunc RunE;
  // Argument check. When empty: a command with subcommands rejects any
  // argument as an unknown command; one without accepts anything.
  PositionalArgs Args;
  CompletionFunc ValidArgsFunction;

  // Adds a subcommand and returns it.
  Command* AddCommand(std::unique_ptr<Command> cmd);
  // Subcommands sorted by name.
  std::vector<Command*> Commands() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  bool HasParent() const { return parent_ != nullptr; }

  std::string Name() const;
  bool HasAlias(const std::string& name) const;
  // "root sub subsub"
  std::string CommandPath() const;
  // Command path with the rest of Use, plus " [flags]".
  std::string UseLine() const;
  // "name, alias1, alias2"
  std::string NameAndAliases() const;

  bool Runnable() const { return static_cast<bool>(RunE); }
  bool HasSubCommands() const { return !commands_.empty(); }
  bool HasAvailableSubCommands() const;
  // Listed in help and completion: not hidden, not the help command, and
  // either runnable or leading to commands that are.
  bool IsAvailableCommand() const;
  // A command that only carries help text (no run hook, no subcommands).
  bool IsAdditionalHelpTopicCommand() const;

  // Flags defined on this command only.
  FlagSet& Flags() { return flags_; }
  // Flags defined here and inherited by every subcommand.
  FlagSet& PersistentFlags() { return pflags_; }
  // This command's own local and persistent flags.
  FlagSet LocalFlags();
  // Ancestors' persistent flags not hidden by a local flag.
  FlagSet InheritedFlags();
  // The set parsing uses: local, own persistent, then ancestors' persistent.
  FlagSet MergedFlags();

  // Lookups over the merged set.
  Flag* LookupFlag(std::string_view name);
  bool Changed(std::string_view name);
  std::expected<bool, Error> GetBool(std::string_view name);
  std::expected<int, Error> GetInt(std::string_view name);
  std::expected<std::string, Error> GetString(std::string_view name);
  std::expected<std::vector<std::string>, Error> GetStringSlice(std::string_view name);
  // Arguments counted before "--" on the command line, or -1 without "--".
  int ArgsLenAtDash() const { return args_len_at_dash_; }

  // The context given to ExecuteContext (on this command or an ancestor);
  // Background() otherwise.
  context::Context Context() const;
  void SetContext(context::Context ctx) { ctx_ = std::move(ctx); }

  // Output goes to the nearest streams set on this command or an ancestor;
  // the root must have them (Execute fails without).
  void SetIO(std::shared_ptr<term::IOStreams> io) { io_ = std::move(io); }
  term::IOStreams& IO() const;

  // Prints HelpString() to standard output.
  Error Help();
  // Long (or Short) text trimmed, a blank line, then the usage text.
  std::string HelpString();
  // The "Usage:" block and the sections after it; ends with a newline.
  std::string UsageString();

  // Follows the command words in args from this command.
  FindResult Find(const std::vector<std::string>& args);

  // Runs the tree (from the root) with the program's arguments (without the
  // program name). Returns the running command's error; "no error" after
  // help or version output.
  Error Execute(const std::vector<std::string>& args);
  Error ExecuteContext(const context::Context& ctx, const std::vector<std::string>& args);
  // As ExecuteContext; also says which command ran (or failed to be found:
  // the nearest command reached).
  std::pair<Command*, Error> ExecuteC(const context::Context& ctx, const std::vector<std::string>& args);

  // Adds -h/--help to this command (and --version on a root with Version)
  // unless already there. Done automatically before parsing and help output.
  void InitDefaultFlags();
  // Adds the help, completion and __complete commands to the root unless
  // commands of those names exist. Done automatically by Execute and Help.
  void InitDefaultCommands();

 private:
  Error execute(const std::vector<std::string>& args);
  Command* findNext(const std::string& word) const;
  std::string versionText();

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  FlagSet flags_;
  FlagSet pflags_;
  std::optional<context::Context> ctx_;
  std::shared_ptr<term::IOStreams> io_;
  int args_len_at_dash_ = -1;
  Command* help_command_ = nullptr;
  bool default_commands_added_ = false;
  // Runs without the pre-run hooks (the completion callback).
  bool skip_hooks_ = false;

  friend void AddCompletionCommands(Command& root);
};

}  // namespace platform::cli
