#pragma once
// Shared by the configuration wizard tests: a scratch working directory with
// the user's values file, test streams, a strict scripted prompter, and
// helpers to read the values the wizard wrote.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/configuration/wizard.h"
#include "support/scripted_prompter.h"
#include "platform/sys/fs.h"
#include "platform/term/iostreams.h"
#include "platform/yaml/codec.h"

namespace tarnwick::chart::ui::configuration::testing {

namespace sys = platform::sys;
using platform::prompt::ScriptedPrompter;
using platform::term::IOStreams;
using platform::yaml::Node;

inline Node Yaml(std::string_view text) {
  auto node = platform::yaml::ParseMapping(text);
  EXPECT_TRUE(node.has_value()) << (node ? "" : node.error().Message());
  return node ? *node : Node();
}

inline std::string Dump(const Node& node) {
  auto text = platform::yaml::Emit(node);
  return text ? *text : text.error().Message();
}

inline std::shared_ptr<ScriptedPrompter> StrictPrompter() {
  return std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
}

class WizardFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "chart-wizard-test-", dir_)); }
  void TearDown() override { EXPECT_FALSE(prompter_->Verify()); }

  std::string PathOf(std::string_view name) const { return sys::JoinPath(dir_.path(), name); }

  // The user's values file, as given.
  void WriteBase(std::string_view text) {
    base_ = std::string(text);
    ASSERT_FALSE(sys::WriteFileAtomic(PathOf("helm-values.yaml"), text, 0644));
  }
  std::string Read(std::string_view name) const {
    std::string text;
    EXPECT_FALSE(sys::ReadFile(PathOf(name), text)) << name;
    return text;
  }
  Node Written() const { return Yaml(Read("helm-values-tmp.yaml")); }
  mode_t ModeOf(std::string_view name) const {
    struct stat st{};
    EXPECT_EQ(::stat(PathOf(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }

  // The names in the working directory, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.path().c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Nothing written: the directory holds only the user's file (when there
  // was one), byte for byte as it was.
  void ExpectNothingWritten() const {
    if (base_) {
      EXPECT_EQ(Entries(), std::vector<std::string>{"helm-values.yaml"});
      EXPECT_EQ(Read("helm-values.yaml"), *base_);
    } else {
      EXPECT_EQ(Entries(), std::vector<std::string>{});
    }
  }

  ConfigurationWizard Wizard(std::string hint = std::string(DefaultNonInteractiveHint)) {
    return ConfigurationWizard(io_, prompter_, WizardOptions{.workingDirectory = dir_.path(), .nonInteractiveHint = hint});
  }
  std::shared_ptr<const Asker> MakeAsker() { return std::make_shared<const Asker>(io_, prompter_, ""); }

  // Everything the user saw, on either stream.
  std::string Shown() const { return io_->OutText() + io_->ErrText(); }

  sys::TempDirectory dir_;
  std::optional<std::string> base_;
  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  std::shared_ptr<ScriptedPrompter> prompter_ = StrictPrompter();
  platform::context::Context ctx_;
};

}  // namespace tarnwick::chart::ui::configuration::testing
