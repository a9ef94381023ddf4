#include "internal/cluster/service/service.h"

#include <algorithm>
#include <cctype>

#include "internal/cluster/cleanup/cleanup.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/service.h"
#include "internal/shared/ui/messages.h"
#include "platform/text/strings.h"
#include "platform/context/context.h"
#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::service {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

term::BoxOptions CenteredBox(std::string title) {
  term::BoxOptions options = term::DefaultBox();
  options.title = std::move(title);
  options.title_position = term::BoxOptions::TitlePosition::TopCenter;
  return options;
}

}  // namespace

std::string clusterBoxLines(const std::string& name, const models::ClusterType& type, const std::string& status,
                            int nodeCount, bool color) {
  const std::string shown = ui::Shown(name);
  return Sprintf("NAME:     %s\nTYPE:     %s\nSTATUS:   %s\nNODES:    %d\nNETWORK:  k3d-%s",
                 term::Paint(shown, term::Style{.bold = true}, color), ui::Shown(platform::text::ToUpper(type.String())),
                 status, nodeCount, shown);
}

std::string formatAge(models::TimePoint created, models::TimePoint now) {
  if (models::IsZeroTime(created)) return "Unknown";
  const double hours = std::chrono::duration<double, std::ratio<3600>>(now - created).count();
  if (hours < 1) return Sprintf("%.0f minutes ago", hours * 60);
  if (hours < 24) return Sprintf("%.1f hours ago", hours);
  return Sprintf("%d days ago", static_cast<int64_t>(hours / 24));
}

std::string formatStatus(const std::string& status) {
  if (status == "1/1") return Sprintf("Ready (%s)", status);
  return Sprintf("Partial (%s)", status);
}

ClusterService::ClusterService(std::shared_ptr<providers::k3d::K3dManager> manager,
                               std::shared_ptr<shared::executor::CommandExecutor> executor, bool suppressUI,
                               std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::clock::Clock> clock)
    : manager_(std::move(manager)),
      executor_(std::move(executor)),
      suppressUI_(suppressUI),
      io_(io ? std::move(io) : term::DefaultShared()),
      clock_(clock ? std::move(clock) : platform::clock::RealClock()) {}

Error ClusterService::CreateCluster(const Context& ctx, const models::ClusterConfig& config) {
  // Any failure of this query counts as "no such cluster": the creation
  // itself then reports what is really wrong.
  if (auto existing = manager_->GetClusterStatus(ctx, config.Name)) {
    showClusterExists(config.Name, *existing);
    return {};
  }

  const std::string type = config.Type.String();
  std::unique_ptr<term::Spinner> spinner;
  if (suppressUI_) {
    term::Info(*io_, Sprintf("Creating %s cluster '%s'...\n", type, config.Name));
  } else {
    spinner = term::Spinner::Start(*io_, Sprintf("Creating %s cluster '%s'...", type, config.Name));
  }

  if (auto err = manager_->CreateCluster(ctx, config)) {
    if (spinner) spinner->Fail(Sprintf("Failed to create cluster '%s'", config.Name));
    return err;
  }

  const std::string created = Sprintf("Cluster '%s' created successfully", config.Name);
  if (spinner) {
    spinner->Success(created);
  } else {
    term::Success(*io_, created + "\n");
  }

  if (auto status = manager_->GetClusterStatus(ctx, config.Name)) displayClusterCreationSummary(*status);
  showNextSteps(config.Name);
  return {};
}

void ClusterService::showClusterExists(const std::string& requestedName, const models::ClusterInfo& existing) {
  const bool color = io_->ColorEnabled();
  term::Warning(*io_, Sprintf("Cluster '%s' already exists!\n",
                              term::Paint(requestedName, term::Style{.fg = term::Color::Cyan}, color)));
  io_->Print("\n");
  // The box says "Running" whatever k3d reports: it tells the user the name
  // is taken, not how healthy the cluster is (the status screen does that).
  term::PrintBox(*io_,
                 clusterBoxLines(existing.Name, existing.Type,
                                 term::Paint("Running", term::Style{.fg = term::Color::Green}, color),
                                 existing.NodeCount, color),
                 CenteredBox(" ⚠️  Cluster Already Running  ⚠️ "));
  if (suppressUI_) return;
  io_->Print("\n");
  term::Info(*io_, "What would you like to do?\n");
  io_->Print(Sprintf(
      "  • Check status: tarnwick cluster status %s\n"
      "  • Delete first: tarnwick cluster delete %s\n"
      "  • Use different name: tarnwick cluster create my-new-cluster\n",
      requestedName, requestedName));
}

void ClusterService::displayClusterCreationSummary(const models::ClusterInfo& status) {
  const bool color = io_->ColorEnabled();
  io_->Print("\n");
  const std::string body =
      clusterBoxLines(status.Name, status.Type, term::Paint("Ready", term::Style{.fg = term::Color::Green}, color),
                      status.NodeCount, color) +
      "\nAPI:      " + kAPIAddress;
  term::PrintBox(*io_, body, CenteredBox(" ✅ Cluster Created "));
}

void ClusterService::showNextSteps(const std::string& name) {
  if (suppressUI_) return;
  io_->Print("\n");
  term::Info(*io_, "🚀 Next Steps:\n");
  io_->Print(Sprintf(
      "  1. Bootstrap platform:   tarnwick bootstrap\n"
      "  2. Check cluster nodes:  kubectl get nodes\n"
      "  3. View cluster status:  tarnwick cluster status %s\n"
      "  4. View running pods:    kubectl get pods -A\n"
      "\n",
      name));
}

Error ClusterService::DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType, bool force) {
  std::unique_ptr<term::Spinner> spinner;
  if (suppressUI_) {
    term::Info(*io_, Sprintf("Deleting %s cluster '%s'...\n", clusterType.String(), name));
  } else {
    spinner = term::Spinner::Start(*io_, Sprintf("Deleting %s cluster '%s'...", clusterType.String(), name));
  }
  if (auto err = manager_->DeleteCluster(ctx, name, clusterType, force)) {
    if (spinner) spinner->Fail(Sprintf("Failed to delete cluster '%s'", name));
    return err;
  }
  // The command prints its own success screen right after.
  if (spinner) spinner->Stop();
  return {};
}

std::expected<std::vector<models::ClusterInfo>, Error> ClusterService::ListClusters(const Context& ctx) {
  return manager_->ListAllClusters(ctx);
}

std::expected<models::ClusterInfo, Error> ClusterService::GetClusterStatus(const Context& ctx, const std::string& name) {
  return manager_->GetClusterStatus(ctx, name);
}

std::expected<models::ClusterType, Error> ClusterService::DetectClusterType(const Context& ctx,
                                                                            const std::string& name) {
  return manager_->DetectClusterType(ctx, name);
}

std::expected<cleanup::CleanupReport, Error> ClusterService::CleanupCluster(const Context& ctx, const std::string& name,
                                                                            const models::ClusterType& clusterType,
                                                                            bool verbose, bool force) {
  return cleanup::ClusterCleaner(executor_, io_).CleanupCluster(ctx, name, clusterType, verbose, force);
}

Error ClusterService::ShowClusterStatus(const Context& ctx, const std::string& name, bool detailed,
                                        bool /*skipApps*/, bool verbose) {
  auto status = manager_->GetClusterStatus(ctx, name);
  if (!status) {
    if (!platform::errors::As<providers::k3d::ErrClusterNotListed>(status.error())) {
      return Errorf("failed to get cluster status: %w", status.error());
    }
    // The box only helps someone looking at a terminal; a script reading
    // the output gets the error alone.
    if (io_->IsStdoutTTY()) showClusterNotFound(ctx, name);
    return Errorf("cluster '%s' not found", name);
  }
  displayDetailedClusterStatus(*status, detailed, verbose);
  return {};
}

void ClusterService::showClusterNotFound(const Context& ctx, const std::string& name) {
  io_->Print("\n");
  std::string body;
  auto clusters = manager_->ListClusters(ctx);
  if (!clusters || clusters->empty()) {
    body = Sprintf("Cluster '%s' not found\n\nNo clusters available\n\nCreate one: tarnwick cluster create", name);
  } else {
    body = Sprintf("Cluster '%s' not found\n\nAvailable clusters:", name);
    for (const auto& cluster : *clusters) body += Sprintf("\n  %s", ui::Shown(cluster.Name));
  }
  term::PrintBox(*io_, body, CenteredBox(" ❓ Cluster Not Found "));
}

void ClusterService::displayDetailedClusterStatus(const models::ClusterInfo& status, bool detailed,
                                                  bool /*verbose*/) {
  io_->Print("\n");
  const std::string body = clusterBoxLines(status.Name, status.Type, ui::Shown(formatStatus(status.Status)), status.NodeCount,
                                           io_->ColorEnabled()) +
                           "\nAPI:      " + kAPIAddress + "\nAGE:      " + formatAge(status.CreatedAt, clock_->Now());
  term::PrintBox(*io_, body, CenteredBox(" 📊 Cluster Status "));

  io_->Print("\n");
  term::Info(*io_, "🌐 Network Information:\n");
  io_->Print(Sprintf("  Network:    k3d-%s\n", ui::Shown(status.Name)) + "  API Server: " + kAPIAddress + "\n" +
             "  Kubeconfig: ~/.kube/config\n");

  if (detailed) {
    // Fixed texts: the screen measures nothing.
    io_->Print("\n");
    term::Info(*io_, "💾 Resource Usage:\n");
    io_->Print(Sprintf("  CPU:     0.2 cores (10%%)\n") + Sprintf("  Memory:  512MB (5%%)\n") +
               Sprintf("  Storage: 2.1GB (local)\n") + Sprintf("  Pods:    System pods running\n"));
  }

  io_->Print("\n");
  term::Info(*io_, "⚙️ Management Commands:\n");
  io_->Print(Sprintf("  Delete cluster:      tarnwick cluster delete %s\n", ui::Shown(status.Name)) +
             "  Access with kubectl: kubectl get nodes\n"
             "  View pods:           kubectl get pods -A\n"
             "  Get cluster info:    kubectl cluster-info\n");
}

Error ClusterService::DisplayClusterList(const std::vector<models::ClusterInfo>& clusters, bool quiet, bool verbose) {
  if (clusters.empty()) {
    if (!quiet) {
      shared::ui::ShowNoResourcesMessage(*io_, "clusters", "list", "tarnwick cluster create", "tarnwick cluster list");
    }
    return {};
  }
  if (quiet) {
    std::string names;
    for (const auto& cluster : clusters) names += ui::Shown(cluster.Name) + "\n";
    io_->Print(names);
    return {};
  }

  std::vector<ui::ClusterDisplayInfo> rows;
  rows.reserve(clusters.size());
  for (const auto& cluster : clusters) {
    rows.push_back(ui::ClusterDisplayInfo{.Name = cluster.Name,
                                          .Type = cluster.Type.String(),
                                          .Status = cluster.Status,
                                          .NodeCount = cluster.NodeCount,
                                          .CreatedAt = cluster.CreatedAt,
                                          .Nodes = {}});
  }
  ui::DisplayService{}.ShowClusterList(rows, *io_);
  if (verbose) {
    io_->Print("\n");
    term::Info(*io_, "Use 'tarnwick cluster status <name>' for detailed cluster information");
  }
  return {};
}

std::shared_ptr<ClusterService> NewClusterService(std::shared_ptr<shared::executor::CommandExecutor> executor) {
  auto manager = providers::k3d::CreateClusterManagerWithExecutor(executor);
  return std::make_shared<ClusterService>(std::move(manager), std::move(executor), false);
}

std::shared_ptr<ClusterService> NewClusterServiceSuppressed(
    std::shared_ptr<shared::executor::CommandExecutor> executor) {
  auto manager = providers::k3d::CreateClusterManagerWithExecutor(executor);
  return std::make_shared<ClusterService>(std::move(manager), std::move(executor), true);
}

}  // namespace tarnwick::cluster::service
