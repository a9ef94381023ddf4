/*
 * Checks how skaffold files are found, named, grouped and chosen. The fixture writes real files to
 * a temporary tree, queues an answer on the scripted prompter where a menu is expected, and runs
 * discovery from the sibling directory "work", so the paths in the results start with "../". A
 * file found there gets its service name from its path, is put in a category and becomes a menu
 * item that leads back to the file. The SkaffoldNames tests pass path strings straight to the
 * naming and grouping functions and create no files.
 */
#include "internal/dev/ui/scaffold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scripted_prompter.h"
#include "platform/sys/fs.h"

namespace tarnwick::dev::ui {
namespace {

namespace fs = std::filesystem;
using platform::prompt::ScriptedPrompter;

// A project tree: the working directory "work" and its sibling source trees.
class SkaffoldDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Create fills dir_ or returns an error. The ASSERT then leaves SetUp before the path is used,
    // and GoogleTest does not run the test body.
    ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "skaffold-", dir_));
    fs::create_directories(dir_.path() + "/work");
  }
  void File(const std::string& rel) {
    // An ofstream does not create directories, so the parents have to exist first.
    fs::create_directories(fs::path(dir_.path() + "/" + rel).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // discovery runs. The content is the same each time; only the path tells files apart.
    std::ofstream(dir_.path() + "/" + rel) << "apiVersion: skaffold/v4beta11\n";
  }
  // Makes a new object per call, while output and prompter are shared, so a test can run discovery
  // again after changing the tree.
  SkaffoldUI UI(bool verbose = false) { return SkaffoldUI(verbose, io_, prompter_, dir_.path() + "/work"); }
  // Needs a menu to have been shown before, as back() on an empty vector is undefined.
  std::vector<std::string> MenuItems() { return prompter_->SelectCalls().back().items; }

  platform::sys::TempDirectory dir_;
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  std::shared_ptr<ScriptedPrompter> prompter_ =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
};

// Of the seven files five count: the last two miss the expected name by case or by extension. The
// menu goes by category first and by name within it, so cart comes last although it sorts before
// web.
TEST_F(SkaffoldDiscovery, ServicesAreNamedAndListedByCategory) {
  File("shop/cart/skaffold.yaml");
  File("shop/client/web/skaffold.yml");
  File("platform/tarnwick/services/billing/skaffold.yaml");
  File("ops/integrated-tools/fleetmdm/skaffold.yaml");
  File("ops/integrated-tools/grafana/skaffold.yaml");
  File("shop/cart/Skaffold.yaml");       // wrong case
  File("shop/cart/skaffold.yaml.orig");  // further extension

  prompter_->ExpectSelect("Which service would you like to use").ChooseItem("web");
  auto selection = UI().DiscoverAndSelectService();
  ASSERT_TRUE(selection) << selection.error().Message();
  EXPECT_EQ(MenuItems(), (std::vector<std::string>{"billing", "fleetmdm-server", "grafana", "web", "cart"}));
  EXPECT_EQ(selection->ServiceName, "web");
  EXPECT_EQ(selection->FilePath, "../shop/client/web/skaffold.yml");
  EXPECT_EQ(selection->Directory, "../shop/client/web");
  EXPECT_EQ(io_->OutText(), "SUCCESS: \U0001F3AF Found 5 skaffold configuration file(s)\n\n");
}

// A name held by two files gets its directory added in the menu, while web, which is unique, stays
// bare. The label is only for choosing: the ServiceName in the result has no directory in it.
TEST_F(SkaffoldDiscovery, TwoServicesOfTheSameNameEachLeadToTheirOwnFile) {
  File("shop/api/skaffold.yaml");
  File("billing/api/skaffold.yaml");
  File("shop/web/skaffold.yaml");

  prompter_->ExpectSelect().ChooseItem("api (../shop/api)");
  auto shop = UI().DiscoverAndSelectService();
  ASSERT_TRUE(shop);
  EXPECT_EQ(MenuItems(), (std::vector<std::string>{"api (../billing/api)", "api (../shop/api)", "web"}));
  EXPECT_EQ(shop->FilePath, "../shop/api/skaffold.yaml");
  EXPECT_EQ(shop->ServiceName, "api") << "the service keeps its plain name";

  prompter_->ExpectSelect().ChooseItem("api (../billing/api)");
  auto billing = UI().DiscoverAndSelectService();
  ASSERT_TRUE(billing);
  EXPECT_EQ(billing->FilePath, "../billing/api/skaffold.yaml");
  EXPECT_EQ(billing->Directory, "../billing/api");

  // Upper-case text finds a lower-case directory, so the search ignores case.
  prompter_->ExpectSelect().SearchAndChoose("SHOP");
  auto searched = UI().DiscoverAndSelectService();
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->FilePath, "../shop/api/skaffold.yaml") << "the directory can be searched for";
}

// Without the menu: --service names a service by its name, its menu label
// or its directory; --non-interactive takes the only one. Whatever cannot be
// decided without a question is an error naming what there is.
TEST_F(SkaffoldDiscovery, AServiceIsTakenFromFlagsWithoutAQuestion) {
  File("shop/api/skaffold.yaml");
  File("billing/api/skaffold.yaml");
  File("shop/web/skaffold.yaml");
  struct Case {
    // A field that a row does not set keeps its default from ServiceChoice.
    ServiceChoice choice;
    std::string file;  // chosen, or empty for an error
    std::string error;
  };
  // A directory may end in a slash, and a given name decides even when onlyOne is set and three
  // services exist. The shared name api is refused, and the error lists both directories so that
  // the user can pick one.
  for (const auto& c : std::vector<Case>{
           {{.name = "web"}, "../shop/web/skaffold.yaml", ""},
           {{.name = "api (../billing/api)"}, "../billing/api/skaffold.yaml", ""},
           {{.name = "../shop/api/"}, "../shop/api/skaffold.yaml", ""},
           {{.name = "web", .onlyOne = true}, "../shop/web/skaffold.yaml", ""},
           {{.name = "api"}, "",
            "Skaffold service api is in several directories (../billing/api, ../shop/api): name the directory with "
            "--service"},
           {{.name = "cart"}, "", "no Skaffold service named cart (services: api (../billing/api), api (../shop/api), web)"},
           {{.name = "", .onlyOne = true}, "",
            "--non-interactive needs the service to develop: name it with --service (services: api (../billing/api), "
            "api (../shop/api), web)"},
       }) {
    auto selection = UI().DiscoverAndSelectService(c.choice);
    if (c.file.empty()) {
      // ASSERT leaves the whole test at the first bad row, because error() must not be called on a
      // result that holds a value.
      ASSERT_FALSE(selection) << c.choice.name;
      EXPECT_EQ(selection.error().Message(), c.error);
    } else {
      ASSERT_TRUE(selection) << c.choice.name << ": " << selection.error().Message();
      EXPECT_EQ(selection->FilePath, c.file);
    }
  }
  EXPECT_TRUE(prompter_->SelectCalls().empty()) << "a question was asked";

  // The only service there is, under --non-interactive.
  fs::remove_all(dir_.path() + "/billing");
  // Leaves shop/web as the one file, so onlyOne can decide without a name.
  fs::remove_all(dir_.path() + "/shop/api");
  auto only = UI().DiscoverAndSelectService({.name = "", .onlyOne = true});
  ASSERT_TRUE(only);
  EXPECT_EQ(only->ServiceName, "web");
}

// The directory part of "../skaffold.yaml" is "..", which becomes the service name as it stands.
TEST_F(SkaffoldDiscovery, AFileInTheParentDirectoryItselfIsNamedDotDot) {
  File("skaffold.yaml");
  prompter_->ExpectSelect().Choose(0);
  auto selection = UI().DiscoverAndSelectService();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->ServiceName, "..");
  EXPECT_EQ(selection->FilePath, "../skaffold.yaml");
  EXPECT_EQ(selection->Directory, "..");
}

// A .json file does not count, so discovery finds nothing. The error is matched with Is as well as
// by text, so a caller can tell this case from other failures.
TEST_F(SkaffoldDiscovery, NoFilesGivesHintsAndTheSharedError) {
  File("shop/cart/skaffold.json");
  auto selection = UI().DiscoverAndSelectService();
  ASSERT_FALSE(selection);
  EXPECT_TRUE(platform::errors::Is(selection.error(), ErrNoSkaffoldFiles()));
  EXPECT_EQ(selection.error().Message(), "no skaffold files found");
  EXPECT_EQ(io_->OutText(),
            "WARNING: No skaffold.yaml files found in project directory\n"
            "INFO: Create a skaffold.yaml file in your service directory to get started.\n"
            "INFO: Examples: https://skaffold.dev/docs/references/yaml/\n");
}

// The interrupt is wrapped: the failed step comes first in the message, then the cause.
TEST_F(SkaffoldDiscovery, AnAbortedMenuIsASelectionFailure) {
  File("shop/cart/skaffold.yaml");
  prompter_->ExpectSelect().Interrupt();
  auto selection = UI().DiscoverAndSelectService();
  ASSERT_FALSE(selection);
  EXPECT_EQ(selection.error().Message(), "service selection failed: ^C");
}

// Sorted by path, the files would come as alpha, zeta, Mu. Sorted by name, Mu leads, because M
// (0x4D) is less than a (0x61).
TEST_F(SkaffoldDiscovery, FilesAreSortedByServiceName) {
  File("b/zeta/skaffold.yaml");
  File("a/alpha/skaffold.yaml");
  File("c/Mu/skaffold.yaml");
  // Runs the search step alone, so no menu answer is needed. The argument is taken relative to the
  // work directory given to the UI.
  auto files = UI().findSkaffoldYamlFiles("../");
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.ServiceName);
  EXPECT_EQ(names, (std::vector<std::string>{"Mu", "alpha", "zeta"})) << "byte-wise order";
}

// The name is normally the directory that holds the file. Some paths under integrated-tools are
// renamed: authentik/postgresql becomes authentik-postgres, and fleetmdm gets its suffix for
// skaffold.yaml but not for skaffold.yml. A path without a directory gives an empty name.
TEST(SkaffoldNames, ServiceNamesComeFromThePath) {
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"../shop/cart/skaffold.yaml", "cart"},
      {"../x/tarnwick/services/billing/skaffold.yaml", "billing"},
      {"../tarnwick/services/skaffold.yaml", "services"},  // four parts: the directory too
      {"../tools/integrated-tools/fleetmdm/skaffold.yaml", "fleetmdm-server"},
      {"../tools/integrated-tools/fleetmdm/skaffold.yml", "fleetmdm"},
      {"../tools/integrated-tools/authentik/postgresql/skaffold.yaml", "authentik-postgres"},
      {"../tools/integrated-tools/meshcentral/server/skaffold.yaml", "meshcentral-server"},
      {"../tools/integrated-tools/tactical-rmm/tactical-base/skaffold.yaml", "tactical-base"},
      {"../tools/integrated-tools/tactical-rmm/tactical-frontend/skaffold.yaml", "tactical-frontend"},
      {"../tools/integrated-tools/tactical-rmm/tactical-nginx/skaffold.yaml", "tactical-nginx"},
      {"../tools/integrated-tools/grafana/skaffold.yaml", "grafana"},
      {"../skaffold.yaml", ".."},
      {"skaffold.yaml", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractServiceName(c.path), c.want) << c.path;
}

// The input is out of order. Files are sorted by name inside a category, so files[3] (alpha) comes
// before files[0] (zeta) in the last one.
TEST(SkaffoldNames, CategoriesComeInAFixedOrderAndLeaveOutEmptyOnes) {
  std::vector<SkaffoldFile> files = {
      {"zeta", "../a/zeta/skaffold.yaml"},
      {"web", "../shop/client/web/skaffold.yaml"},
      {"grafana", "../ops/integrated-tools/grafana/skaffold.yaml"},
      {"alpha", "../a/alpha/skaffold.yaml"},
      // The first rule that matches wins: a client under tarnwick/services
      // counts as a Tarnwick service.
      {"portal", "../tarnwick/services/client/portal/skaffold.yaml"},
  };
  auto categories = categorizeSkaffoldFiles(files);
  // Has to stop the test on a mismatch, because the lines below index four entries.
  ASSERT_EQ(categories.size(), 4u);
  EXPECT_EQ(categories[0].Name, "Tarnwick Services");
  // An icon includes its trailing space; this one also has a variation selector (U+FE0F) after the
  // symbol.
  EXPECT_EQ(categories[0].Icon, "\U0001F3D7\uFE0F ");
  EXPECT_EQ(categories[0].Files, (std::vector<SkaffoldFile>{files[4]}));
  EXPECT_EQ(categories[1].Name, "Integrated Tools");
  EXPECT_EQ(categories[2].Name, "Client Applications");
  EXPECT_EQ(categories[2].Icon, "\U0001F4BB ");
  EXPECT_EQ(categories[3].Name, "Other Services");
  EXPECT_EQ(categories[3].Icon, "\U0001F4E6 ");
  EXPECT_EQ(categories[3].Files, (std::vector<SkaffoldFile>{files[3], files[0]}));

  // With the other groups empty, Other Services moves from index 3 to 0, so a category has to be
  // recognised by its Name and not by its position.
  auto onlyOther = categorizeSkaffoldFiles({files[0]});
  ASSERT_EQ(onlyOther.size(), 1u);
  EXPECT_EQ(onlyOther[0].Name, "Other Services");
}

}  // namespace
}  // namespace tarnwick::dev::ui
