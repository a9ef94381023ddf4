#pragma once
// The --context flag of the commands that act on a cluster (chart install,
// bootstrap, dev intercept, dev skaffold): the kube context to work on
// instead of a local k3d cluster. Completion offers the kubeconfig's
// contexts.

#include <string>
#include <vector>

#include "internal/cluster/target/target.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd {

inline void AddContextFlag(platform::cli::Command& cmd, std::string* storage, const shared::factory::Factory& f,
                           const std::string& usage) {
  platform::cli::Flag* flag = cmd.Flags().StringVar(storage, "context", "", usage);
  flag->ValueCandidatesFunc = [&f]() {
    // No narration and no dry run: completion prints nothing but names.
    // Reading the kubeconfig asks no server; the executor's query limit
    // bounds it all the same.
    return tarnwick::cluster::target::CompleteContextNames(f.Context, *f.Executor(false, false));
  };
}

// The positional-argument check of a command that acts on a cluster named by
// its argument or on --context, never both at once. maxArgs < 0 takes any
// number of arguments.
inline platform::cli::PositionalArgs ClusterNameOrContext(int maxArgs) {
  return [maxArgs](platform::cli::Command& self, const std::vector<std::string>& args) -> platform::errors::Error {
    if (maxArgs >= 0) {
      if (platform::errors::Error err = platform::cli::MaximumNArgs(maxArgs)(self, args)) return err;
    }
    if (self.Changed("context") && !args.empty()) {
      return platform::errors::Errorf("a cluster name (%s) and --context cannot be used together", args.front());
    }
    return {};
  };
}

}  // namespace tarnwick::cmd
