/*
 * Checks how the cluster commands' flags are registered and where parsed values go. Each Add
 * function binds a flag record to a command, so the order is to register, parse and then read the
 * record, which must live through the parsing. The last test settles which of two flags with the
 * same name wins when a subcommand inherits from its group.
 */
#include "internal/cluster/models/flags.h"

#include <gtest/gtest.h>

#include "platform/cli/command.h"

namespace tarnwick::cluster::models {
namespace {

TEST(ClusterFlagsTest, RegistrationReplacesPresetsWithDefaults) {
  platform::cli::Command cmd;
  cmd.Use = "create [NAME]";
  CreateFlags create;
  // Each value differs from its default, so the checks can pass only if registration overwrote it.
  // A preset therefore has to be set after AddCreateFlags, not before.
  create.ClusterType = "k3d";
  create.NodeCount = 7;
  create.K8sVersion = "v1.31.5-k3s1";
  create.SkipWizard = true;
  AddCreateFlags(cmd, create);
  EXPECT_EQ(create.ClusterType, "");
  EXPECT_EQ(create.NodeCount, 3);
  EXPECT_EQ(create.K8sVersion, "");
  EXPECT_FALSE(create.SkipWizard);

  DeleteFlags del;
  del.Force = true;
  platform::cli::Command delete_cmd;
  AddDeleteFlags(delete_cmd, del);
  EXPECT_FALSE(del.Force);
}

TEST(ClusterFlagsTest, ParsedValuesLandInTheRecords) {
  platform::cli::Command cmd;
  CreateFlags create;
  AddCreateFlags(cmd, create);
  std::vector<std::string> positional;
  // The returned error is false on success. The line mixes a short flag, a long one with =, a long
  // one with a separate value and a bare switch; dev belongs to no flag and goes to positional.
  ASSERT_FALSE(cmd.Flags().Parse({"-t", "gke", "--nodes=5", "--version", "latest", "--skip-wizard", "dev"}, &positional));
  EXPECT_EQ(create.ClusterType, "gke");
  EXPECT_EQ(create.NodeCount, 5);
  EXPECT_EQ(create.K8sVersion, "latest");
  EXPECT_TRUE(create.SkipWizard);
  EXPECT_EQ(positional, std::vector<std::string>{"dev"});

  platform::cli::Command status_cmd;
  StatusFlags status;
  AddStatusFlags(status_cmd, status);
  ASSERT_FALSE(status_cmd.Flags().Parse({"-d", "--no-apps"}, &positional));
  EXPECT_TRUE(status.Detailed);
  EXPECT_TRUE(status.NoApps);
}

TEST(ClusterFlagsTest, NamesShortFormsAndHelpTexts) {
  platform::cli::Command create_cmd, list_cmd, status_cmd, delete_cmd, cleanup_cmd, group;
  CreateFlags create;
  ListFlags list;
  StatusFlags status;
  DeleteFlags del;
  CleanupFlags cleanup;
  CommonFlags global;
  AddCreateFlags(create_cmd, create);
  AddListFlags(list_cmd, list);
  AddStatusFlags(status_cmd, status);
  AddDeleteFlags(delete_cmd, del);
  AddCleanupFlags(cleanup_cmd, cleanup);
  AddGlobalFlags(group, global);

  // An empty shorthand means that the flag has a long form only. The meaning of -f depends on the
  // command: delete skips its prompt, cleanup removes more.
  const struct {
    platform::cli::FlagSet* set;
    std::string name, shorthand, usage;
  } cases[] = {
      {&create_cmd.Flags(), "type", "t", "Cluster type: k3d (a managed cluster is used through chart install --context)"},
      {&create_cmd.Flags(), "nodes", "n", "Number of worker nodes (default 3)"},
      {&create_cmd.Flags(), "version", "", "Kubernetes version: vX.Y.Z or a k3s tag vX.Y.Z-k3sN"},
      {&create_cmd.Flags(), "skip-wizard", "", "Skip interactive wizard"},
      {&list_cmd.Flags(), "quiet", "q", "Only show cluster names"},
      {&status_cmd.Flags(), "detailed", "d", "Show detailed resource information"},
      {&status_cmd.Flags(), "no-apps", "", "Skip application status checking"},
      {&delete_cmd.Flags(), "force", "f", "Skip confirmation prompt"},
      {&delete_cmd.Flags(), "yes", "y", "Delete without asking for confirmation"},
      {&cleanup_cmd.Flags(), "yes", "y", "Clean up without asking for confirmation"},
      {&cleanup_cmd.Flags(), "force", "f", "Enable aggressive cleanup (remove all images, volumes, networks)"},
      {&group.PersistentFlags(), "force", "f", "Skip confirmation prompts"},
      {&group.PersistentFlags(), "dry-run", "", "Show what would be done without executing"},
  };
  for (const auto& c : cases) {
    const platform::cli::Flag* flag = c.set->Lookup(c.name);
    ASSERT_NE(flag, nullptr) << c.name;
    EXPECT_EQ(flag->Shorthand(), c.shorthand) << c.name;
    EXPECT_EQ(flag->Usage(), c.usage) << c.name;
  }
  EXPECT_TRUE(group.Flags().Empty());  // the common switches are inherited, not local
}

TEST(ClusterFlagsTest, LocalForceHidesTheGroupForce) {
  platform::cli::Command group;
  group.Use = "cluster";
  CommonFlags global;
  AddGlobalFlags(group, global);
  auto sub = std::make_unique<platform::cli::Command>();
  sub->Use = "delete [NAME]";
  DeleteFlags del;
  AddDeleteFlags(*sub, del);
  // AddCommand takes over the subcommand, so sub is empty from here on and the returned pointer is
  // used instead.
  platform::cli::Command* delete_cmd = group.AddCommand(std::move(sub));

  std::vector<std::string> positional;
  // Both delete and its group define -f, and the local flag takes it, so code that reads only the
  // group's record misses it. --dry-run exists only in the group and still arrives there.
  ASSERT_FALSE(delete_cmd->MergedFlags().Parse({"-f", "--dry-run", "dev"}, &positional));
  EXPECT_TRUE(del.Force);
  EXPECT_FALSE(global.Force);
  EXPECT_TRUE(global.DryRun);
}

}  // namespace
}  // namespace tarnwick::cluster::models
