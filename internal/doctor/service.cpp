#include "internal/doctor/service.h"

#include <future>
#include <iterator>
#include <regex>
#include <set>

#include "internal/chart/prerequisites/checker.h"
#include "internal/chart/prerequisites/helm.h"
#include "internal/chart/providers/argocd/reader.h"
#include "internal/cluster/prerequisites/docker.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/cluster/providers/k3d/ports.h"
#include "internal/dev/prerequisites/tools.h"
#include "platform/text/strings.h"

namespace tarnwick::doctor {

namespace executor = shared::executor;
namespace k3d = cluster::providers::k3d;
namespace text = platform::text;

const std::vector<ToolSpec>& Tools() {
  // Skaffold builds its images with docker; the development loop reinstalls
  // the charts (git, helm, mkcert); intercepts ask for namespaces through bash.
  static const std::vector<ToolSpec> tools = {
      {"docker", {"--version"}, {"cluster", "bootstrap", "dev"}},
      {"kubectl", {"version", "--client"}, {"cluster", "chart", "bootstrap", "dev"}},
      {"k3d", {"version"}, {"cluster", "chart", "bootstrap", "dev"}},
      {"git", {"--version"}, {"chart", "bootstrap", "dev"}},
      {"helm", {"version", "--short"}, {"chart", "bootstrap", "dev"}},
      {"mkcert", {"-version"}, {"chart", "bootstrap", "dev"}},
      {"bash", {"--version"}, {"chart", "bootstrap", "dev"}},
      {"telepresence", {"version"}, {"dev"}},
      {"skaffold", {"version"}, {"dev"}},
      {"jq", {"--version"}, {"dev"}},
  };
  return tools;
}

namespace {

// The installers word their help "<Tool>: <how>"; the report names the tool
// itself.
std::string WithoutName(std::string hint) {
  const auto colon = hint.find(": ");
  if (colon != std::string::npos && colon < 16 && hint.find(' ') > colon) hint.erase(0, colon + 2);
  return hint;
}

}  // namespace

std::string InstallHint(const std::string& tool, Platform platform) {
  namespace clusterreq = cluster::prerequisites;
  namespace chartreq = chart::prerequisites;
  namespace devreq = dev::prerequisites;
  const bool mac = platform == Platform::MacOS;
  cluster::prerequisites::Host host;
  host.platform = platform;
  if (tool == "docker") return WithoutName(clusterreq::dockerInstallText(platform));
  if (tool == "kubectl") return WithoutName(clusterreq::kubectlInstallText(platform));
  if (tool == "k3d") return WithoutName(clusterreq::k3dInstallText(platform));
  if (tool == "git") return chartreq::GitInstallLine(platform);
  if (tool == "helm") return WithoutName(chartreq::HelmInstaller(platform).InstallHelp());
  if (tool == "mkcert") {
    return std::string(mac ? "Install via Homebrew 'brew install mkcert'"
                           : "Install via your package manager ('sudo apt-get install mkcert')") +
           " or from " + chartreq::MkcertProjectPage;
  }
  if (tool == "bash") {
    return mac ? "Install via Homebrew 'brew install bash'" : "Install via your package manager ('sudo apt-get install bash')";
  }
  if (tool == "telepresence") return WithoutName(devreq::TelepresenceInstaller(host).GetInstallHelp());
  if (tool == "skaffold") return WithoutName(devreq::ScaffoldInstaller(host).GetInstallHelp());
  if (tool == "jq") return WithoutName(devreq::JqInstaller(host).GetInstallHelp());
  return "";
}

std::string ExtractVersion(std::string_view output) {
  static const std::regex version(R"((^|[^0-9A-Za-z.])(v?[0-9]+\.[0-9]+(\.[0-9]+)?([-+][0-9A-Za-z.+-]*[0-9A-Za-z])?))");
  // A version is said at the start; a tool that floods its output is not
  // searched (or repeated) beyond that.
  const std::string out(output.substr(0, kMaxProbeText));
  std::smatch m;
  if (std::regex_search(out, m, version)) return m[2].str();
  return ShortAnswer(output);
}

std::string ShortAnswer(std::string_view output) {
  // A version answer is a line or two: pages of output are something else
  // (a wrapper's log, a flood), whatever their first line says.
  if (output.size() > kMaxProbeText) return "";
  return FirstLine(output);
}

std::string FirstLine(std::string_view output) {
  const auto lines = text::NonEmptyLines(output.substr(0, kMaxProbeText));
  if (lines.empty()) return "";
  std::string line(text::TrimSpace(lines.front()));
  if (line.size() > kMaxShownColumns) {
    size_t cut = kMaxShownColumns;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut) + "…";
  }
  return line;
}

namespace {

// What a failed probe says: the limit it ran into, else the tool's last
// line of standard error, else the run's own error.
std::string Reason(const Error& err, const executor::CommandResult& result) {
  if (const auto* timeout = platform::errors::As<executor::ToolTimeout>(err)) return timeout->Message();
  const auto tail = executor::StderrTail(result.Stderr, 1);
  if (!tail.empty()) return tail.front();
  return err.Message();
}

std::pair<executor::CommandResult, Error> Query(executor::CommandExecutor& exec, const Context& ctx,
                                                const std::string& program, std::vector<std::string> args) {
  executor::ExecuteOptions options;
  options.Command = program;
  options.Args = std::move(args);
  options.ReadOnly = true;  // every probe only asks, so it runs under the query limit
  return exec.ExecuteWithOptions(ctx, options);
}

// A listing that failed because the cluster has no such resource type (Argo
// CD's custom resources are not installed), as kubectl words it.
bool NoSuchResource(const executor::CommandResult& result) {
  return text::ContainsFold(result.Stderr, "doesn't have a resource type") ||
         text::ContainsFold(result.Stderr, "the server could not find the requested resource");
}

}  // namespace

ToolCheck Doctor::checkTool(const Context& ctx, const ToolSpec& spec) const {
  ToolCheck check;
  check.Name = spec.Name;
  check.RequiredBy = spec.RequiredBy;
  check.Path = c_.LookPath ? c_.LookPath(spec.Name) : "";
  if (!check.Found()) {
    check.InstallHint = InstallHint(spec.Name, c_.OnPlatform);
    return check;
  }
  auto [result, err] = Query(*c_.Executor, ctx, spec.Name, spec.VersionArgs);
  if (err) {
    check.Error = Reason(err, result);
    check.Probe = spec.Name;
    for (const auto& arg : spec.VersionArgs) check.Probe += " " + arg;
    check.InstallHint = InstallHint(spec.Name, c_.OnPlatform);
    return check;
  }
  check.Version = ExtractVersion(result.Stdout);
  return check;
}

DockerCheck Doctor::checkDocker(const Context& ctx) const {
  DockerCheck check;
  if (!c_.LookPath || c_.LookPath("docker").empty()) return check;
  check.Checked = true;
  auto [result, err] = Query(*c_.Executor, ctx, "docker", {"info", "--format", "{{.ServerVersion}}"});
  if (err) {
    check.Error = Reason(err, result);
    // The instructions the cluster prerequisites show, line by line with
    // their indentation (commands stand under their bullets).
    const std::string lines = cluster::prerequisites::dockerStartInstructions(c_.OnPlatform, false);
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      if (!text::TrimSpace(std::string_view(lines).substr(start, end - start)).empty()) {
        check.StartHint.push_back(lines.substr(start, end - start));
      }
      start = end + 1;
    }
    return check;
  }
  check.Reachable = true;
  check.ServerVersion = ShortAnswer(result.Stdout);
  return check;
}

std::vector<PortCheck> Doctor::checkPorts(const Context& ctx, std::string& note) const {
  static const char* const kPurposes[] = {"Kubernetes API", "HTTP", "HTTPS"};
  std::set<int> used;
  if (c_.LookPath && !c_.LookPath("k3d").empty()) {
    // The provider's own reading of the ports existing clusters claim.
    k3d::K3dManager manager(c_.Executor, false, nullptr, k3d::PortSearch{.slots = k3d::defaultPortSlots(),
                                                                         .isPortAvailable = c_.PortAvailable});
    used = manager.getUsedPortsByExistingClusters(ctx);
  } else {
    note = "k3d is missing: ports claimed by existing clusters are not counted";
  }
  const auto slots = k3d::defaultPortSlots();
  std::vector<PortCheck> checks;
  bool exhausted = false;
  for (size_t i = 0; i < slots.size(); ++i) {
    PortCheck check;
    check.Purpose = i < std::size(kPurposes) ? kPurposes[i] : "port";
    check.Preferred = slots[i].Preferred;
    check.PreferredFree = !k3d::isPortInUse(slots[i].Preferred, used, c_.PortAvailable);
    // The choice a creation would make, slot by slot in the same order.
    if (!exhausted) {
      auto chosen = k3d::choosePorts(static_cast<int>(i + 1), slots, used, c_.PortAvailable);
      if (chosen && chosen->size() == i + 1) {
        check.Chosen = chosen->back();
      } else {
        exhausted = true;
      }
    }
    checks.push_back(check);
  }
  return checks;
}

KubeconfigCheck Doctor::checkKubeconfig(const Context& ctx) const {
  KubeconfigCheck check;
  if (!c_.LookPath || c_.LookPath("kubectl").empty()) return check;
  check.Checked = true;
  auto [contexts, err] = Query(*c_.Executor, ctx, "kubectl", {"config", "get-contexts", "-o", "name"});
  if (err) {
    check.Error = Reason(err, contexts);
    return check;
  }
  check.Contexts = text::NonEmptyLines(contexts.Stdout);
  // A kubeconfig with more contexts than anyone reads is summed up.
  if (check.Contexts.size() > kMaxContextsShown) {
    check.ContextsOmitted = check.Contexts.size() - kMaxContextsShown;
    check.Contexts.resize(kMaxContextsShown);
  }
  for (auto& name : check.Contexts) name = FirstLine(name);
  // No current context is a normal state (kubectl then says
  // "current-context is not set"), not a fault.
  auto [current, currentErr] = Query(*c_.Executor, ctx, "kubectl", {"config", "current-context"});
  if (!currentErr) check.Current = FirstLine(current.Stdout);
  return check;
}

ClusterCheck Doctor::checkCluster(const Context& ctx, const std::string& context) const {
  ClusterCheck check;
  check.Context = context;
  auto [ready, err] = Query(*c_.Executor, ctx, "kubectl", {"--context", context, "get", "--raw", "/readyz"});
  if (err) {
    check.APIError = Reason(err, ready);
    return check;
  }
  check.APIReachable = true;
  std::vector<std::string> args = {"--context", context};
  // The same one listing the application wait and `tarnwick status` read.
  const auto& listing = chart::providers::argocd::RecordListingArgs();
  args.insert(args.end(), listing.begin(), listing.end());
  auto [apps, appsErr] = Query(*c_.Executor, ctx, "kubectl", args);
  if (appsErr) {
    if (NoSuchResource(apps)) {
      check.ArgoCDInstalled = false;
    } else {
      check.ArgoCDError = Reason(appsErr, apps);
    }
    return check;
  }
  check.ArgoCDInstalled = true;
  auto records = chart::providers::argocd::ParseApplicationRecords(apps.Stdout);
  if (!records) {
    check.ArgoCDError = records.error().Message();
    return check;
  }
  for (const auto& app : *records) {
    // An application being deleted is on its way out, not one to wait for.
    if (app.BeingDeleted) continue;
    check.Applications.push_back({app.Name, app.Health, app.Sync});
  }
  return check;
}

std::expected<Report, Error> Doctor::Examine(const Context& ctx) const {
  Report report;
  report.Platform = std::string(cluster::prerequisites::PlatformName(c_.OnPlatform));

  // Every probe waits on a tool, and none needs another's answer except the
  // cluster questions, which follow the kubeconfig's on the same thread.
  std::vector<std::future<ToolCheck>> tools;
  for (const auto& spec : Tools()) {
    tools.push_back(std::async(std::launch::async, [this, &ctx, &spec] { return checkTool(ctx, spec); }));
  }
  auto docker = std::async(std::launch::async, [this, &ctx] { return checkDocker(ctx); });
  std::string portsNote;
  auto ports = std::async(std::launch::async, [this, &ctx, &portsNote] { return checkPorts(ctx, portsNote); });
  auto kube = std::async(std::launch::async, [this, &ctx] {
    std::pair<KubeconfigCheck, std::optional<ClusterCheck>> found{checkKubeconfig(ctx), std::nullopt};
    if (!found.first.Current.empty()) found.second = checkCluster(ctx, found.first.Current);
    return found;
  });

  for (auto& tool : tools) report.Tools.push_back(tool.get());
  report.Docker = docker.get();
  report.Ports = ports.get();
  report.PortsNote = portsNote;
  auto [kubeconfig, current] = kube.get();
  report.Kubeconfig = std::move(kubeconfig);
  report.Cluster = std::move(current);

  // Answers cut short by Ctrl-C prove nothing: the interrupt is the result.
  if (Error err = ctx.Err()) return std::unexpected(err);
  return report;
}

}  // namespace tarnwick::doctor
