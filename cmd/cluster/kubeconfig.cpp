// cluster kubeconfig NAME: the cluster's kubeconfig as k3d makes it, on
// standard output or, with --output FILE, in a file of its own (mode 0600,
// written whole or not at all, never over an existing file without --force).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace models = tarnwick::cluster::models;
namespace ui = tarnwick::cluster::ui;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Errorf;

namespace {

constexpr const char* kLong =
    "Print a cluster's kubeconfig, or write it to a file.\n"
    "\n"
    "Without --output the kubeconfig goes to standard output. With --output\n"
    "FILE it is written to FILE with mode 0600, whole or not at all; an\n"
    "existing FILE is replaced only with --force.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster kubeconfig dev\n"
    "  tarnwick cluster kubeconfig dev --output ~/.kube/dev.yaml\n"
    "  KUBECONFIG=~/.kube/dev.yaml kubectl get nodes";

// The fields that --output and --force of this command are bound to. kubeconfigRun reads this
// Force, not the group's switch of the same name.
struct KubeconfigRaw : RawFlags<models::LifecycleFlags> {
  std::string Output;
  bool Force = false;
};

// data in a new file at path (mode 0600): written beside it and linked into
// place, so path is never seen half-written and an existing path (a file, a
// link, anything) is never replaced.
Error writeNewFile(const std::string& path, std::string_view data) {
  platform::sys::TempFile tmp;
  // The temporary file goes into the target's own directory because a hard link cannot cross file
  // systems. For /tmp/dev.yaml its name starts with ".dev.yaml.tmp-".
  if (Error err = platform::sys::TempFile::Create(platform::sys::DirName(path),
                                                 "." + platform::sys::BaseName(path) + ".tmp-", "", tmp)) {
    return err;
  }
  // The mode is set before any data is written, so the credentials are never in a file with wider
  // access. fchmod also sets exactly 0600, whatever the umask.
  if (::fchmod(tmp.fd(), 0600) != 0) return Errorf("chmod %s: %s", tmp.path(), std::strerror(errno));
  if (Error err = tmp.Write(data)) return err;
  // Flushes the data to disk before the final name exists, so that a crash does not leave that
  // name on a file whose contents were never stored.
  if (::fsync(tmp.fd()) != 0) return Errorf("sync %s: %s", tmp.path(), std::strerror(errno));
  if (Error err = tmp.Close()) return err;
  // link fails with EEXIST if the name is taken, which makes the check and the creation one atomic
  // step. A rename would replace an existing file, and a separate check would leave a gap between
  // the two.
  if (::link(tmp.path().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return Errorf("%s already exists: use --force to replace it", path);
    return Errorf("write %s: %s", path, std::strerror(errno));
  }
  return {};  // tmp removes its own name on the way out
}

}  // namespace

// What kubeconfigRun reads. An empty Output means standard output; Force matters only when a file
// is written.
struct KubeconfigOptions : Options {
  models::LifecycleFlags Flags;
  std::string Output;
  bool Force = false;
};

namespace {

// Looks the name up in the cluster list first, so a wrong name gets an error that lists the
// existing ones, then fetches the kubeconfig and prints or writes it.
Error kubeconfigRun(KubeconfigOptions& opts) {
  auto service = utils::GetCommandService(*opts.F, opts.Global);
  auto clusters = service->ListClusters(opts.Ctx);
  if (!clusters) return clusters.error();
  // front() needs at least one argument, which ExactArgs(1) on the command ensures.
  const std::string name = ui::TrimSpace(opts.Args.front());
  // Points into *clusters, so that list has to stay alive and unchanged until the last use below.
  const models::ClusterInfo* cluster = nullptr;
  for (const auto& listed : *clusters) {
    if (listed.Name == name) cluster = &listed;
  }
  if (!cluster) {
    const auto names = ui::DisplayNames(*clusters);
    return Errorf("cluster '%s' not found (clusters: %s)", ui::Shown(name),
                  names.empty() ? std::string("none") : platform::text::Join(names, ", "));
  }
  auto text = service->Manager()->GetKubeconfig(opts.Ctx, cluster->Name, cluster->Type);
  if (!text) return text.error();
  // Comes before the dry-run test: printing changes nothing, so --dry-run without --output still
  // prints the kubeconfig.
  if (opts.Output.empty()) {
    opts.F->IOStreams->PrintData(*text);
    return {};
  }
  // By now the cluster was found and its kubeconfig fetched, so a dry run reports failures of
  // those steps too. It does not look at whether the output file exists.
  if (opts.Global.DryRun) {
    opts.F->IOStreams->Print(platform::errors::Sprintf("Would write the kubeconfig of cluster '%s' to %s (mode 0600)\n", ui::Shown(name),
                                    opts.Output));
    return {};
  }
  // With --force an existing file is replaced; without it writeNewFile refuses any path that
  // exists.
  Error err = opts.Force ? platform::sys::WriteFileAtomic(opts.Output, *text, 0600) : writeNewFile(opts.Output, *text);
  if (err) return Errorf("failed to write the kubeconfig: %w", err);
  platform::term::Success(*opts.F->IOStreams,
                          platform::errors::Sprintf("Kubeconfig of cluster '%s' written to %s", ui::Shown(name), opts.Output));
  return {};
}

}  // namespace

// Takes no runF, unlike the other commands, and hands the wiring nullptr in its place. The command
// has no flag record from the group either, so an empty pointer is passed for it.
std::unique_ptr<cli::Command> NewKubeconfigCmd(Factory& f, std::shared_ptr<CommonFlags> global) {
  auto raw = newRaw<KubeconfigRaw>(std::move(global), std::shared_ptr<models::LifecycleFlags>());
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "kubeconfig NAME";
  cmd->Short = "Print a cluster's kubeconfig or write it to a file";
  cmd->Long = kLong;
  cmd->Args = cli::ExactArgs(1);
  cmd->ValidArgsFunction = completeClusterNames(f);
  wireCommand<KubeconfigRaw, KubeconfigOptions>(
      *cmd, f, raw,
      {.Validate = [](const KubeconfigRaw& r) -> std::expected<KubeconfigOptions, Error> {
         auto opts = optionsFrom<KubeconfigOptions>(r);
         opts.Output = r.Output;
         opts.Force = r.Force;
         return opts;
       },
       .Run = kubeconfigRun},
      nullptr);
  cmd->Flags().StringVarP(&raw->Output, "output", "o", "", "Write the kubeconfig to this file (mode 0600)");
  cmd->Flags().BoolVarP(&raw->Force, "force", "f", false, "Replace an existing file");
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
