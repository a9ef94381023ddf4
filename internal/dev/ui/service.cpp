/*
 * Asks the three intercept questions in a fixed order and gathers the answers into one setup. Each
 * answer feeds the next question: the service found supplies the ports to choose from, and the
 * chosen port is handed to the question for the local port.
 */
#include "internal/dev/ui/service.h"

namespace tarnwick::dev::ui {

Service::Service(std::shared_ptr<InterceptUI> interceptUI, std::shared_ptr<shared::executor::CommandExecutor> executor,
                 bool verbose)
    : interceptUI_(std::move(interceptUI)), executor_(std::move(executor)), verbose_(verbose) {}

std::shared_ptr<Service> NewService(std::shared_ptr<InterceptUI> interceptUI,
                                    std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose) {
  return std::make_shared<Service>(std::move(interceptUI), std::move(executor), verbose);
}

std::expected<InterceptSetup, Error> Service::InteractiveInterceptSetup(const Context& ctx) {
  auto service = interceptUI_->PromptForService(ctx);
  // A failed question ends the setup at once, so the later ones are not asked and no half-filled
  // setup is returned. Each result is dereferenced only after this kind of check.
  if (!service) return std::unexpected(service.error());
  auto port = interceptUI_->PromptForKubernetesPort(service->Ports);
  if (!port) return std::unexpected(port.error());
  auto local = interceptUI_->PromptForLocalPort(*port);
  if (!local) return std::unexpected(local.error());
  return InterceptSetup{.ServiceName = service->Name, .Namespace = service->Namespace, .LocalPort = *local,
                        .KubernetesPort = *port};
}

}  // namespace tarnwick::dev::ui
