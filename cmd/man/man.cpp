/*
 * Writes the program's manual from the command tree. ManualOptions supplies what the tree cannot
 * tell: the page header and the sections on exit status, environment and files. NewManCmd wires
 * the hidden command so that the tree's root is picked up after parsing and copied with the
 * build's version into ManOptions; manRun then hands the root, the fixed texts and the target
 * directory to the page writer.
 */
#include "cmd/man/man.h"

#include "platform/errors/format.h"

namespace tarnwick::cmd::man {

namespace cli = platform::cli;
namespace errs = platform::errors;

cli::ManOptions ManualOptions(const VersionInfo& info) {
  // Ten characters are the length of a date such as 2024-05-01, so the example below is cut before
  // its T. The length is tested first so that index 4 exists; a text such as "unknown" has only
  // seven characters and is kept whole.
  cli::ManOptions options;
  // A build date reads "2024-05-01T10:00:00Z"; the page shows the day.
  options.Date = info.Date.size() >= 10 && info.Date[4] == '-' ? info.Date.substr(0, 10) : info.Date;
  options.Source = "tarnwick " + info.Version;
  options.Manual = "Tarnwick Manual";
  options.SeeAlso = {"k3d(1)", "kubectl(1)", "helm(1)"};

  // Each item pairs a label with its description, and sections are added in the order EXIT STATUS,
  // ENVIRONMENT, FILES. Text is left empty where the items need no introduction.
  options.Sections.push_back(cli::ManSection{
      .Title = "EXIT STATUS",
      .Text = {},
      .Items = {
          {"0", "Success (for a dry run: what would be done was shown)."},
          {"1", "Failure or interrupt: one line \"Error: ...\" on standard error says why (a block with more "
                "detail may precede it on standard output). A run stopped by Ctrl-C ends with 1 once it has "
                "stopped its tools and cleaned up."},
          {"130", "A second Ctrl-C (or a signal after the first): running tools are killed and the program "
                  "ends at once."},
      }});

  // Names and defaults here are plain text, not read from the code that uses the variables, so a
  // changed default must be changed here by hand. The 30s of TARNWICK_QUERY_TIMEOUT also stands in
  // the doctor command's help. The KUBECONFIG entry describes what the root command does with
  // --kubeconfig: it wraps the executors and leaves the process's own environment alone.
  options.Sections.push_back(cli::ManSection{
      .Title = "ENVIRONMENT",
      .Text = "The outside tools tarnwick starts get the whole environment and read their own variables as "
              "usual (for example DOCKER_HOST for docker).",
      .Items = {
          {"TARNWICK_QUERY_TIMEOUT",
           "How long a read-only query of a tool (docker ps, k3d cluster list, kubectl get, helm status) may "
           "take before it is stopped and reported, as a duration such as 45s or 2m. Default: 30s. 0 turns "
           "the limit off. A value that is not a duration is reported and the default is used."},
          {"TARNWICK_STEP_TIMEOUT",
           "How long a long step of a tool (a cluster creation, a clone, a certificate) may take, as a "
           "duration. Default: 10m. 0 turns the limit off. The installation's Helm calls and its wait keep "
           "the installation budget (--wait-timeout)."},
          {"TARNWICK_FANCY_LOGO",
           "true always shows the large logo, also when the output goes to a pipe or a file; false the plain "
           "one. Unset: the large logo on a colour terminal, the plain one under NO_COLOR or TERM=dumb, none "
           "in a pipe."},
          {"NO_COLOR", "Any non-empty value turns colours (and the large logo) off. Default: unset."},
          {"TERM", "dumb turns colours and spinner animation off. Default: as set by the terminal."},
          {"KUBECONFIG", "Read by kubectl, helm, k3d, skaffold and telepresence; --kubeconfig FILE puts FILE in its "
                         "place for every call of the run. Default: ~/.kube/config."},
          {"SKAFFOLD_DEFAULT_REPO", "Skaffold's own default image repository; when set, dev skaffold leaves it to "
                                    "Skaffold instead of naming the cluster's local registry. Default: unset."},
          {"TMPDIR", "Where temporary files, the chart clone and the log directory go. Default: /tmp."},
          {"HOME", "The home directory, which holds the certificate directory."},
          {"PATH", "Where the outside tools (k3d, kubectl, helm, git, docker, mkcert, telepresence, "
                   "skaffold, jq) are looked up; only absolute entries are searched, so the working "
                   "directory never supplies a tool."},
          {"TARNWICK_CHART_REINSTALL_BUDGET",
           "For tests only: the time dev skaffold gives the chart reinstall once its questions are answered, "
           "as a duration, when --reinstall-timeout is not given. Default: 150s."},
          {"TARNWICK_ARGOCD_GRACE_PERIOD",
           "For tests only: how long the application wait gives Argo CD before its first listing, as a "
           "duration. Default: 30s."},
      }});

  // One label may cover several paths. Neighbouring string literals join into one, so the label
  // for the temporary files runs over two source lines; its commas stay inside the quotes, since
  // one between the literals would start a new field. The file modes and names are typed by hand
  // and must follow the code that creates the files.
  options.Sections.push_back(cli::ManSection{
      .Title = "FILES",
      .Text = {},
      .Items = {
          {"helm-values.yaml",
           "In the working directory: the chart values of the platform. chart install and bootstrap read "
           "it; dev skaffold writes the development values into it (Argo CD's automatic sync off), mode 0600 "
           "when the values hold credentials, else 0644."},
          {"helm-values-tmp.yaml",
           "In the working directory: the values of one installation, written with mode 0600 for helm and "
           "put back as it was (removed) when the installation ends."},
          {"~/.config/tarnwick/certs/localhost.pem, ~/.config/tarnwick/certs/localhost-key.pem",
           "The local TLS certificate and key for localhost, made with mkcert and handed to the platform's "
           "chart."},
          {"$TMPDIR/tarnwick-deployment-logs", "The log directory, made (mode 0755) when the program starts."},
          {"$TMPDIR/k3d-config-*.yaml, $TMPDIR/argocd-values-*.yaml, $TMPDIR/tarnwick-chart-*, "
           "$TMPDIR/tarnwick-backup-*",
           "Temporary files (mode 0600) and directories (mode 0700): the k3d cluster configuration, the Argo "
           "CD values, the clone of the chart repository and backups of files to restore. Each is removed "
           "when its step ends."},
          {"~/.kube/config", "Changed through k3d and kubectl (or the file KUBECONFIG names): creating or "
                             "choosing a cluster makes it kubectl's current context."},
      }});
  return options;
}

// Needs opts.Root set and at least one argument: Root is dereferenced and front() on an empty list
// is undefined. The command's Complete step supplies the root, and ExactArgs(1) turns away any
// other number of arguments.
Error manRun(ManOptions& opts) {
  if (auto err = cli::WriteManPages(*opts.Root, ManualOptions(opts.Info), opts.Args.front())) {
    return errs::Errorf("failed to write the manual: %w", err);
  }
  return {};
}

std::unique_ptr<cli::Command> NewManCmd(Factory& f, VersionInfo info, ManRunF runF) {
  auto raw = std::make_shared<ManFlags>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "__man DIR";
  cmd->Short = "Write the manual pages into DIR";
  cmd->Hidden = true;
  cmd->Args = cli::ExactArgs(1);
  // The root is looked up in Complete because this command is still on its own while it is being
  // built; the caller adds it to the tree only after this function returns. Taking the root here
  // would miss the other commands.
  Wire<ManFlags, ManOptions>(
      *cmd, f, raw,
      {.Complete = [](cli::Command& self, ManFlags& flags) -> Error {
         // A borrowed pointer: the tree is owned by whoever built it and must outlive the run, as
         // it does when ExecuteWithVersion holds the root until the command returns.
         flags.Root = &self.Root();
         return {};
       },
       .Validate = [info = std::move(info)](const ManFlags& flags) -> std::expected<ManOptions, Error> {
         ManOptions opts;
         // A copy, not a move: the lambda's captured info is const and stays intact should the
         // step be called again.
         opts.Info = info;
         opts.Root = flags.Root;
         return opts;
       },
       .Run = manRun},
      std::move(runF));
  return cmd;
}

}  // namespace tarnwick::cmd::man
