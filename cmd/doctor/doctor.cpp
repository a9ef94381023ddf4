/*
 * Builds the doctor command and carries out its run. The flag text lands in a shared DoctorFlags,
 * validateDoctor turns it into DoctorOptions, and doctorRun passes the factory's probes to a
 * Doctor, whose single report feeds the printed output and then the exit status. Findings
 * therefore travel as data in the report, and only the last step turns them into an error.
 */
#include "cmd/doctor/doctor.h"

#include "internal/cluster/providers/k3d/ports.h"
#include "internal/doctor/service.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"
#include "platform/text/escape.h"

namespace tarnwick::cmd::doctor {

namespace cli = platform::cli;
namespace service = tarnwick::doctor;
using platform::errors::Errorf;

namespace {

// This text is a contract typed by hand: the record's keys must agree with what RenderJSON writes,
// and the status rules with what Problems returns. A change to either needs the same change here,
// as does a new default for TARNWICK_QUERY_TIMEOUT, which the manual states too.
constexpr const char* kLong =
    "Check this machine for everything the command groups need, in one report.\n"
    "\n"
    "Checks each outside tool (docker, kubectl, k3d, git, helm, mkcert, bash,\n"
    "telepresence, skaffold, jq: found or not, where, which version, which groups\n"
    "need it), whether the Docker daemon answers, which host ports a new cluster\n"
    "would take, the kubeconfig's contexts and the current one, and for the\n"
    "current context whether its API server answers and how Argo CD's\n"
    "applications stand. Everything missing comes with how to get it. Each probe\n"
    "is bounded by TARNWICK_QUERY_TIMEOUT (default 30s) and they run side by side.\n"
    "\n"
    "Exit status: 0 when every group has what it needs; 1 when a tool is missing\n"
    "or does not work, the Docker daemon does not answer, or a port has no free\n"
    "alternative (the summary is also printed on standard error). Contexts,\n"
    "clusters and Argo CD are reported, never required.\n"
    "\n"
    "With --output json the report is one record (keys are never removed or\n"
    "renamed; new keys may be added):\n"
    "  ok          true when nothing required is missing\n"
    "  platform    \"Linux\" or \"macOS\"\n"
    "  tools       [{name, found, ok, path, version, error, requiredBy, install}]\n"
    "              path, version, error: null when unknown or none; install:\n"
    "              how to get the tool, null when it is fine\n"
    "  docker      {checked, reachable, serverVersion, error, start}\n"
    "              checked: false when docker is missing; start: how to start\n"
    "              the daemon (lines), null unless it does not answer\n"
    "  ports       [{purpose, preferred, preferredFree, chosen}]\n"
    "              chosen: the port a new cluster would take, null when none\n"
    "  portsNote   why ports claimed by clusters were not counted, or null\n"
    "  kubeconfig  {checked, contexts, contextsOmitted, current, error}\n"
    "  cluster     null without a current context, else {context, apiReachable,\n"
    "              apiError, argocd: {installed, error, healthy, applications:\n"
    "              [{name, health, sync, ready}]}}; installed and healthy are\n"
    "              null when they could not be told\n"
    "  problems    [{item, reason}]: what makes the status 1\n"
    "\n"
    "Examples:\n"
    "  tarnwick doctor\n"
    "  tarnwick doctor -o json | jq '.tools[] | select(.found | not) | .name'";

// The report has a text form and one record: only json is a machine form.
std::expected<DoctorOptions, Error> validateDoctor(const DoctorFlags& flags) {
  // The match is exact: no flag gives Human, "json" gives JSON, and "yaml" or "JSON" ends here
  // with an error, before any probe starts. Only Output is filled in; the factory and context that
  // doctorRun reads are not set by this step.
  auto format = ParseJSONOutput(flags.Output);
  if (!format) return std::unexpected(format.error());
  DoctorOptions opts;
  opts.Output = *format;
  return opts;
}

}  // namespace

Error doctorRun(DoctorOptions& opts) {
  Factory& f = *opts.F;
  // The executor is asked for here and not while the command is built, because --kubeconfig
  // replaces f.Executor once the flags are parsed. An executor made earlier would miss that file.
  service::Doctor doctor({
      // Probes only ask: no narration, never a dry run, the query limit.
      .Executor = f.Executor(false, false),
      .LookPath = f.LookPath,
      .PortAvailable = tarnwick::cluster::providers::k3d::isPortAvailable,
      .OnPlatform = tarnwick::cluster::prerequisites::CurrentPlatform(),
  });
  // An error here means the examination itself failed, so it is returned before anything is
  // printed. A missing tool or a taken port is not such an error: it stays in the report.
  auto report = doctor.Examine(opts.Ctx);
  if (!report) return report.error();
  // The record is data; the text report is for a person, so --silent
  // leaves only the summary line of a failure.
  if (opts.Output == OutputFormat::JSON) {
    f.IOStreams->PrintData(service::RenderJSON(*report));
  } else {
    f.IOStreams->Print(service::RenderText(*report, f.IOStreams->ColorEnabled()));
  }
  // Worked out from the report already printed, without probing again, so both tell the same
  // story. An empty list gives status 0; one or more problems give status 1, however many there
  // are.
  const auto problems = service::Problems(*report);
  if (problems.empty()) return {};
  // The report above is the answer; the entry point's one error line carries
  // the summary for whoever only reads standard error (a script with the
  // record on standard output).
  return shared::errors::NewAlreadyHandledError(platform::errors::New(service::ProblemSummary(problems)));
}

std::unique_ptr<cli::Command> NewDoctorCmd(Factory& f, RunF<DoctorOptions> runF) {
  auto raw = std::make_shared<DoctorFlags>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "doctor";
  cmd->Short = "Check this machine for everything the commands need";
  cmd->Long = kLong;
  cmd->Args = cli::NoArgs;
  // Wire gets a copy of the shared pointer, not a moved one, because the next line still needs raw
  // to bind the flag to its Output field.
  Wire<DoctorFlags, DoctorOptions>(*cmd, f, raw, {.Validate = validateDoctor, .Run = doctorRun}, std::move(runF));
  AddJSONOutputFlag(*cmd, &raw->Output);
  return cmd;
}

}  // namespace tarnwick::cmd::doctor
