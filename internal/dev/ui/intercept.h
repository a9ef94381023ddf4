#pragma once
// The questions of an interactive intercept: which service (looked up in
// every namespace of the cluster), which of its ports to take over, and
// which local port receives the traffic.

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/dev/models/services.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::ui {

using models::Context;
using models::Error;
using models::ServicePort;

// The result of looking a service up in the cluster.
struct ServiceInfo {
  std::string Name;                // as the user typed it
  std::string Namespace;           // where it was found
  std::vector<ServicePort> Ports;  // in service order
  bool Found = false;
};

// The answers of the interactive setup.
struct InterceptSetup {
  std::string ServiceName;
  std::string Namespace;
  int LocalPort = 0;
  ServicePort KubernetesPort;  // the port to take over
};

class InterceptUI {
 public:
  // io and prompter are required.
  InterceptUI(std::shared_ptr<models::KubernetesClient> kubernetesClient,
              std::shared_ptr<models::ServiceClient> serviceClient,
              std::shared_ptr<platform::term::IOStreams> io,
              std::shared_ptr<platform::prompt::Prompter> prompter);

  // Asks for a service name and finds it. A service in no namespace is an
  // ERROR line and the reported error "service '<name>' not found in the
  // cluster". Errors: "failed to get service name: <prompt error>", "failed to search
  // for service: <cause>".
  std::expected<ServiceInfo, Error> PromptForService(const Context& ctx);
  // The port to take over: the only one without a question, else a menu.
  // Errors: "service has no ports available", "failed to select Kubernetes
  // port: <prompt error>".
  std::expected<ServicePort, Error> PromptForKubernetesPort(const std::vector<ServicePort>& ports);
  // The local port, offering the Kubernetes port as default. "failed to get
  // local port: <prompt error>".
  std::expected<int, Error> PromptForLocalPort(const ServicePort& port);

  // The first namespace (in listing order) holding a readable service of
  // that name. Not found is no error; a failed namespace listing is, and
  // comes with a result naming the service.
  std::pair<ServiceInfo, Error> findServiceInCluster(const Context& ctx, const std::string& name);

 private:
  std::shared_ptr<models::KubernetesClient> kubernetesClient_;
  std::shared_ptr<models::ServiceClient> serviceClient_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

// "<port> (<name>)", or "<port>" for a port without a name.
std::string portLabel(const ServicePort& port);

// Accepts a decimal port number from 1 to 65535. Errors: "port cannot be
// empty", "port must be a number", "port must be between 1 and 65535".
Error validatePort(const std::string& text);

}  // namespace tarnwick::dev::ui
