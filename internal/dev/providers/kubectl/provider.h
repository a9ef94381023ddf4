#pragma once
// A small, read-mostly view of the current Kubernetes cluster through
// kubectl: its namespaces, the services of a namespace with their ports, and
// the namespace a workload of a given name runs in. The only change it ever
// makes is switching kubectl's current context (SetContext).
//
// Every call runs `kubectl ...` through the injected CommandExecutor with the
// caller's context; names given by callers travel as single arguments.
// Services are read as JSON first; output that does not fit the expected
// shape (including the empty output of a dry run) switches to a slower path
// of jsonpath queries instead of failing. DEBUG and warning lines (verbose
// only) are plain text on standard output.

#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/dev/models/services.h"
#include "internal/shared/executor/executor.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::providers::kubectl {

using models::Context;
using models::Error;
using models::ServiceInfo;
using models::ServicePort;

class Provider : public models::KubernetesClient, public models::ServiceClient {
 public:
  // io (required) receives the verbose narration.
  Provider(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
           std::shared_ptr<platform::term::IOStreams> io);

  // The namespace names (jsonpath, split on white space). "failed to get
  // namespaces: <cause>".
  std::expected<std::vector<std::string>, Error> GetNamespaces(const Context& ctx) override;
  // "namespace '<ns>' not found" when `kubectl get namespace <ns>` fails.
  Error ValidateNamespace(const Context& ctx, const std::string& ns) override;
  // "kubectl is not connected to a cluster: <cause>" when cluster-info fails.
  Error CheckConnection(const Context& ctx);
  // kubectl's current context, trimmed. "failed to get current context: <cause>".
  std::expected<std::string, Error> GetCurrentContext(const Context& ctx);
  // Switches the current context. "failed to switch context to <name>: <cause>".
  Error SetContext(const Context& ctx, const std::string& name);

  // The services of ns in listing order. "failed to get services in
  // namespace <ns>: <cause>" when the listing fails.
  std::expected<std::vector<ServiceInfo>, Error> GetServices(const Context& ctx, const std::string& ns) override;
  // One service; Namespace is always ns. "service '<name>' not found in
  // namespace '<ns>': <cause>" when the query fails.
  std::expected<ServiceInfo, Error> GetService(const Context& ctx, const std::string& ns,
                                               const std::string& name) override;
  // "service '<name>' not found in namespace '<ns>'" when the service cannot be read.
  Error ValidateService(const Context& ctx, const std::string& ns, const std::string& name) override;

  // The namespace of the first deployment, else statefulset, else pod named
  // exactly name; "default" when none is or when name is empty. Never
  // fails: when a listing failed and nothing was found, a WARNING line
  // says that "default" is a guess, with kubectl's words.
  std::string FindResourceNamespace(const Context& ctx, const std::string& name);

  // The namespace of the workload of that name, empty when none is listed;
  // the listing's error when it failed.
  std::expected<std::string, Error> searchResourceByType(const Context& ctx, const std::string& resourceType,
                                                         const std::string& name);
  // Fall-back listing: the names by jsonpath, then GetService for each;
  // a service that cannot be read is skipped (a warning in verbose mode).
  std::expected<std::vector<ServiceInfo>, Error> getServicesSimple(const Context& ctx, const std::string& ns);
  // Fall-back for one service: its type, and its first port when that is a
  // positive 32-bit number.
  std::expected<ServiceInfo, Error> getServiceSimple(const Context& ctx, const std::string& ns,
                                                     const std::string& name);

  bool Verbose() const { return verbose_; }
  // Names context on every later call ("kubectl --context <ctx> ..."); empty:
  // kubectl's current context. Set before the provider is shared.
  void SetKubeContext(std::string context) { kubeContext_ = std::move(context); }
  const std::string& KubeContext() const { return kubeContext_; }

 private:
  std::pair<shared::executor::CommandResult, Error> kubectl(const Context& ctx, std::vector<std::string> args);
  void print(const std::string& text);

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool verbose_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::string kubeContext_;
};


// The service fields of one `kubectl get service -o json` object, decoded
// strictly: a field of the wrong type (a port that is not a 32-bit integer,
// a name that is not text) makes the whole document unusable (nullopt).
// Missing and null fields are empty. Namespace is set to ns.
std::optional<ServiceInfo> parseServiceJSON(const std::string& text, const std::string& ns);
// The same for a service list ("items").
std::optional<std::vector<ServiceInfo>> parseServiceListJSON(const std::string& text, const std::string& ns);

// A target port as text: a string unchanged, a number truncated to an
// integer, anything else (absent, null, a boolean) empty.
std::string parseTargetPort(const nlohmann::json& value);

}  // namespace tarnwick::dev::providers::kubectl
