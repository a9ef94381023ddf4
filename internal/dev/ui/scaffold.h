#pragma once
// Finding the Skaffold configurations of the developer's services (every
// "skaffold.yaml" or "skaffold.yml" under the parent of the working
// directory), naming each service, grouping them by category and letting the
// user pick one from a searchable menu.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::ui {

using platform::errors::Error;

struct SkaffoldFile {
  std::string ServiceName;
  std::string FilePath;  // relative to the working directory, e.g. "../shop/cart/skaffold.yaml"

  bool operator==(const SkaffoldFile&) const = default;
};

struct SkaffoldCategory {
  std::string Name;  // display name
  std::string Icon;  // an emoji and a blank
  std::vector<SkaffoldFile> Files;
};

struct ServiceSelection {
  std::string ServiceName;
  std::string FilePath;   // the chosen Skaffold file
  std::string Directory;  // the directory that holds it
};

// How the service is chosen without the menu.
struct ServiceChoice {
  // --service: a service name, a menu label, or the directory of its
  // Skaffold file (as the menu shows it); empty: not named.
  std::string name;
  // Without a name, take the only service there is instead of asking (and
  // fail when there are several).
  bool onlyOne = false;
};

// "no skaffold files found": nothing to choose from (compare with errors::Is).
const Error& ErrNoSkaffoldFiles();

// One entry of the service menu. The label is the service name, with the
// directory beside it when another entry has the same name, so each entry
// can be told apart and leads to its own file.
struct MenuEntry {
  std::string Label;
  SkaffoldFile File;
};

class SkaffoldUI {
 public:
  // io and prompter are required. workDir: the directory the
  // search starts from (its parent is searched) and paths are relative to.
  SkaffoldUI(bool verbose, std::shared_ptr<platform::term::IOStreams> io,
             std::shared_ptr<platform::prompt::Prompter> prompter, std::string workDir = ".");

  // Finds the files under "../", shows how many, and takes the service
  // choice names, else (only when choice.onlyOne) the only one there is,
  // else asks which service to use. Errors: ErrNoSkaffoldFiles() (after a
  // warning and hints), "no Skaffold service named <name> (services: ...)",
  // "Skaffold service <name> is in several directories (...): name the
  // directory with --service", "--non-interactive needs the service to
  // develop: name it with --service (services: ...)", "service selection
  // failed: <prompt error>", "no service selected", "selected service not
  // found", "no services available for selection".
  std::expected<ServiceSelection, Error> DiscoverAndSelectService(const ServiceChoice& choice = {});

  // Every Skaffold file under root (relative to the working directory),
  // sorted by service name (then path). Unreadable paths are skipped, with a
  // DEBUG line in verbose mode.
  std::vector<SkaffoldFile> findSkaffoldYamlFiles(const std::string& root);

 private:
  bool verbose_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
  std::string workDir_;
};

// The non-empty categories in menu order (Tarnwick services, integrated
// tools, client applications, other), each sorted by service name.
std::vector<SkaffoldCategory> categorizeSkaffoldFiles(const std::vector<SkaffoldFile>& files);

// The service a Skaffold file belongs to, from its path (see the rules in
// the implementation); empty for a path of one part.
std::string extractServiceName(const std::string& path);

// The menu entries for the categories, in order.
std::vector<MenuEntry> menuEntries(const std::vector<SkaffoldCategory>& categories);

// The directory part of a relative path ("../shop/cart" for
// "../shop/cart/skaffold.yaml", "." for a bare name).
std::string directoryOf(const std::string& path);

}  // namespace tarnwick::dev::ui
