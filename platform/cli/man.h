#pragma once
// Manual pages (roff with the man(7) macros) generated from a command tree,
// one page per command that help lists, so the pages say exactly what --help
// says: the same texts, the same flags with the same defaults.
//
// A page has, in this order:
//   NAME         "<page name> \- <Short>"; the page name is the command path
//                joined with "-" ("prog-group-cmd"), also the file name
//                ("prog-group-cmd.1")
//   SYNOPSIS     the use line, and "<path> [command]" for a group
//   DESCRIPTION  Long (or Short), and the aliases
//   COMMANDS     the subcommands a group lists in its help
//   OPTIONS      the command's own flags, then those inherited from its
//                parents, with their placeholders and defaults
//   ...          the sections the program supplies (ManSection), in order:
//                exit status, environment, files and the like
//   EXAMPLES     Example, or the part of Long from a line reading exactly
//                "Examples:" (which then is not part of DESCRIPTION)
//   SEE ALSO     the parent's page, the subcommands' pages, and extra names
//
// Texts are written for a terminal: a paragraph of lines that start at the
// margin is set as filled text, lines indented by spaces or tabs are kept
// as they are (lists, commands), blank lines separate paragraphs. Everything
// is escaped for roff: backslashes, a dot or apostrophe that starts a line,
// every hyphen (as \-, so options and commands copy as typed) and every
// character outside ASCII (as \[uXXXX]); a slash is followed by \: so a
// long path or address may break there. Pages are set ragged right without
// hyphenation, so groff has no line to adjust at any width.

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::cli {

class Command;

// A tagged paragraph: Term in bold, then Text.
struct ManItem {
  std::string Term;
  std::string Text;
};

// A section the program supplies (the same on every page).
struct ManSection {
  // Upper case by convention: "EXIT STATUS", "ENVIRONMENT", "FILES".
  std::string Title;
  // Paragraphs before the items; may be empty.
  std::string Text;
  std::vector<ManItem> Items;
};

struct ManOptions {
  // Manual section of every page.
  std::string Section = "1";
  // The date in the page footer, as it should read ("2024-05-01").
  std::string Date;
  // The footer's source: program name and version ("prog 1.2.3").
  std::string Source;
  // The header's manual title.
  std::string Manual = "User Commands";
  // Sections between OPTIONS and EXAMPLES, in order.
  std::vector<ManSection> Sections;
  // Pages added to every SEE ALSO, as "name(section)".
  std::vector<std::string> SeeAlso;
};

struct ManPage {
  std::string FileName;  // "prog-group-cmd.1"
  std::string Text;
};

// The page of one command.
ManPage GenerateManPage(Command& cmd, const ManOptions& options);

// The pages of root and of every command below it that help lists (hidden
// commands and the help command have none), parents before children.
std::vector<ManPage> GenerateManPages(Command& root, const ManOptions& options);

// Writes GenerateManPages into dir (created if missing, parents must exist).
// Each page is written whole through a temporary file, so a failure leaves
// no half-written page. Errors name the file.
errors::Error WriteManPages(Command& root, const ManOptions& options, const std::string& dir);

// Text escaped for roff as described above (one line or several); a line
// that would start with a dot or an apostrophe is guarded with \&.
std::string RoffEscape(std::string_view text);

}  // namespace platform::cli
