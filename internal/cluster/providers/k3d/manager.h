#pragma once
// The k3d cluster provider: creates, deletes, starts, lists and inspects local
// k3d clusters by running the k3d tool (and kubectl once, to switch the
// current context) through a CommandExecutor.
//
// Before a creation it writes a temporary k3d configuration file
// ("k3d-config-*.yaml" in the temporary directory) whose host ports collide
// neither with listening programs nor with ports existing clusters claimed.
// The file is removed when the creation ends, on every path.

#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/cluster/models/errors.h"
#include "internal/cluster/models/types.h"
#include "internal/cluster/providers/k3d/ports.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/sys/fs.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::providers::k3d {

using platform::context::Context;
using platform::errors::Error;

// Where ports are looked for and how a port is tested. The defaults are the
// real slots and a real listener test; tests put their own in.
struct PortSearch {
  std::vector<PortSlot> slots = defaultPortSlots();
  std::function<bool(int)> isPortAvailable = k3d::isPortAvailable;
};

// The cause of GetClusterStatus's failure for a cluster k3d does not list:
// "cluster <name> not found".
struct ErrClusterNotListed : platform::errors::ErrorObject {
  explicit ErrClusterNotListed(std::string name) : Name(std::move(name)) {}
  std::string Message() const override { return "cluster " + Name + " not found"; }
  std::string Name;
};

// The k3s image used when a configuration names no version.
inline constexpr const char* kDefaultImage = "rancher/k3s:v1.31.5-k3s1";

class K3dManager {
 public:
  // io (required) receives the verbose configuration dump.
  K3dManager(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
             std::shared_ptr<platform::term::IOStreams> io, PortSearch ports = {});
  virtual ~K3dManager() = default;

  // Validates config, writes the configuration file, runs "k3d cluster
  // create" and switches kubectl to the "k3d-<name>" context. Invalid input
  // fails before any tool runs. A failed context switch leaves the created
  // cluster in place and reports the "context-switch" operation.
  virtual Error CreateCluster(const Context& ctx, const models::ClusterConfig& config);
  // "k3d cluster delete <name>"; force does not change the command.
  virtual Error DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType,
                              bool force);
  // "k3d cluster start <name>".
  virtual Error StartCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType);
  // "k3d cluster stop <name>".
  virtual Error StopCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType);
  // Every k3d cluster, in k3d's order. Fails with "failed to list clusters:
  // ..." when k3d fails and "failed to parse cluster list JSON: ..." when its
  // output is empty or not a cluster list (output that is no JSON at all is
  // quoted, its start only).
  virtual std::expected<std::vector<models::ClusterInfo>, Error> ListClusters(const Context& ctx);
  virtual std::expected<std::vector<models::ClusterInfo>, Error> ListAllClusters(const Context& ctx);
  // The cluster named exactly name; a missing one gives the "status"
  // operation error whose cause reads "cluster <name> not found".
  virtual std::expected<models::ClusterInfo, Error> GetClusterStatus(const Context& ctx, const std::string& name);
  // "k3d" when "k3d cluster get <name>" succeeds, else ErrClusterNotFound.
  virtual std::expected<models::ClusterType, Error> DetectClusterType(const Context& ctx, const std::string& name);
  // Standard output of "k3d kubeconfig get <name>", unchanged.
  virtual std::expected<std::string, Error> GetKubeconfig(const Context& ctx, const std::string& name,
                                                          const models::ClusterType& clusterType);

  // Building blocks of CreateCluster, public for tests.

  // Writes the configuration file for config and returns it; the returned
  // object removes the file when it goes away.
  std::expected<platform::sys::TempFile, Error> createK3dConfigFile(const Context& ctx,
                                                                    const models::ClusterConfig& config);
  // Three (or count) host ports, in slot order.
  std::expected<std::vector<int>, Error> findAvailablePorts(const Context& ctx, int count);
  // Ports that existing clusters claim; empty when k3d fails or prints no
  // cluster list. Never fails.
  std::set<int> getUsedPortsByExistingClusters(const Context& ctx);

  bool verbose() const { return verbose_; }
  const std::string& timeout() const { return timeout_; }

 private:
  // "k3d cluster <verb> <name>" for start and stop.
  Error runLifecycle(const Context& ctx, const std::string& verb, const std::string& name,
                     const models::ClusterType& clusterType);

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool verbose_;
  std::string timeout_ = "300s";
  std::shared_ptr<platform::term::IOStreams> io_;
  PortSearch ports_;
};

// Everything the k3d configuration file says, host ports chosen.
struct K3dConfigPlan {
  std::string Name;
  int Servers = 1;
  int Agents = 1;
  std::string Image;
  int APIPort = 0;
  std::vector<models::PortMapping> Ports;  // in the order written
  std::vector<models::K3sArg> K3sArgs;
  int RegistryPort = 0;  // 0: no registry
  bool SwitchContext = true;
};

// The k3d configuration (k3d.io/v1alpha5, kind Simple): the API on
// 127.0.0.1, the published ports, the k3s arguments, and when asked a
// registry k3d-<name>-registry the cluster pulls from as localhost:<port>
// and a kubeconfig update that keeps the current context. No line feed
// after the last line.
std::string renderK3dConfig(const K3dConfigPlan& plan);

// The default layout: one server, agents workers, the API at ports[0], the
// load balancer publishing 80 and 443 on ports[1] and ports[2], the default
// k3s arguments.
std::string renderK3dConfig(const std::string& name, int agents, const std::string& image,
                            const std::vector<int>& ports);

// The plan for config: its own host ports checked (in use by a program or
// claimed by another cluster: an error naming the port), the others chosen
// free. available and used say what is taken.
std::expected<K3dConfigPlan, Error> planK3dConfig(const models::ClusterConfig& config, const std::string& image,
                                                  const std::vector<PortSlot>& slots, std::set<int> used,
                                                  const std::function<bool(int)>& available);

std::shared_ptr<K3dManager> NewK3dManager(std::shared_ptr<shared::executor::CommandExecutor> exec, bool verbose,
                                          std::shared_ptr<platform::term::IOStreams> io);
// NewK3dManager with verbose off.
std::shared_ptr<K3dManager> CreateClusterManagerWithExecutor(std::shared_ptr<shared::executor::CommandExecutor> exec,
                                                             std::shared_ptr<platform::term::IOStreams> io);

}  // namespace tarnwick::cluster::providers::k3d
