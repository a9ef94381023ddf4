/*
 * Reads the state of the platform on one cluster and renders it as text, JSON or YAML.
 * StatusReader::Read settles the cluster and its kube context first, then asks helm for the Argo
 * CD release, then reads the applications through Refresh. Everything gathers in one
 * PlatformStatus, which the renderers only read. Refresh can be called again on the same status to
 * update the applications without resolving the cluster anew. It relies on the context that Read
 * stored there.
 */
#include "internal/chart/services/status.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal/chart/providers/helm/manager.h"
#include "internal/cluster/target/target.h"
#include "internal/cluster/ui/records.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"
#include "platform/yaml/from_json.h"

namespace tarnwick::chart::services {

namespace argocd = providers::argocd;
namespace helm = providers::helm;
namespace target = cluster::target;
using json = nlohmann::ordered_json;
using platform::errors::Error;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {


// kubectl said the cluster has no Application resource type: no Argo CD.
bool NoApplicationType(const Error& err) {
  // An error that holds no ToolFailure gives null and so false: it stays a real error and is not
  // taken for a missing Argo CD. The match is on kubectl's wording, so a change in that text would
  // turn this case into a failure of Refresh.
  const auto* failure = platform::errors::As<shared::executor::ToolFailure>(err);
  return failure && (failure->Stderr.find("doesn't have a resource type") != std::string::npos ||
                     failure->Stderr.find("the server could not find the requested resource") != std::string::npos);
}

// The first case that holds wins: deletion hides a missing reconciliation, and that hides the
// reason Argo CD gives.
std::string Message(const argocd::ApplicationRecord& app) {
  if (app.BeingDeleted) return "being deleted";
  if (!argocd::Reconciled(app)) return "not reconciled by Argo CD yet";
  return argocd::Reason(app);
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// Cut to width columns (counting bytes of UTF-8 lead characters only).
std::string Cut(const std::string& line, int width) {
  // A width of zero or less means no limit.
  if (width <= 0) return line;
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and take no column, so a cut never lands
    // inside one. With width 3, "añbc" is cut before the c and keeps "añb", which is four bytes.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (++columns > static_cast<std::size_t>(width)) return line.substr(0, i);
  }
  return line;
}

// The one record behind both the JSON and the YAML output, so a change here alters both.
// ordered_json keeps the keys in the order written. Unknown text becomes null instead of an empty
// string, which lets a script tell "not known" from a value.
json Record(const PlatformStatus& s) {
  json apps = json::array();
  for (const auto& app : s.Applications) {
    apps.push_back(json{{"name", app.Name},
                        {"health", app.Health.empty() ? json(nullptr) : json(app.Health)},
                        {"sync", app.Sync.empty() ? json(nullptr) : json(app.Sync)},
                        {"ready", argocd::IsReady(app)},
                        {"reconciled", argocd::Reconciled(app)},
                        {"beingDeleted", app.BeingDeleted},
                        {"message", Message(app)},
                        {"lastSynced", app.LastSynced.empty() ? json(nullptr) : json(app.LastSynced)}});
  }
  auto orNull = [](const std::string& text) { return text.empty() ? json(nullptr) : json(text); };
  return json{
      {"cluster",
       {{"name", orNull(s.Cluster.Name)},
        {"context", s.Cluster.Context},
        {"server", orNull(s.Cluster.Server)},
        {"state", orNull(s.Cluster.State)},
        {"nodes", s.Cluster.Nodes < 0 ? json(nullptr)
                                       : json{{"running", s.Cluster.NodesRunning}, {"total", s.Cluster.Nodes}}}}},
      {"argocd",
       {{"installed", s.ArgoCD.Installed},
        {"chartVersion", orNull(s.ArgoCD.ChartVersion)},
        {"namespace", s.ArgoCD.Namespace},
        {"uiCommand", orNull(s.ArgoCD.UICommand)},
        {"passwordCommand", orNull(s.ArgoCD.PasswordCommand)}}},
      {"applications", apps},
      {"summary", {{"ready", s.Ready()}, {"total", s.Applications.size()}, {"allReady", s.AllReady()}}},
  };
}

}  // namespace

std::size_t PlatformStatus::Ready() const {
  return static_cast<std::size_t>(std::count_if(Applications.begin(), Applications.end(), argocd::IsReady));
}

bool PlatformStatus::AllReady() const {
  // The check for an empty list is needed because 0 ready of 0 would otherwise count as all ready
  // just after Argo CD is installed.
  return ArgoCD.Installed && !Applications.empty() && Ready() == Applications.size();
}

std::string StatusSummary(const PlatformStatus& status) {
  if (!status.ArgoCD.Installed) return "Argo CD is not installed";
  return Sprintf("%d of %d applications healthy and synced", status.Ready(), status.Applications.size());
}

StatusReader::StatusReader(std::shared_ptr<shared::executor::CommandExecutor> executor,
                           std::shared_ptr<utils::types::ClusterLister> clusters)
    : executor_(std::move(executor)), clusters_(std::move(clusters)) {}

// A cluster name takes precedence over a kube context, and with neither the current context is
// used. Any error ends the read, so a returned status has been through all its steps.
std::expected<PlatformStatus, Error> StatusReader::Read(const platform::context::Context& ctx,
                                                        const StatusTarget& wanted) {
  PlatformStatus status;
  std::vector<cluster::models::ClusterInfo> local;
  // Fills local, which the k3d part below searches. It is called only where a k3d cluster is
  // concerned, so a cluster elsewhere is not looked up in that list.
  auto listLocal = [&]() -> Error {
    auto listed = clusters_->ListClusters(ctx);
    if (!listed) return listed.error();
    local = std::move(*listed);
    return {};
  };
  // The resolver gets the listing as a callback that captures this, so the resolver must not
  // outlive the reader; here it ends with the call.
  target::Resolver resolver(executor_, [this](const platform::context::Context& listCtx)
                                           -> std::expected<std::vector<std::string>, Error> {
    auto listed = clusters_->ListClusters(listCtx);
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> names;
    for (const auto& c : *listed) names.push_back(c.Name);
    return names;
  });

  if (!wanted.ClusterName.empty()) {
    if (Error err = listLocal()) return std::unexpected(err);
    auto it = std::find_if(local.begin(), local.end(), [&](const auto& c) { return c.Name == wanted.ClusterName; });
    if (it == local.end()) return std::unexpected(Errorf("cluster '%s' not found", wanted.ClusterName));
    // The context follows from the cluster name alone. The server address stays empty on this path
    // and is looked up in the kubeconfig further down.
    status.Cluster.Context = target::ForK3dCluster(wanted.ClusterName).Context;
  } else {
    auto found = wanted.KubeContext.empty() ? resolver.ResolveCurrent(ctx) : resolver.ResolveNamed(ctx, wanted.KubeContext);
    if (!found) return std::unexpected(found.error());
    if (found->Context.empty()) {
      return std::unexpected(platform::errors::New("no kube context is set: name a cluster or use --context"));
    }
    status.Cluster.Context = found->Context;
    status.Cluster.Server = found->Server;
    if (found->IsK3d()) {
      status.Cluster.Name = found->K3dCluster;
      if (Error err = listLocal()) return std::unexpected(err);
    }
  }
  // A local cluster: its state and nodes from k3d.
  const std::string k3dName = !wanted.ClusterName.empty() ? wanted.ClusterName : status.Cluster.Name;
  if (!k3dName.empty()) {
    status.Cluster.Name = k3dName;
    for (const auto& c : local) {
      if (c.Name != k3dName) continue;
      status.Cluster.State = cluster::ui::ClusterState(c);
      // Servers and agents are counted together: 1 server and 2 agents with one agent down show as
      // 2/3 nodes running.
      status.Cluster.Nodes = c.ServersCount + c.AgentsCount;
      status.Cluster.NodesRunning = c.ServersRunning + c.AgentsRunning;
    }
    if (status.Cluster.Server.empty()) {
      // The address is only for display, so an unreadable kubeconfig is passed over and the server
      // stays empty.
      if (auto config = resolver.ReadKubeconfig(ctx)) {
        for (const auto& entry : config->Contexts) {
          if (entry.Name == status.Cluster.Context) status.Cluster.Server = entry.Server;
        }
      }
    }
    // Checked before helm and kubectl are run, since a stopped cluster has no API server to answer
    // them. The user gets the command that starts it instead of a connection error.
    if (status.Cluster.State == "stopped") {
      return std::unexpected(
          Errorf("cluster '%s' is stopped: start it with: k3d cluster start %s", k3dName, k3dName));
    }
  }

  const std::string& kube = status.Cluster.Context;
  // Both commands are text for the user to copy; nothing here runs them. They name the context, so
  // they reach this cluster whatever the current context is.
  status.ArgoCD.UICommand = Sprintf(
      "kubectl --context %s -n %s port-forward svc/argo-cd-argocd-server 8080:443 (then https://localhost:8080)", kube,
      helm::ArgoNamespace);
  status.ArgoCD.PasswordCommand =
      Sprintf("kubectl --context %s -n %s get secret argocd-initial-admin-secret -o jsonpath='{.data.password}' | "
              "base64 -d",
              kube, helm::ArgoNamespace);
  // helm comes first because Refresh may set Installed back to false when the Application type is
  // missing. In the other order helm's answer would overwrite that.
  if (Error err = readArgoCD(ctx, status)) return std::unexpected(err);
  if (Error err = Refresh(ctx, status)) return std::unexpected(err);
  return status;
}

Error StatusReader::readArgoCD(const platform::context::Context& ctx, PlatformStatus& status) {
  shared::executor::ExecuteOptions options;
  options.Command = "helm";
  // helm reads the filter as a regular expression; the anchors keep out releases whose names
  // merely contain this one.
  options.Args = target::WithContext("helm", {"list", "-n", std::string(helm::ArgoNamespace), "-f",
                                              "^" + std::string(helm::ArgoReleaseName) + "$", "-o", "json"},
                                     status.Cluster.Context);
  options.ReadOnly = true;
  auto [result, err] = executor_->ExecuteWithOptions(ctx, options);
  if (err) return Errorf("failed to ask helm for the Argo CD release: %w", err);
  // Parsing with exceptions off gives a discarded value for bad or empty output, which is not an
  // array and so ends in the error below. An empty array is a valid answer: no release.
  auto releases = json::parse(result.Stdout, nullptr, false);
  if (!releases.is_array()) return platform::errors::New("helm printed output that is not a release listing");
  for (const auto& release : releases) {
    if (!release.is_object() || release.value("name", "") != helm::ArgoReleaseName) continue;
    status.ArgoCD.Installed = true;
    std::string chart = release.value("chart", "");
    const std::string prefix = std::string(helm::ArgoReleaseName) + "-";
    // helm prints chart name and version joined by a dash. If the release name is argo-cd,
    // "argo-cd-8.1.0" gives "8.1.0"; a chart that does not start with the release name is shown
    // whole.
    status.ArgoCD.ChartVersion = chart.starts_with(prefix) ? chart.substr(prefix.size()) : chart;
  }
  return {};
}

// Needs the context that Read stored in status. It can turn Installed off but never on, so
// noticing a new Argo CD release takes a full Read. On any other error the earlier applications
// stay in place.
Error StatusReader::Refresh(const platform::context::Context& ctx, PlatformStatus& status) {
  argocd::ApplicationReader reader(target::Bind(executor_, status.Cluster.Context));
  auto apps = reader.Read(ctx);
  if (!apps) {
    // No Application type: Argo CD (or at least its CRDs) is not there.
    if (NoApplicationType(apps.error())) {
      status.Applications.clear();
      status.ArgoCD.Installed = false;
      return {};
    }
    return apps.error();
  }
  status.Applications = std::move(*apps);
  return {};
}

std::string ApplicationLine(const argocd::ApplicationRecord& app) {
  std::string reason = argocd::Reason(app);
  std::string line = app.Name + ": " + argocd::StateText(app);
  // An application being deleted gets no reason, so the line ends with its state.
  if (!reason.empty() && !app.BeingDeleted) line += ": " + reason;
  return line;
}

// Only the table rows are cut to width. The commands above them stay whole, so that they can be
// copied.
std::string RenderStatusText(const PlatformStatus& s, int width) {
  std::string out;
  std::string cluster = s.Cluster.Name.empty() ? s.Cluster.Context : s.Cluster.Name + " (context " + s.Cluster.Context + ")";
  out += "Cluster:  " + cluster + "\n";
  if (!s.Cluster.Server.empty()) out += "          API server " + s.Cluster.Server + "\n";
  if (!s.Cluster.State.empty()) {
    out += "          " + s.Cluster.State;
    if (s.Cluster.Nodes >= 0) out += Sprintf(", %d/%d nodes running", s.Cluster.NodesRunning, s.Cluster.Nodes);
    out += "\n";
  }
  if (s.ArgoCD.Installed) {
    out += "Argo CD:  installed";
    if (!s.ArgoCD.ChartVersion.empty()) out += ", chart " + s.ArgoCD.ChartVersion;
    out += ", namespace " + s.ArgoCD.Namespace + "\n";
    out += "  UI:       " + s.ArgoCD.UICommand + "\n";
    out += "  Password: " + s.ArgoCD.PasswordCommand + "\n";
  } else {
    // The suggested command repeats how the cluster was identified: by its name if there is one,
    // otherwise with --context.
    out += "Argo CD:  not installed (install the platform with: tarnwick chart install" +
           (s.Cluster.Name.empty() ? " --context " + s.Cluster.Context : " " + s.Cluster.Name) + ")\n";
  }
  // Does not depend on Installed: applications can be found even when helm lists no such release,
  // and they are still shown.
  if (!s.Applications.empty()) {
    // The starting widths are the lengths of the headings NAME, HEALTH, SYNC and LAST SYNC, so
    // short values never make a column narrower than its title.
    std::size_t name = 4, health = 6, sync = 4, synced = 9;
    for (const auto& app : s.Applications) {
      name = std::max(name, app.Name.size());
      health = std::max(health, OrDash(app.Health).size());
      sync = std::max(sync, OrDash(app.Sync).size());
      synced = std::max(synced, OrDash(app.LastSynced).size());
    }
    auto row = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                   const std::string& e) {
      // The message comes last and is not padded. When it is empty the padding before it would
      // trail, so the loop below strips it before the cut.
      std::string line = Sprintf("%-*s  %-*s  %-*s  %-*s  %s", static_cast<int>(name), a, static_cast<int>(health), b,
                                 static_cast<int>(sync), c, static_cast<int>(synced), d, e);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return Cut(line, width) + "\n";
    };
    out += "\n" + row("NAME", "HEALTH", "SYNC", "LAST SYNC", "MESSAGE");
    for (const auto& app : s.Applications) {
      out += row(app.Name, OrDash(app.Health), OrDash(app.Sync), OrDash(app.LastSynced), Message(app));
    }
  } else if (s.ArgoCD.Installed) {
    out += "\nNo Argo CD applications yet.\n";
  }
  out += "\n" + StatusSummary(s) + "\n";
  return out;
}

std::string RenderStatusJSON(const PlatformStatus& status) { return Record(status).dump(2) + "\n"; }

std::string RenderStatusYAML(const PlatformStatus& status) { return platform::yaml::JsonAsYaml(Record(status)); }

}  // namespace tarnwick::chart::services
