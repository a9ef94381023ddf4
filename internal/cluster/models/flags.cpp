/*
 * Binds the command-line flags of the cluster commands to the fields of their flag records. Each
 * function passes the parser the address of a field, and parsing later writes through it, so a
 * record must stay alive and in place as long as its command can be parsed. Registration also
 * stores the default, so any preset has to be made afterwards.
 */
#include "internal/cluster/models/flags.h"

#include "internal/shared/flags/flag_manager.h"
#include "platform/cli/command.h"

namespace tarnwick::cluster::models {

void AddCreateFlags(platform::cli::Command& cmd, CreateFlags& flags) {
  auto& fs = cmd.Flags();
  // The default is empty, not "k3d", so a type nobody gave can be told from one that was typed.
  // The candidates list is attached to the flag that the call returns.
  fs.StringVarP(&flags.ClusterType, "type", "t", "",
                "Cluster type: k3d (a managed cluster is used through chart install --context)")
      ->ValueCandidates = {"k3d"};
  // This 3 replaces the record's initial 0 as soon as the flag is registered.
  fs.IntVarP(&flags.NodeCount, "nodes", "n", 3, "Number of worker nodes (default 3)");
  fs.StringVar(&flags.K8sVersion, "version", "", "Kubernetes version: vX.Y.Z or a k3s tag vX.Y.Z-k3sN");
  fs.BoolVar(&flags.SkipWizard, "skip-wizard", false, "Skip interactive wizard");
  fs.StringVarP(&flags.ConfigFile, "config", "c", "", "Create the cluster a cluster file describes (flags given beside it win)");
  fs.IntVar(&flags.Servers, "servers", 1, "Number of server (control-plane) nodes");
  // The texts are collected as typed; nothing here checks their form.
  fs.StringSliceVar(&flags.Ports, "port", {}, "Publish a port: HOST:CONTAINER[/PROTOCOL][@NODEFILTER] (repeatable)");
  fs.IntVar(&flags.APIPort, "api-port", 0, "Host port of the Kubernetes API (default: a free port)");
  fs.BoolVar(&flags.Registry, "registry", false, "Create a registry k3d-NAME-registry the cluster pulls from");
  fs.IntVar(&flags.RegistryPort, "registry-port", 0, "Host port of the registry (default: a free port; implies --registry)");
  fs.BoolVar(&flags.NoSwitchContext, "no-switch-context", false, "Add the cluster's context but keep the current one");
}

void AddListFlags(platform::cli::Command& cmd, ListFlags& flags) {
  cmd.Flags().BoolVarP(&flags.Quiet, "quiet", "q", false, "Only show cluster names");
}

void AddStatusFlags(platform::cli::Command& cmd, StatusFlags& flags) {
  auto& fs = cmd.Flags();
  fs.BoolVarP(&flags.Detailed, "detailed", "d", false, "Show detailed resource information");
  fs.BoolVar(&flags.NoApps, "no-apps", false, "Skip application status checking");
}

void AddDeleteFlags(platform::cli::Command& cmd, DeleteFlags& flags) {
  // Force and Yes are separate fields, so the command can tell which of the two was given.
  cmd.Flags().BoolVarP(&flags.Force, "force", "f", false, "Skip confirmation prompt");
  cmd.Flags().BoolVarP(&flags.Yes, "yes", "y", false, "Delete without asking for confirmation");
}

void AddCleanupFlags(platform::cli::Command& cmd, CleanupFlags& flags) {
  cmd.Flags().BoolVarP(&flags.Force, "force", "f", false,
                       "Enable aggressive cleanup (remove all images, volumes, networks)");
  cmd.Flags().BoolVarP(&flags.Yes, "yes", "y", false, "Clean up without asking for confirmation");
}

void AddGlobalFlags(platform::cli::Command& cmd, CommonFlags& global) {
  // The manager gets a pointer to global, so the caller's record is the one filled.
  shared::flags::NewFlagManager(&global).AddCommonFlags(cmd);
}

}  // namespace tarnwick::cluster::models
