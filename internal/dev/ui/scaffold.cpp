/*
 * Finds Skaffold files below the parent of a working directory and narrows them down to one
 * service. Paths found by the walk become named files, the files are grouped into categories, and
 * the categories are flattened into menu entries. The entry is then taken by name, because it is
 * the only one, or from the prompt. The menu answers with a position, so labels and entries must
 * stay in the same order from the moment the labels are built. Path handling here is purely
 * textual and splits on '/' alone.
 */
#include "internal/dev/ui/scaffold.h"

#include <algorithm>
#include <map>

#include "internal/shared/ui/messages.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/sys/walk.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::ui {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

constexpr const char* kSkaffoldReference = "https://skaffold.dev/docs/references/yaml/";

// contains is looked for anywhere in the file path, not matched against whole path components.
struct CategoryRule {
  const char* key;
  const char* contains;  // nullptr: everything
  const char* name;
  const char* icon;
};

// The first matching rule wins, so the order decides both the category of a file and the order of
// the menu. "../integrated-tools/client/skaffold.yaml" holds two of the fragments and lands in
// Integrated Tools. The nullptr rule takes every file that reaches it and has to stay last.
const CategoryRule kCategories[] = {
    {"tarnwick-services", "tarnwick/services", "Tarnwick Services", "\U0001F3D7\uFE0F "},
    {"integrated-tools", "integrated-tools", "Integrated Tools", "\U0001F527 "},
    {"client", "client", "Client Applications", "\U0001F4BB "},
    {"other", nullptr, "Other Services", "\U0001F4E6 "},
};

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

// Empty parts are kept: "/a/" gives "", "a" and "", and an empty path gives one empty part. The
// result is therefore never empty, and extractServiceName counts on the parts being complete.
std::vector<std::string> splitSlash(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Lexical clean-up of a path: no doubled or trailing separators, no "."
// components, ".." folded where it can be; "." when nothing is left.
std::string cleanPath(const std::string& path) {
  // The leading slash only shows up as an empty part, which the loop drops, so it is remembered
  // here and put back at the end.
  const bool absolute = path.starts_with('/');
  std::vector<std::string> out;
  for (const auto& part : splitSlash(path)) {
    if (part.empty() || part == ".") continue;
    // Only a real directory name can be folded away. "a/../../b" pushes "a", pops it, then keeps
    // the second ".." and ends as "../b".
    if (part == ".." && !out.empty() && out.back() != "..") {
      out.pop_back();
      continue;
    }
    // Nothing lies above the root, so "/../a" becomes "/a".
    if (part == ".." && absolute) continue;
    out.push_back(part);
  }
  std::string joined;
  for (const auto& part : out) joined += (joined.empty() ? "" : "/") + part;
  if (absolute) return "/" + joined;
  return joined.empty() ? "." : joined;
}

void sortByServiceName(std::vector<SkaffoldFile>& files) {
  std::sort(files.begin(), files.end(), [](const SkaffoldFile& a, const SkaffoldFile& b) {
    if (a.ServiceName != b.ServiceName) return a.ServiceName < b.ServiceName;
    return a.FilePath < b.FilePath;  // a fixed order for equal names
  });
}

}  // namespace

// The function-local static is built on the first call, and later calls return a reference to that
// same error.
const Error& ErrNoSkaffoldFiles() {
  static const Error err = platform::errors::New("no skaffold files found");
  return err;
}

// An empty workDir is stored as ".", the value findSkaffoldYamlFiles tests for before it puts a
// prefix on the root.
SkaffoldUI::SkaffoldUI(bool verbose, std::shared_ptr<term::IOStreams> io,
                       std::shared_ptr<platform::prompt::Prompter> prompter, std::string workDir)
    : verbose_(verbose),
      io_(std::move(io)),
      prompter_(std::move(prompter)),
      workDir_(workDir.empty() ? "." : std::move(workDir)) {}

// A file directly under the root, such as "/skaffold.yaml", gives "/" rather than an empty string.
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name is the directory holding the file, so "../tarnwick/services/api/skaffold.yaml" is
// "api". Some tools get a fixed name instead:
// "../integrated-tools/authentik/postgresql/skaffold.yaml" is "authentik-postgres", not
// "postgresql".
std::string extractServiceName(const std::string& path) {
  const auto parts = splitSlash(path);
  const std::string parent = parts.size() >= 2 ? parts[parts.size() - 2] : "";
  // Returning here keeps such a path away from the tool table, even when it also contains
  // "integrated-tools".
  if (parts.size() > 3 && contains(path, "tarnwick/services")) return parent;
  if (contains(path, "integrated-tools")) {
    // Tools whose directory does not say which part of the tool it deploys.
    static const std::pair<const char*, const char*> kKnownTools[] = {
        {"authentik/postgresql", "authentik-postgres"},
        {"fleetmdm/skaffold.yaml", "fleetmdm-server"},
        {"meshcentral/server", "meshcentral-server"},
        {"tactical-rmm/tactical-base", "tactical-base"},
        {"tactical-rmm/tactical-frontend", "tactical-frontend"},
        {"tactical-rmm/tactical-nginx", "tactical-nginx"},
    };
    // Fragments are tried in table order and the first one found gives the name. A tool without an
    // entry falls through to its directory name.
    for (const auto& [fragment, name] : kKnownTools) {
      if (contains(path, fragment)) return name;
    }
  }
  return parent;
}

std::vector<SkaffoldCategory> categorizeSkaffoldFiles(const std::vector<SkaffoldFile>& files) {
  std::vector<SkaffoldCategory> categories;
  // One slot is made per rule, so index i means the same category in both lists below.
  for (const auto& rule : kCategories) categories.push_back({rule.name, rule.icon, {}});
  for (const auto& file : files) {
    for (size_t i = 0; i < std::size(kCategories); ++i) {
      if (kCategories[i].contains == nullptr || contains(file.FilePath, kCategories[i].contains)) {
        categories[i].Files.push_back(file);
        // Without this break the catch-all rule would list the file a second time under Other
        // Services.
        break;
      }
    }
  }
  std::vector<SkaffoldCategory> nonEmpty;
  for (auto& category : categories) {
    if (category.Files.empty()) continue;
    sortByServiceName(category.Files);
    nonEmpty.push_back(std::move(category));
  }
  return nonEmpty;
}

std::vector<MenuEntry> menuEntries(const std::vector<SkaffoldCategory>& categories) {
  // Names are counted over all categories before any label is made, because two equal names may
  // sit in different categories. Files in "../a/api" and "../b/api" get the labels "api
  // (../a/api)" and "api (../b/api)".
  std::map<std::string, int> count;
  for (const auto& category : categories) {
    for (const auto& file : category.Files) ++count[file.ServiceName];
  }
  std::vector<MenuEntry> entries;
  for (const auto& category : categories) {
    for (const auto& file : category.Files) {
      std::string label = file.ServiceName;
      if (count[file.ServiceName] > 1) label = Sprintf("%s (%s)", file.ServiceName, directoryOf(file.FilePath));
      entries.push_back({std::move(label), file});
    }
  }
  return entries;
}

std::vector<SkaffoldFile> SkaffoldUI::findSkaffoldYamlFiles(const std::string& root) {
  // The walk starts from workDir; reported paths are relative to it.
  const std::string relativeRoot = cleanPath(root);
  // With workDir "/w/app" and root "../" the walk starts at "/w", while relativeRoot is "..". A
  // match at "/w/shop/skaffold.yaml" loses the "/w" and is recorded as "../shop/skaffold.yaml".
  const std::string walkRoot = cleanPath(workDir_ == "." ? root : workDir_ + "/" + root);
  std::vector<SkaffoldFile> files;
  platform::sys::FindOptions options;
  options.on_match = [&](std::string_view found) {
    // The cut relies on matches starting with walkRoot as spelled here. The min keeps substr from
    // throwing when a match is shorter than that, and for "." nothing is cut.
    std::string rest(found.substr(std::min(found.size(), walkRoot == "." ? size_t{0} : walkRoot.size())));
    std::string relative;
    if (relativeRoot == ".") {
      relative = rest.starts_with('/') ? rest.substr(1) : rest;
    } else {
      relative = relativeRoot + rest;
    }
    // Braced initializers are evaluated from left to right, so the name is taken from relative
    // before it is moved away.
    files.push_back({extractServiceName(relative), std::move(relative)});
  };
  options.on_error = [&](const std::string& path, const Error& err) {
    if (verbose_) term::Debug(*io_, Sprintf("Error accessing path %s: %v\n", path, err));
  };
  platform::sys::FindByName(walkRoot, {"skaffold.yaml", "skaffold.yml"}, options);
  sortByServiceName(files);
  return files;
}

namespace {

ServiceSelection selectionOf(const SkaffoldFile& file) {
  return ServiceSelection{file.ServiceName, file.FilePath, directoryOf(file.FilePath)};
}

std::string serviceList(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(entry.Label);
  return platform::text::Join(labels, ", ");
}

// The entry --service names: by label, by directory, or by service name
// when only one entry has it.
std::expected<ServiceSelection, Error> namedService(const std::vector<MenuEntry>& entries, const std::string& name) {
  // Both sides are cleaned before they are compared, so "../shop/cart/" finds the directory
  // "../shop/cart".
  const std::string wanted = cleanPath(name);
  for (const auto& entry : entries) {
    if (entry.Label == name || cleanPath(directoryOf(entry.File.FilePath)) == wanted) return selectionOf(entry.File);
  }
  // The pointers lead into entries, which does not change while they are in use.
  std::vector<const MenuEntry*> byName;
  for (const auto& entry : entries) {
    if (entry.File.ServiceName == name) byName.push_back(&entry);
  }
  if (byName.size() == 1) return selectionOf(byName.front()->File);
  if (byName.empty()) {
    return std::unexpected(Errorf("no Skaffold service named %s (services: %s)", name, serviceList(entries)));
  }
  // Picking one of several services with the same name would be a guess, so the error lists their
  // directories, any of which is accepted as a name.
  std::vector<std::string> dirs;
  for (const auto* entry : byName) dirs.push_back(directoryOf(entry->File.FilePath));
  return std::unexpected(Errorf("Skaffold service %s is in several directories (%s): name the directory with --service",
                                name, platform::text::Join(dirs, ", ")));
}

}  // namespace

std::expected<ServiceSelection, Error> SkaffoldUI::DiscoverAndSelectService(const ServiceChoice& choice) {
  auto files = findSkaffoldYamlFiles("../");
  if (files.empty()) {
    // The reason the command is about to fail: shown even under --silent.
    shared::ui::Explain(*io_, term::LineKind::Warning, "No skaffold.yaml files found in project directory");
    term::Info(*io_, "Create a skaffold.yaml file in your service directory to get started.");
    term::Info(*io_, Sprintf("Examples: %s", kSkaffoldReference));
    return std::unexpected(ErrNoSkaffoldFiles());
  }
  term::Success(*io_, Sprintf("\U0001F3AF Found %d skaffold configuration file(s)\n", files.size()));
  io_->Print("\n");

  auto entries = menuEntries(categorizeSkaffoldFiles(files));
  if (entries.empty()) return std::unexpected(platform::errors::New("no services available for selection"));
  // The name is handled before onlyOne, so a named service is found even when there are several.
  // Neither way touches the prompter.
  if (!choice.name.empty()) return namedService(entries, choice.name);
  if (choice.onlyOne) {
    if (entries.size() == 1) return selectionOf(entries.front().File);
    return std::unexpected(Errorf("--non-interactive needs the service to develop: name it with --service "
                                  "(services: %s)",
                                  serviceList(entries)));
  }
  // The labels follow the order of entries, which is what lets the chosen index be used on entries
  // below.
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(entry.Label);

  auto chosen = shared::ui::SelectFromListWithSearch(*prompter_, "Which service would you like to use", labels);
  if (!chosen) return std::unexpected(Errorf("service selection failed: %w", chosen.error()));
  if (chosen->item.empty()) return std::unexpected(platform::errors::New("no service selected"));
  // Entries are told apart by position, not by text: two services of the
  // same name each lead to their own file.
  if (chosen->index < 0 || static_cast<size_t>(chosen->index) >= entries.size()) {
    return std::unexpected(platform::errors::New("selected service not found"));
  }
  return selectionOf(entries[static_cast<size_t>(chosen->index)].File);
}

}  // namespace tarnwick::dev::ui
