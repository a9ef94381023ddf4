/*
 * Works out the candidates for a half-typed command line and produces the shell scripts that ask
 * for them. The script runs the program with the hidden __complete command, whose hook passes the
 * words to Complete and prints one candidate per line, then a last line with ":" and the directive
 * number. The scripts read that number as bits: 1 discards the result, 2 asks bash and zsh to add
 * no space, and 4 turns off the fallback to file names. Output format and scripts depend on each
 * other, so a change to one needs the same change in the others.
 */
#include "platform/cli/completion.h"

#include <algorithm>

#include "platform/cli/command.h"
#include "platform/text/escape.h"

namespace platform::cli {

namespace {

// pos moves past the inserted text, so a replacement that contains the marker is not replaced
// again. from must not be empty: it would match at every step and the loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// A shell function name made from the program name.
std::string FunctionName(const std::string& program) {
  // Bytes other than ASCII letters, digits and '_' become '_', so "my-tool" gives
  // "__my_tool_complete". The leading underscores also keep a program name that starts with a
  // digit from starting the function name.
  std::string name = "__";
  for (char c : program) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name += word ? c : '_';
  }
  return name + "_complete";
}

std::string Fill(std::string_view script, const std::string& program) {
  // The function name goes in first; it holds no '@', so the second pass finds no marker inside
  // it.
  return ReplaceAll(ReplaceAll(std::string(script), "@FUNC@", FunctionName(program)), "@PROG@", program);
}

// Prefix tests use this so that the description plays no part in them. Without a tab, find gives
// npos and the whole string is the value.
std::string CandidateValue(const std::string& candidate) { return candidate.substr(0, candidate.find('\t')); }

// One output line for a candidate. Candidates can come from outside (names a
// tool printed), and the shell shows them on the user's terminal: control
// characters are escaped in the value and the description alike, so an ESC
// cannot reach the terminal and a line feed cannot forge another candidate.
std::string CandidateLine(const std::string& candidate) {
  auto tab = candidate.find('\t');
  if (tab == std::string::npos) return text::EscapeControls(candidate);
  // The halves are escaped one by one and joined with a plain tab, because the scripts split the
  // line at that tab.
  return text::EscapeControls(std::string_view(candidate).substr(0, tab)) + "\t" +
         text::EscapeControls(std::string_view(candidate).substr(tab + 1));
}

// The flag the last word before the cursor names when that flag is still
// waiting for its value; nullptr otherwise.
Flag* FlagAwaitingValue(const std::vector<std::string>& prior, const FlagSet& flags) {
  if (prior.empty()) return nullptr;
  const std::string& w = prior.back();
  // A lone "-" and "--" name no flag, so nothing can be waiting for a value.
  if (w.size() < 2 || w[0] != '-' || w == "--") return nullptr;
  if (w[1] == '-') {
    if (w.find('=') != std::string::npos) return nullptr;
    Flag* f = flags.Lookup(std::string_view(w).substr(2));
    // A boolean takes no separate value, so the word after it is completed as an ordinary word.
    return f && !f->IsBool() ? f : nullptr;
  }
  // In "-vn" with a boolean v and an n that takes a value, n is the last letter and is returned.
  // In "-n3" the value is already there, so the result is nullptr.
  for (size_t k = 1; k < w.size(); ++k) {
    Flag* f = flags.ShorthandLookup(w[k]);
    if (!f) return nullptr;
    if (k + 1 < w.size() && w[k + 1] == '=') return nullptr;
    if (!f->IsBool()) return k + 1 == w.size() ? f : nullptr;
  }
  return nullptr;
}

// Finished words and the word at the cursor are passed separately, so an empty current word still
// arrives as an argument. Leaving '=' out of the word breaks keeps "--output=js" in one piece, the
// form Complete expects. A last line that is not a number ends the function without candidates.
// Descriptions are cut off, and "-o default" brings in file names when no candidate is left,
// unless bit 4 switches that off.
constexpr std::string_view kBashScript = R"SCRIPT(# bash completion for @PROG@
#
# Load it in the current shell:
#   source <(@PROG@ completion bash)
# Load it in every new shell: add that line to ~/.bashrc, or save the output
# as /etc/bash_completion.d/@PROG@.

@FUNC@() {
    local cur cword
    local -a words
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n "=:" cur words cword
    else
        cur="${COMP_WORDS[COMP_CWORD]}"
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local prog="${words[0]}"
    if [[ $prog == "~/"* ]]; then
        prog="$HOME/${prog#"~/"}"
    fi

    local -a lines
    mapfile -t lines < <("$prog" __complete "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    (( ${#lines[@]} )) || return 0
    local directive="${lines[${#lines[@]}-1]#:}"
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    unset "lines[${#lines[@]}-1]"
    (( directive & 1 )) && return 0

    COMPREPLY=()
    local line
    for line in "${lines[@]}"; do
        COMPREPLY+=("${line%%$'\t'*}")
    done
    if (( directive & 2 )); then
        compopt -o nospace 2>/dev/null
    fi
    if (( directive & 4 )); then
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F @FUNC@ @PROG@
)SCRIPT";

// The (Q) flags take off one level of quoting, so the program sees the words as a command would.
// _describe splits name and description at a colon, hence the escaped colons in names. Files are
// offered only when there are no candidates and bit 4 is clear. The test at the end tells the two
// ways of loading apart: autoloaded from $fpath, the file has to run the function at once;
// sourced, it registers it with compdef.
constexpr std::string_view kZshScript = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
#
# Load it in the current shell (after compinit):
#   source <(@PROG@ completion zsh)
# Load it in every new shell: save the output as a file named _@PROG@ in a
# directory on your $fpath.

@FUNC@() {
  local -a lines candidates
  local prog out directive line name desc
  prog="${(Q)words[1]}"
  [[ "$prog" == "~/"* ]] && prog="$HOME/${prog#\~/}"
  out="$("$prog" __complete "${(@Q)words[2,CURRENT-1]}" "${(Q)words[CURRENT]}" 2>/dev/null)" || return 1
  lines=("${(@f)out}")
  (( ${#lines} )) || return 1
  directive="${lines[-1]#:}"
  [[ "$directive" == <-> ]] || return 1
  lines=("${(@)lines[1,-2]}")
  (( directive & 1 )) && return 1

  for line in "${lines[@]}"; do
    name="${line%%$'\t'*}"
    if [[ "$line" == *$'\t'* ]]; then
      desc="${line#*$'\t'}"
      candidates+=("${name//:/\\:}:${desc}")
    else
      candidates+=("${name//:/\\:}")
    fi
  done

  if (( ${#candidates} )); then
    if (( directive & 2 )); then
      _describe -t values 'completions' candidates -S ''
    else
      _describe -t values 'completions' candidates
    fi
    return 0
  fi
  (( directive & 4 )) || _files
}

if [[ "${zsh_eval_context[-1]}" == loadautofunc ]]; then
  @FUNC@ "$@"
else
  compdef @FUNC@ @PROG@
fi
)SCRIPT";

// Lines are printed whole because fish itself takes the text after a tab as the description. The
// -f on the last line turns off fish's own file completion, so the function calls
// __fish_complete_path when there are no candidates and bit 4 is clear. Bit 2 is not looked at
// here.
constexpr std::string_view kFishScript = R"SCRIPT(# fish completion for @PROG@
#
# Load it in the current shell:
#   @PROG@ completion fish | source
# Load it in every new shell: save the output as
# ~/.config/fish/completions/@PROG@.fish.

function @FUNC@
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l lines ($prog __complete $tokens $current 2>/dev/null)
    or return
    test (count $lines) -gt 0
    or return
    set -l directive (string replace -r '^:' '' -- $lines[-1])
    string match -qr '^[0-9]+$' -- $directive
    or return
    set -e lines[-1]
    if test (math "bitand($directive, 1)") -ne 0
        return
    end
    if test (count $lines) -gt 0
        printf '%s\n' $lines
    else if test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path $current
    end
end

complete -c @PROG@ -f -a '(@FUNC@)'
)SCRIPT";

}  // namespace

Completions Complete(Command& root, const std::vector<std::string>& words) {
  Completions out;
  // The last word is the one at the cursor, empty if nothing of it has been typed. For
  // {"completion", "ba"}, to_complete is "ba" and prior is {"completion"}, which leads to the
  // "bash" subcommand.
  std::string to_complete = words.empty() ? "" : words.back();
  // The test for an empty list is needed because end() - 1 would then point before the beginning.
  std::vector<std::string> prior(words.begin(), words.empty() ? words.begin() : words.end() - 1);

  root.InitDefaultCommands();
  // Only the finished words are searched; the half-typed one would be reported as an unknown
  // command.
  FindResult found = root.Find(prior);
  if (found.err) {
    out.directive = kCompleteError;
    return out;
  }
  Command& cmd = *found.cmd;
  FlagSet flags = cmd.MergedFlags();
  // Settled before the parse below, because a flag at the end of prior still lacks the value Parse
  // would want.
  if (Flag* awaiting = FlagAwaitingValue(prior, flags)) {
    // A flag value: the flag's own candidates, else files (the shell's default).
    std::vector<std::string> values = awaiting->ValueCandidates;
    if (awaiting->ValueCandidatesFunc) {
      for (auto& value : awaiting->ValueCandidatesFunc()) values.push_back(std::move(value));
      // Having a function is enough to turn file names off, even if it returns nothing; the fixed
      // list does so only when it has entries.
      out.directive = kCompleteNoFileComp;
    }
    if (!values.empty()) out.directive = kCompleteNoFileComp;
    for (const auto& value : values) {
      if (value.starts_with(to_complete)) out.candidates.push_back(value);
    }
    return out;
  }

  // Parse what is there to learn which flags are given and which words are
  // positional; a half-typed line may not parse, which is fine here.
  std::vector<std::string> positional;
  int dash = -1;
  if (!cmd.DisableFlagParsing) (void)flags.Parse(found.args, &positional, &dash);

  // After "--", dash is no longer negative and a word with a leading '-' is an argument, so it
  // goes on to the positional part below.
  if (!to_complete.empty() && to_complete[0] == '-' && dash < 0) {
    out.directive = kCompleteNoFileComp;
    if (auto eq = to_complete.find('='); eq != std::string::npos) {
      // "--output=js": the flag's candidates, written in the same form.
      if (!to_complete.starts_with("--")) return out;
      // In "--output=js" eq is 8, so the name is the 6 characters from index 2, "output", and head
      // becomes "--output=".
      Flag* f = flags.Lookup(std::string_view(to_complete).substr(2, eq - 2));
      if (!f) return out;
      const std::string head = to_complete.substr(0, eq + 1);
      std::vector<std::string> values = f->ValueCandidates;
      if (f->ValueCandidatesFunc) {
        for (auto& value : f->ValueCandidatesFunc()) values.push_back(std::move(value));
      }
      for (const auto& value : values) {
        // The candidate has to repeat the head because it stands for the whole word: "json" is
        // offered as "--output=json", which starts with what was typed.
        if ((head + value).starts_with(to_complete)) out.candidates.push_back(head + value);
      }
      return out;
    }
    for (Flag* f : flags.Sorted()) {
      if (f->Hidden) continue;
      // A flag given already is not offered again, lists excepted.
      if (f->Changed && f->Type() != FlagType::StringSlice) continue;
      std::string long_form = "--" + f->Name();
      if (long_form.starts_with(to_complete)) out.candidates.push_back(long_form + "\t" + f->Usage());
      // For "-" both the long and the short form fit; from "--" on only long forms can.
      if (!f->Shorthand().empty() && !to_complete.starts_with("--")) {
        std::string short_form = "-" + f->Shorthand();
        if (short_form.starts_with(to_complete)) out.candidates.push_back(short_form + "\t" + f->Usage());
      }
    }
    return out;
  }

  // A subcommand can only be the first word left, so once a positional argument is there none is
  // offered.
  if (cmd.HasSubCommands() && positional.empty()) {
    out.directive = kCompleteNoFileComp;
    std::vector<Command*> offered;
    for (Command* c : cmd.Commands()) {
      // IsAvailableCommand turns down the root's help command, so it is let in by name.
      if (c->IsAvailableCommand() || c->Name() == "help") offered.push_back(c);
    }
    for (Command* c : offered) {
      if (c->Name().starts_with(to_complete)) out.candidates.push_back(c->Name() + "\t" + c->Short);
    }
    // Aliases are short forms for typing; offer them only when no name fits.
    if (out.candidates.empty()) {
      for (Command* c : offered) {
        for (const auto& alias : c->Aliases) {
          if (alias.starts_with(to_complete)) out.candidates.push_back(alias + "\t" + c->Short);
        }
      }
    }
  }

  if (cmd.ValidArgsFunction) {
    // Set even if the function finds nothing, so that file names do not take the place of an empty
    // answer. Its candidates are added to any subcommands found above.
    out.directive = kCompleteNoFileComp;
    for (auto& candidate : cmd.ValidArgsFunction(cmd, positional, to_complete)) {
      if (CandidateValue(candidate).starts_with(to_complete)) out.candidates.push_back(std::move(candidate));
    }
  }
  return out;
}

// These three share one signature so that AddCompletionCommands can keep them as function pointers
// in a table.
std::string BashCompletionScript(const std::string& program) { return Fill(kBashScript, program); }
std::string ZshCompletionScript(const std::string& program) { return Fill(kZshScript, program); }
std::string FishCompletionScript(const std::string& program) { return Fill(kFishScript, program); }

void AddCompletionCommands(Command& root) {
  const std::string program = root.Name();
  // The two commands are looked for separately, so a program with its own "completion" still gets
  // the "__complete" its scripts may call.
  bool has_completion = false;
  bool has_callback = false;
  for (Command* c : root.Commands()) {
    has_completion = has_completion || c->Name() == "completion";
    has_callback = has_callback || c->Name() == "__complete";
  }

  if (!has_completion) {
    auto completion = std::make_unique<Command>();
    completion->Use = "completion";
    completion->Short = "Generate the autocompletion script for the specified shell";
    completion->Long = "Generate the autocompletion script for " + program +
                       " for the specified shell.\n"
                       "See each sub-command's help for details on how to use the generated script.\n";

    struct Shell {
      const char* name;
      std::string (*script)(const std::string&);
      std::string load;
    };
    const Shell shells[] = {
        {"bash", BashCompletionScript,
         "To load completions in your current shell session:\n\n"
         "\tsource <(" + program + " completion bash)\n\n"
         "To load completions for every new session, add that line to ~/.bashrc.\n"},
        {"zsh", ZshCompletionScript,
         "To load completions in your current shell session (compinit must have run):\n\n"
         "\tsource <(" + program + " completion zsh)\n\n"
         "To load completions for every new session, save the output as \"_" + program +
             "\" in a directory on your $fpath.\n"},
        {"fish", FishCompletionScript,
         "To load completions in your current shell session:\n\n"
         "\t" + program + " completion fish | source\n\n"
         "To load completions for every new session, save the output as\n"
         "~/.config/fish/completions/" + program + ".fish.\n"},
    };
    for (const auto& shell : shells) {
      auto sub = std::make_unique<Command>();
      sub->Use = shell.name;
      sub->Short = std::string("Generate the autocompletion script for ") + shell.name;
      sub->Long = std::string("Generate the autocompletion script for the ") + shell.name + " shell.\n\n" + shell.load;
      sub->Args = NoArgs;
      // Copied out of the table, which is gone when the hook runs; the lambda holds the pointer
      // and the program name by value.
      auto script = shell.script;
      sub->RunE = [script, program](Command& self, const std::vector<std::string>&) -> Error {
        self.IO().PrintData(script(program));
        return {};
      };
      completion->AddCommand(std::move(sub));
    }
    // The command gets no run hook, so calling it without a shell name prints its help. Moving the
    // unique_ptr leaves the object where it is, so the parent pointers of the shell commands stay
    // valid.
    root.AddCommand(std::move(completion));
  }

  if (!has_callback) {
    auto callback = std::make_unique<Command>();
    callback->Use = "__complete [command-line]";
    callback->Short = "Print completion candidates for a partial command line";
    callback->Hidden = true;
    // The words belong to the command line being completed; parsed here, a "--help" among them
    // would print the help of __complete instead of candidates.
    callback->DisableFlagParsing = true;
    // Otherwise each completion request would run the program's OnParsedE and pre-run hooks.
    callback->skip_hooks_ = true;
    callback->RunE = [](Command& self, const std::vector<std::string>& args) -> Error {
      std::vector<std::string> words = args;
      // A call without words is treated as one empty word at the cursor, so the root's own
      // subcommands are offered.
      if (words.empty()) words.emplace_back();
      Completions result = Complete(self.Root(), words);
      std::string text;
      for (const auto& c : result.candidates) text += CandidateLine(c) + "\n";
      // Written last and even without candidates, since the scripts take the final line for the
      // directive and give up when it is not a number.
      text += ":" + std::to_string(result.directive) + "\n";
      self.IO().PrintData(text);
      return {};
    };
    root.AddCommand(std::move(callback));
  }
}

}  // namespace platform::cli
