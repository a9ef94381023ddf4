/*
 * Turns a program's argument list into one running command and builds the help texts of the tree
 * it belongs to. ExecuteC moves to the root, adds the default commands, lets Find follow the
 * command words down the tree and gives the leftover arguments to execute, which parses flags,
 * answers help and version requests and then runs the hooks in order. Merged flag sets are put
 * together afresh from a command and its ancestors, while the context and the streams are looked
 * up through parent_ until a command has one. Each parent owns its subcommands, so the raw Command
 * pointers handed out live as long as the tree.
 */
#include "platform/cli/command.h"

#include <cstdio>
#include <cstdlib>

#include <algorithm>

#include "platform/cli/completion.h"
#include "platform/cli/suggest.h"
#include "platform/errors/format.h"

namespace platform::cli {

namespace errs = platform::errors;

namespace {

// Command names in lists are padded to the longest, but to at least this many
// columns, so short names still leave a clear gap before their description.
constexpr size_t kMinNamePadding = 11;

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// A string already at or past width comes back unchanged, so a long name is never cut; "help" at
// width 11 gets seven spaces.
std::string PadRight(const std::string& s, size_t width) {
  std::string out = s;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Index of the first argument that is not a flag or a flag's value, or npos.
// "--" ends the search: what follows it is never a command word. A flag the
// set does not know is taken for a boolean; *unknown_flag (when given) says
// whether one was passed over.
size_t FirstWord(const std::vector<std::string>& args, const FlagSet& flags, bool* unknown_flag = nullptr) {
  auto note_unknown = [&] {
    if (unknown_flag) *unknown_flag = true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return std::string::npos;
    // A lone "-" or an empty string is too short to be a flag and counts as a word.
    if (s.size() < 2 || s[0] != '-') return i;
    if (s[1] == '-') {
      // The value is attached, so the next argument is in no doubt: nothing is skipped, and
      // unknown_flag stays as it is even for a name the set lacks.
      if (s.find('=') != std::string::npos) continue;
      Flag* f = flags.Lookup(std::string_view(s).substr(2));
      if (!f) note_unknown();
      // With a non-boolean "output", {"--output", "json", "get"} moves i to 1 here and to 2 in the
      // loop header, so "get" is the word found.
      if (f && !f->IsBool()) ++i;  // the flag's value
      continue;
    }
    // Letters are read one by one: in "-vn 3" with a boolean v, the loop passes v, finds that n
    // wants a value and has no letters left, and skips the "3".
    for (size_t k = 1; k < s.size(); ++k) {
      Flag* f = flags.ShorthandLookup(s[k]);
      if (!f) {
        note_unknown();
        break;
      }
      // Tested before the type, so "-v=false" for a boolean also ends here instead of having '='
      // looked up as a shorthand.
      if (k + 1 < s.size() && s[k + 1] == '=') break;  // "-n=3"
      if (!f->IsBool()) {
        if (k + 1 == s.size()) ++i;  // "-n 3": the value is the next argument
        break;                       // "-n3": the value is the rest
      }
    }
  }
  return std::string::npos;
}

// "unknown command" for a word under cmd, with the subcommands (by name or
// alias) it may have meant and where to read the usage.
Error UnknownCommand(const Command& cmd, const std::string& word) {
  std::vector<SuggestionCandidate> candidates;
  for (const Command* c : cmd.Commands()) {
    // IsAvailableCommand turns down the root's help command, so it is let in by name and can still
    // be suggested for a typing slip.
    if (!c->IsAvailableCommand() && c->Name() != "help") continue;
    candidates.push_back({c->Name(), c->Name()});
    for (const auto& alias : c->Aliases) candidates.push_back({alias, c->Name()});
  }
  return errs::Make<UsageError>(errs::Errorf("unknown command %q for %q", word, cmd.CommandPath()),
                                Suggest(word, candidates), cmd.CommandPath());
}

// A flag the command does not know, with the flags it may have meant (by
// long name only: one letter leaves nothing to compare) and where to read
// the usage. Other parse errors are returned as they are.
Error FlagError(Error err, const FlagSet& flags, const std::string& commandPath) {
  const auto* unknown = err.Get<UnknownFlagError>();
  if (!unknown) return err;
  std::vector<std::string> suggestions;
  if (!unknown->Name.empty()) {
    std::vector<SuggestionCandidate> candidates;
    for (const Flag* f : flags.Sorted()) {
      if (!f->Hidden) candidates.push_back({f->Name(), "--" + f->Name()});
    }
    suggestions = Suggest(unknown->Name, candidates);
  }
  // The name in unknown comes from err, so err is moved only after the comparison is done.
  return errs::Make<UsageError>(std::move(err), std::move(suggestions), commandPath);
}

}  // namespace

// ---- argument checks ----

Error NoArgs(Command& cmd, const std::vector<std::string>& args) {
  // Find makes the same complaint only for commands with subcommands and no Args; once Args is set
  // to this check, the complaint comes from here. Only the first stray argument is named.
  if (!args.empty()) return UnknownCommand(cmd, args[0]);
  return {};
}

// On a command with subcommands this differs from leaving Args empty: Find then lets a word that
// matches no subcommand through as an argument.
Error ArbitraryArgs(Command&, const std::vector<std::string>&) { return {}; }

PositionalArgs MinimumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> Error {
    // The size is cast to int so that the comparison stays signed; a negative n would otherwise
    // turn into a huge unsigned number.
    if (static_cast<int>(args.size()) < n) {
      return errs::Errorf("requires at least %d arg(s), only received %d", n, static_cast<int>(args.size()));
    }
    return {};
  };
}

// With n 0 it refuses what NoArgs refuses, but with a message about the count instead of "unknown
// command" and its suggestions.
PositionalArgs MaximumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> Error {
    if (static_cast<int>(args.size()) > n) {
      return errs::Errorf("accepts at most %d arg(s), received %d", n, static_cast<int>(args.size()));
    }
    return {};
  };
}

PositionalArgs ExactArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> Error {
    if (static_cast<int>(args.size()) != n) {
      return errs::Errorf("accepts %d arg(s), received %d", n, static_cast<int>(args.size()));
    }
    return {};
  };
}

// Both ends count as accepted: RangeArgs(1, 3) takes 1, 2 or 3 arguments and refuses 0 and 4.
PositionalArgs RangeArgs(int min, int max) {
  return [min, max](Command&, const std::vector<std::string>& args) -> Error {
    int got = static_cast<int>(args.size());
    if (got < min || got > max) {
      return errs::Errorf("accepts between %d and %d arg(s), received %d", min, max, got);
    }
    return {};
  };
}

// ---- tree ----

Command* Command::AddCommand(std::unique_ptr<Command> cmd) {
  // Set before the move, since cmd is empty afterwards. The pointer returned below survives later
  // additions: a growing vector moves the unique_ptrs, not the commands they own.
  cmd->parent_ = this;
  commands_.push_back(std::move(cmd));
  return commands_.back().get();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.get());
  // Sorts the copied pointers only. commands_ keeps the order of addition, which findNext uses to
  // settle duplicates, and the stable sort keeps that order among equal names.
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

std::string Command::Name() const {
  // "help [command]" is cut at index 4 to "help"; without a space, find gives npos and substr
  // takes the whole string.
  size_t end = Use.find(' ');
  return Use.substr(0, end);
}

bool Command::HasAlias(const std::string& name) const {
  return std::find(Aliases.begin(), Aliases.end(), name) != Aliases.end();
}

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  // Use goes in whole, so its argument hints are kept, and a Use that places "[flags]" itself does
  // not get it twice.
  std::string line = parent_ ? parent_->CommandPath() + " " + Use : Use;
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::NameAndAliases() const {
  std::string out = Name();
  for (const auto& a : Aliases) out += ", " + a;
  return out;
}

// Calls IsAvailableCommand, which calls back here one level down. The recursion ends at commands
// without children, where any_of over an empty list is false.
bool Command::HasAvailableSubCommands() const {
  return std::any_of(commands_.begin(), commands_.end(), [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsAvailableCommand() const {
  if (Hidden) return false;
  // Compared by address, not by name: a command called "help" deeper in the tree is listed like
  // any other.
  if (parent_ && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

// Subcommands do not rule a topic out as long as none of them is available or a topic itself, so a
// command with only hidden children still counts.
bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || Hidden) return false;
  for (const auto& c : commands_) {
    if (c->IsAvailableCommand() || c->IsAdditionalHelpTopicCommand()) return false;
  }
  return true;
}

// The first match in order of addition wins, and names and aliases weigh the same, so an earlier
// command's alias beats a later command's name. The match must be exact, and hidden commands are
// found too.
Command* Command::findNext(const std::string& word) const {
  for (const auto& c : commands_) {
    if (c->Name() == word || c->HasAlias(word)) return c.get();
  }
  return nullptr;
}

// ---- flags ----

FlagSet Command::LocalFlags() {
  InitDefaultFlags();
  FlagSet set;
  set.AddFlagSet(flags_);
  set.AddFlagSet(pflags_);
  return set;
}

FlagSet Command::InheritedFlags() {
  FlagSet local = LocalFlags();
  FlagSet set;
  for (Command* p = parent_; p; p = p->parent_) {
    // The filter leaves out names this command defines itself, so the help text shows such a flag
    // under "Flags:" and not again under "Global Flags:".
    set.AddFlagSet(p->pflags_, [&](const Flag& f) { return !local.Lookup(f.Name()); });
  }
  return set;
}

FlagSet Command::MergedFlags() {
  InitDefaultFlags();
  FlagSet set;
  set.AddFlagSet(flags_);
  set.AddFlagSet(pflags_);
  for (Command* p = parent_; p; p = p->parent_) set.AddFlagSet(p->pflags_);
  return set;
}

// Each of these lookups merges the sets again across all ancestors, so a caller that reads many
// flags does less work with one MergedFlags set.
Flag* Command::LookupFlag(std::string_view name) { return MergedFlags().Lookup(name); }
bool Command::Changed(std::string_view name) { return MergedFlags().Changed(name); }
std::expected<bool, Error> Command::GetBool(std::string_view name) { return MergedFlags().GetBool(name); }
std::expected<int, Error> Command::GetInt(std::string_view name) { return MergedFlags().GetInt(name); }
std::expected<std::string, Error> Command::GetString(std::string_view name) {
  return MergedFlags().GetString(name);
}
std::expected<std::vector<std::string>, Error> Command::GetStringSlice(std::string_view name) {
  return MergedFlags().GetStringSlice(name);
}

void Command::InitDefaultFlags() {
  // The merge is written out here because MergedFlags calls this method first, and using it would
  // recurse without end. Looking in the merged set also makes repeated calls harmless: the second
  // finds the "help" flag the first one added.
  FlagSet merged;
  merged.AddFlagSet(flags_);
  merged.AddFlagSet(pflags_);
  for (Command* p = parent_; p; p = p->parent_) merged.AddFlagSet(p->pflags_);
  if (!merged.Lookup("help")) {
    // -h only when no other flag of this command uses it.
    std::string shorthand = merged.ShorthandLookup('h') ? "" : "h";
    flags_.BoolP("help", shorthand, false, "help for " + Name());
  }
  // execute tests the same two conditions before it reads this flag; keep them in step.
  if (!parent_ && !Version.empty() && !merged.Lookup("version")) {
    // Long form only: short forms are left to the program's own flags.
    flags_.Bool("version", false, "version for " + Name());
  }
}

// ---- context and streams ----

context::Context Command::Context() const {
  // ExecuteC stores its context on the root, so a command finds that one unless it or a nearer
  // ancestor has its own.
  for (const Command* c = this; c; c = c->parent_) {
    if (c->ctx_) return *c->ctx_;
  }
  return context::Background();
}

term::IOStreams& Command::IO() const {
  for (const Command* c = this; c; c = c->parent_) {
    // The reference carries no share in the ownership, so do not hold it across a SetIO on the
    // command that owns the streams.
    if (c->io_) return *c->io_;
  }
  // Only reachable by using a command outside Execute on a tree without
  // streams: a fault of the program, not of its input.
  std::fputs("cli: the command tree has no output streams (SetIO on the root)\n", stderr);
  std::abort();
}

// ---- help ----

Error Command::Help() {
  // Asked-for help counts as success, so ExecuteC prints no error after it; a command without a
  // run hook ends the same way.
  IO().PrintData(HelpString());
  return {};
}

std::string Command::HelpString() {
  // Added before the text is built, so a tree that has never been executed still lists its default
  // commands.
  Root().InitDefaultCommands();
  InitDefaultFlags();
  std::string out;
  const std::string& text = Long.empty() ? Short : Long;
  if (!text.empty()) out += TrimRight(text) + "\n\n";
  // A pure help topic has neither a hook nor subcommands, so it ends after its text.
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

std::string Command::UsageString() {
  Root().InitDefaultCommands();
  InitDefaultFlags();
  // Each later section brings its own leading blank line, so one that is left out leaves no gap,
  // and the closing newline is added once at the return.
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  bool has_subcommands = HasAvailableSubCommands();
  if (has_subcommands) out += "\n  " + CommandPath() + " [command]";
  if (!Aliases.empty()) out += "\n\nAliases:\n  " + NameAndAliases();
  if (!Example.empty()) out += "\n\nExamples:\n" + Example;
  if (has_subcommands) {
    std::vector<Command*> listed;
    for (Command* c : Commands()) {
      if (c->IsAvailableCommand() || c->Name() == "help") listed.push_back(c);
    }
    // Names of 4 and 8 bytes keep the width at 11; one of 15 raises it to 15 for the whole list.
    size_t width = kMinNamePadding;
    for (Command* c : listed) width = std::max(width, c->Name().size());
    out += "\n\nAvailable Commands:";
    for (Command* c : listed) out += "\n  " + PadRight(c->Name(), width) + " " + c->Short;
  }
  FlagSet local = LocalFlags();
  if (local.HasAvailableFlags()) out += "\n\nFlags:\n" + TrimRight(local.FlagUsages());
  FlagSet inherited = InheritedFlags();
  if (inherited.HasAvailableFlags()) out += "\n\nGlobal Flags:\n" + TrimRight(inherited.FlagUsages());
  std::vector<Command*> topics;
  for (Command* c : Commands()) {
    if (c->IsAdditionalHelpTopicCommand()) topics.push_back(c);
  }
  if (!topics.empty()) {
    size_t width = kMinNamePadding;
    for (Command* c : topics) width = std::max(width, c->CommandPath().size());
    out += "\n\nAdditional help topics:";
    for (Command* c : topics) out += "\n  " + PadRight(c->CommandPath(), width) + " " + c->Short;
  }
  if (has_subcommands) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string Command::versionText() {
  if (VersionTemplate) return VersionTemplate(*this);
  return Name() + " version " + Version + "\n";
}

// ---- dispatch ----

FindResult Command::Find(const std::vector<std::string>& args) {
  Command* cur = this;
  std::vector<std::string> rest = args;
  for (;;) {
    // The set is merged anew at each level, because the command reached decides which flags take a
    // value and so which argument is the next command word.
    size_t i = FirstWord(rest, cur->MergedFlags());
    if (i == std::string::npos) break;
    Command* next = cur->findNext(rest[i]);
    if (!next) break;
    // Only the command word goes. Flags before it stay in rest and are parsed later against the
    // final command's set.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    cur = next;
  }
  FindResult result{cur, rest, {}};
  // A word that names no subcommand of a command that has subcommands is a
  // mistyped command, unless the command declares what arguments it takes.
  // After an unknown flag the word may be that flag's value, so the parser's
  // "unknown flag" is the better message then.
  if (!cur->Args && cur->HasSubCommands() && !cur->DisableFlagParsing) {
    bool unknown_flag = false;
    size_t i = FirstWord(rest, cur->MergedFlags(), &unknown_flag);
    // No word is found either when only flags are left or the rest follows "--"; then there is no
    // error, and the arguments go on to the command.
    if (i != std::string::npos && !unknown_flag) {
      result.err = UnknownCommand(*cur, rest[i]);
    }
  }
  return result;
}

Error Command::Execute(const std::vector<std::string>& args) {
  return ExecuteContext(context::Background(), args);
}

Error Command::ExecuteContext(const context::Context& ctx, const std::vector<std::string>& args) {
  return ExecuteC(ctx, args).second;
}

std::pair<Command*, Error> Command::ExecuteC(const context::Context& ctx, const std::vector<std::string>& args) {
  // A call on a subcommand starts again at the root, so args are read from the top of the tree,
  // not from this command.
  if (parent_) return Root().ExecuteC(ctx, args);
  // Output goes only to streams the program gave the tree.
  if (!io_) return {this, errors::New("cli: the command tree has no output streams (SetIO on the root)")};
  // Must come before Find, which would otherwise not know "help", "completion" or "__complete".
  InitDefaultCommands();
  ctx_ = ctx;

  FindResult found = Find(args);
  Command* cmd = found.cmd;
  Error err = found.err;
  // When Find fails, nothing is parsed and no hook runs; cmd is then the last command reached, and
  // its usage is printed.
  if (!err) err = cmd->execute(found.args);
  if (err) {
    // The switches are read after the run, so a hook can still set them, for instance to drop the
    // usage text once the arguments have proved valid.
    if (!cmd->SilenceErrors && !SilenceErrors) cmd->IO().PrintErr("Error: " + err.Message() + "\n");
    if (!cmd->SilenceUsage && !SilenceUsage) cmd->IO().PrintErr(cmd->UsageString() + "\n");
  }
  return {cmd, err};
}

Error Command::execute(const std::vector<std::string>& args) {
  InitDefaultFlags();
  std::vector<std::string> positional;
  // Here --help and --version are not acted on; they reach the hooks as ordinary arguments.
  if (DisableFlagParsing) {
    positional = args;
  } else {
    FlagSet merged = MergedFlags();
    // Reset because the same command may run more than once, and an earlier "--" must not show
    // through.
    args_len_at_dash_ = -1;
    if (auto err = merged.Parse(args, &positional, &args_len_at_dash_)) return FlagError(err, merged, CommandPath());
    // Answered before the argument check and the hooks, so --help works even when required
    // arguments are absent.
    if (auto help = merged.GetBool("help"); help && *help) return Help();
    if (!parent_ && !Version.empty()) {
      if (auto version = merged.GetBool("version"); version && *version) {
        IO().PrintData(versionText());
        return {};
      }
    }
  }
  if (!skip_hooks_) {
    Command& root = Root();
    // Runs for a command without a run hook too, so what it sets up already holds for the help
    // printed next.
    if (root.OnParsedE) {
      if (auto err = root.OnParsedE(*this, positional)) return err;
    }
  }
  if (!Runnable()) return Help();
  if (Args) {
    if (auto err = Args(*this, positional)) return err;
  }
  if (!skip_hooks_) {
    for (Command* c = this; c; c = c->parent_) {
      if (c->PersistentPreRunE) {
        // The hook gets the running command, not the ancestor that defines it. The search stops at
        // the first one, so a command with its own persistent hook replaces its ancestors' hooks.
        if (auto err = c->PersistentPreRunE(*this, positional)) return err;
        break;
      }
    }
    if (PreRunE) {
      if (auto err = PreRunE(*this, positional)) return err;
    }
  }
  return RunE(*this, positional);
}

// ---- default commands ----

void Command::InitDefaultCommands() {
  // Dispatch, both help texts and Complete all come through here, so the work is done on the root
  // and only once.
  if (parent_ || default_commands_added_) return;
  default_commands_added_ = true;

  if (!findNext("help")) {
    auto help = std::make_unique<Command>();
    help->Use = "help [command]";
    help->Short = "Help about any command";
    // Showing help is not running the command: no pre-run hooks, just as -h.
    help->skip_hooks_ = true;
    help->Long = "Help provides help for any command in the application.\nSimply type " + Name() +
                 " help [path to command] for full details.";
    help->RunE = [](Command& self, const std::vector<std::string>& args) -> Error {
      // The search starts at the root, not at the help command. target.err is not read, because
      // the scan below finds any leftover word, including one under a command that takes
      // arguments, which Find accepts.
      FindResult target = self.Root().Find(args);
      size_t extra = FirstWord(target.args, target.cmd->MergedFlags());
      if (extra != std::string::npos) {
        return errs::Errorf("unknown help topic %q for %q", target.args[extra], target.cmd->CommandPath());
      }
      return target.cmd->Help();
    };
    help->ValidArgsFunction = [](Command& self, const std::vector<std::string>& args,
                                 const std::string&) -> std::vector<std::string> {
      FindResult target = self.Root().Find(args);
      std::vector<std::string> names;
      if (target.err) return names;
      for (Command* c : target.cmd->Commands()) {
        // The tab parts the value from its description; Complete matches only the part before it.
        if (c->IsAvailableCommand()) names.push_back(c->Name() + "\t" + c->Short);
      }
      return names;
    };
    help_command_ = AddCommand(std::move(help));
  } else {
    // A help command supplied by the program is remembered as well, so IsAvailableCommand treats
    // it like the built-in one.
    help_command_ = findNext("help");
  }
  AddCompletionCommands(*this);
}

}  // namespace platform::cli
