/*
 * Turns a command tree into roff manual pages and writes them to a directory. WriteManPages gets
 * its pages from GenerateManPages, which walks the listed commands from the given root and has
 * GenerateManPage build each page as one string, section by section. Longer help texts go through
 * RenderText, which sets each block as filled or literal text; short strings go through RoffEscape
 * or the helpers built on it. Text is escaped before the code's own roff requests are put around
 * it, so the requests keep their backslashes.
 */
#include "platform/cli/man.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cli/command.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/unicode/utf8.h"

namespace platform::cli {

namespace errs = platform::errors;

namespace {

constexpr std::size_t kTabWidth = 8;

// Trailing empty lines are dropped, so "a\n\n" gives one line and an empty text gives none.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Tabs become spaces up to the next multiple of kTabWidth; a trailing
// carriage return or blanks go.
std::string ExpandTabs(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      // With 3 bytes already in out a tab adds 8 - 3 = 5 spaces; with 8 it adds a full 8.
      out.append(kTabWidth - out.size() % kTabWidth, ' ');
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\r')) out.pop_back();
  return out;
}

// Counts spaces only, so a line has to go through ExpandTabs first. A line of nothing but spaces
// returns its own size, which is how IsBlank knows it.
std::size_t Indent(const std::string& line) {
  std::size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

bool IsBlank(const std::string& line) { return Indent(line) == line.size(); }

// A string as one argument of a macro line: quoted, with its own quotes
// written as the roff character \(dq.
std::string MacroArg(std::string_view text) {
  // Escaping comes first, or the backslash of the \(dq added below would itself be escaped. A
  // newline is left out there because it would end the macro line.
  std::string escaped = RoffEscape(text);
  std::string out = "\"";
  for (char c : escaped) {
    if (c == '"') {
      out += "\\(dq";
    } else if (c != '\n') {
      out += c;
    }
  }
  return out + "\"";
}

// A section heading: quoted only when it has more than one word.
std::string Heading(std::string_view title) {
  return title.find(' ') == std::string_view::npos ? RoffEscape(title) : MacroArg(title);
}

// Bold and Italic both end by switching to roman, so one cannot be nested in the other.
std::string Bold(std::string_view text) { return "\\fB" + RoffEscape(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + RoffEscape(text) + "\\fR"; }

// Terminal text as roff: see the header for the rules.
std::string RenderText(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto& line : SplitLines(text)) lines.push_back(ExpandTabs(line));
  std::string out;
  bool paragraphOpen = false;  // something was written since the last paragraph break
  bool breakPending = false;   // a blank line was seen since then
  std::size_t i = 0;
  while (i < lines.size()) {
    if (IsBlank(lines[i])) {
      // Blank lines before the first text set nothing, and several in a row give one .PP, written
      // only once more text follows.
      breakPending = paragraphOpen;
      ++i;
      continue;
    }
    if (breakPending) {
      out += ".PP\n";
      breakPending = false;
    }
    paragraphOpen = true;
    if (Indent(lines[i]) == 0) {
      // Filled text: every line up to a blank or an indented one.
      for (; i < lines.size() && !IsBlank(lines[i]) && Indent(lines[i]) == 0; ++i) {
        out += RoffEscape(lines[i]) + "\n";
      }
      continue;
    }
    // Kept as written, less the block's common indentation.
    std::size_t end = i;
    // The smallest indentation in the block is cut from each of its lines: indents of 2 and 4
    // become 0 and 2. Line i always belongs to the block, so common holds a real indentation
    // before substr uses it.
    std::size_t common = std::string::npos;
    for (; end < lines.size() && !IsBlank(lines[end]) && Indent(lines[end]) > 0; ++end) {
      common = std::min(common, Indent(lines[end]));
    }
    out += ".RS 4\n.nf\n";
    // Escaping follows the cut, so a dot that the cut brings to the start of a line still gets its
    // guard.
    for (; i < end; ++i) out += RoffEscape(lines[i].substr(common)) + "\n";
    out += ".fi\n.RE\n";
  }
  return out;
}

// The description and the examples of a command: Example when set, else the
// part of Long from a line reading "Examples:" on.
std::pair<std::string, std::string> DescriptionAndExamples(const Command& cmd) {
  std::string description = cmd.Long.empty() ? cmd.Short : cmd.Long;
  std::string examples = cmd.Example;
  const std::string marker = "Examples:";
  std::size_t at = std::string::npos;
  std::size_t pos = 0;
  while (pos <= description.size()) {
    std::size_t end = description.find('\n', pos);
    if (end == std::string::npos) end = description.size();
    if (std::string_view(description).substr(pos, end - pos) == marker) {
      at = pos;
      break;
    }
    pos = end + 1;
  }
  if (at != std::string::npos) {
    // If the marker is the last line and has no newline, at + 9 + 1 lies one past the end; the min
    // keeps substr from throwing and the tail is empty.
    std::string tail = description.substr(std::min(description.size(), at + marker.size() + 1));
    description.erase(at);
    // The marked part leaves the description in either case; when Example is set, the tail is
    // dropped.
    if (examples.empty()) examples = tail;
  }
  return {description, examples};
}

// The file name, the NAME line and the SEE ALSO entries for commands are all built from this, so
// references between pages match the files.
std::string PageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// .TP takes the next line as its tag, so the whole head has to stand on one line before the usage
// text.
std::string RenderFlags(FlagSet& flags) {
  std::string out;
  for (Flag* f : flags.Sorted()) {
    if (f->Hidden) continue;
    FlagUsageParts parts = UsageParts(*f);
    std::string head;
    if (!f->Shorthand().empty()) head += Bold("-" + f->Shorthand()) + ", ";
    head += Bold("--" + f->Name());
    if (!parts.placeholder.empty()) head += " " + Italic(parts.placeholder);
    out += ".TP\n" + head + "\n" + RenderText(parts.usage);
  }
  return out;
}

std::string SeeAlsoLine(const std::string& name, const std::string& section, bool last) {
  return ".BR " + RoffEscape(name) + " (" + section + ")" + (last ? "" : ",") + "\n";
}

std::vector<Command*> ListedSubcommands(const Command& cmd) {
  std::vector<Command*> out;
  for (Command* c : cmd.Commands()) {
    if (c->IsAvailableCommand()) out.push_back(c);
  }
  return out;
}

// The starting command is added without the availability check. A subcommand that is not listed is
// left out together with everything below it.
void Collect(Command& cmd, std::vector<Command*>& out) {
  out.push_back(&cmd);
  for (Command* c : ListedSubcommands(cmd)) Collect(*c, out);
}

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  bool lineStart = true;
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t len = unicode::Utf8SequenceLength(text, &cp);
    if (len == 0) {
      cp = 0xFFFD;  // a byte that is not UTF-8
      // Stepping over a single byte keeps the loop moving and lets decoding resume at the next
      // one.
      len = 1;
    }
    text.remove_prefix(len);
    if (lineStart && (cp == '.' || cp == '\'')) out += "\\&";
    lineStart = cp == '\n';
    if (cp == '\\') {
      out += "\\e";
    } else if (cp == '-') {
      out += "\\-";
    } else if (cp == '/') {
      out += "/\\:";  // a place to break a long path or address, if the line needs one
    } else if (cp == '\n') {
      out += '\n';
    } else if (cp == '\t') {
      out += ' ';
    } else if (cp < 0x20 || cp == 0x7f) {
      continue;  // other control characters have no place on a page
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      // The longest result, \[u10FFFF], is 10 characters and a terminator, so 16 bytes are enough.
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(cp));
      out += name;
    }
  }
  return out;
}

ManPage GenerateManPage(Command& cmd, const ManOptions& options) {
  // Both calls run before the tree is read, so that whatever they set up appears in the page.
  cmd.Root().InitDefaultCommands();
  cmd.InitDefaultFlags();
  const std::string name = PageName(cmd);
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

  std::string out = ".\\\" Generated from the program's command tree; changes belong in the program.\n";
  // Every argument is quoted, so an empty Date still holds its place and Source and Manual do not
  // move up.
  out += ".TH " + MacroArg(upper) + " " + MacroArg(options.Section) + " " + MacroArg(options.Date) + " " +
         MacroArg(options.Source) + " " + MacroArg(options.Manual) + "\n";
  out += ".nh\n.ad l\n";

  out += ".SH NAME\n" + RoffEscape(name) + " \\- " + RoffEscape(cmd.Short) + "\n";

  out += ".SH SYNOPSIS\n";
  const std::string path = cmd.CommandPath();
  bool first = true;
  if (cmd.Runnable()) {
    std::string use = cmd.UseLine();
    // This relies on the use line starting with the path: for "app get" and "app get NAME", the
    // path is set in bold and " NAME" follows. The min covers a use line shorter than the path.
    out += Bold(path) + RoffEscape(use.substr(std::min(use.size(), path.size()))) + "\n";
    first = false;
  }
  if (cmd.HasAvailableSubCommands()) {
    // Without the break, filling would run both forms together on one line.
    if (!first) out += ".br\n";
    out += Bold(path) + " [command]\n";
  }

  auto [description, examples] = DescriptionAndExamples(cmd);
  out += ".SH DESCRIPTION\n" + RenderText(description);
  if (!cmd.Aliases.empty()) out += ".PP\nAliases: " + RoffEscape(cmd.NameAndAliases()) + "\n";

  std::vector<Command*> subcommands = ListedSubcommands(cmd);
  if (!subcommands.empty()) {
    out += ".SH COMMANDS\n";
    for (Command* c : subcommands) out += ".TP\n" + Bold(c->Name()) + "\n" + RenderText(c->Short);
  }

  FlagSet local = cmd.LocalFlags();
  FlagSet inherited = cmd.InheritedFlags();
  if (local.HasAvailableFlags() || inherited.HasAvailableFlags()) {
    out += ".SH OPTIONS\n" + RenderFlags(local);
    if (inherited.HasAvailableFlags()) {
      out += ".SS \"Options inherited from parent commands\"\n" + RenderFlags(inherited);
    }
  }

  for (const auto& section : options.Sections) {
    out += ".SH " + Heading(section.Title) + "\n" + RenderText(section.Text);
    for (const auto& item : section.Items) out += ".TP\n" + Bold(item.Term) + "\n" + RenderText(item.Text);
  }

  if (!examples.empty()) out += ".SH EXAMPLES\n" + RenderText(examples);

  std::vector<std::pair<std::string, std::string>> seeAlso;
  if (cmd.Parent()) seeAlso.emplace_back(PageName(*cmd.Parent()), options.Section);
  for (Command* c : subcommands) seeAlso.emplace_back(PageName(*c), options.Section);
  for (const auto& extra : options.SeeAlso) {
    // For "printf(3)" open is 6, so the name is "printf" and the section has 9 - 6 - 2 = 1
    // character, "3". A name without a closing parenthesis gets the section of these pages.
    std::size_t open = extra.rfind('(');
    if (open != std::string::npos && extra.ends_with(")")) {
      seeAlso.emplace_back(extra.substr(0, open), extra.substr(open + 1, extra.size() - open - 2));
    } else {
      seeAlso.emplace_back(extra, options.Section);
    }
  }
  if (!seeAlso.empty()) {
    out += ".SH \"SEE ALSO\"\n";
    for (std::size_t i = 0; i < seeAlso.size(); ++i) {
      out += SeeAlsoLine(seeAlso[i].first, seeAlso[i].second, i + 1 == seeAlso.size());
    }
  }
  return ManPage{name + "." + options.Section, out};
}

std::vector<ManPage> GenerateManPages(Command& root, const ManOptions& options) {
  // This has to precede Collect, or commands set up here would miss the walk. GenerateManPage
  // repeats the call while the list holds raw pointers into the tree, so the repeats must leave
  // those commands in place.
  root.Root().InitDefaultCommands();
  std::vector<Command*> commands;
  Collect(root, commands);
  std::vector<ManPage> pages;
  pages.reserve(commands.size());
  for (Command* c : commands) pages.push_back(GenerateManPage(*c, options));
  return pages;
}

Error WriteManPages(Command& root, const ManOptions& options, const std::string& dir) {
  if (auto err = sys::MakeDir(dir, 0755)) return errs::Errorf("cannot create the manual directory: %w", err);
  // All pages are generated before the first is written. The first failed write ends the loop, and
  // pages written before it stay in dir.
  for (const auto& page : GenerateManPages(root, options)) {
    const std::string path = sys::JoinPath(dir, page.FileName);
    if (auto err = sys::WriteFileAtomic(path, page.Text, 0644)) {
      return errs::Errorf("cannot write manual page %s: %w", path, err);
    }
  }
  return {};
}

}  // namespace platform::cli
