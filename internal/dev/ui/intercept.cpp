/*
 * Asks the questions an intercept needs answered: which service, which of its ports, and which
 * local port receives the traffic. The service name is searched for namespace by namespace, and
 * the ports found there are what PromptForKubernetesPort expects; the port chosen from them
 * supplies the default for PromptForLocalPort. Prompt failures come back wrapped with the step
 * that failed.
 */
#include "internal/dev/ui/intercept.h"

#include <charconv>

#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::dev::ui {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

InterceptUI::InterceptUI(std::shared_ptr<models::KubernetesClient> kubernetesClient,
                         std::shared_ptr<models::ServiceClient> serviceClient,
                         std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::prompt::Prompter> prompter)
    : kubernetesClient_(std::move(kubernetesClient)),
      serviceClient_(std::move(serviceClient)),
      io_(std::move(io)),
      prompter_(std::move(prompter)) {}

std::expected<ServiceInfo, Error> InterceptUI::PromptForService(const Context& ctx) {
  auto typed = shared::ui::GetInput(*prompter_, "Enter service name to intercept", "",
                                    shared::ui::ValidateNonEmpty("service name"));
  if (!typed) return std::unexpected(Errorf("failed to get service name: %w", typed.error()));
  const std::string& input = *typed;

  // Looked up exactly as typed: Kubernetes names have no surrounding blanks.
  auto [info, searchErr] = findServiceInCluster(ctx, input);
  if (searchErr) return std::unexpected(Errorf("failed to search for service: %w", searchErr));
  if (!info.Found) {
    term::Error(*io_, Sprintf("Service '%s' not found in the cluster. Make sure the service name is correct and "
                              "deployed\n",
                              input));
    // The explanation is on screen by now, so the error is marked as handled to keep it from being
    // reported twice.
    return std::unexpected(
        shared::errors::NewAlreadyHandledError(platform::errors::New(Sprintf("service '%s' not found in the cluster", input))));
  }
  term::Success(*io_, Sprintf("Service '%s' found in namespace '%s'\n", info.Name, info.Namespace));
  return info;
}

// Three outcomes: an error when the namespaces cannot be listed, Found true with namespace and
// ports, or Found false with no error. Callers must check the error first and then Found.
std::pair<ServiceInfo, Error> InterceptUI::findServiceInCluster(const Context& ctx, const std::string& name) {
  ServiceInfo result;
  result.Name = name;
  auto namespaces = kubernetesClient_->GetNamespaces(ctx);
  if (!namespaces) return {result, namespaces.error()};
  for (const auto& ns : *namespaces) {
    // A namespace whose validation or fetch fails is passed over, and the search goes on. The
    // first match in listing order wins, so a name present in two namespaces resolves to the
    // earlier one.
    if (serviceClient_->ValidateService(ctx, ns, name)) continue;
    auto service = serviceClient_->GetService(ctx, ns, name);
    if (!service) continue;
    result.Namespace = ns;
    result.Ports = service->Ports;
    result.Found = true;
    return {result, {}};
  }
  return {result, {}};
}

std::string portLabel(const ServicePort& port) {
  if (port.Name.empty()) return Sprintf("%d", port.Port);
  return Sprintf("%d (%s)", port.Port, port.Name);
}

std::expected<ServicePort, Error> InterceptUI::PromptForKubernetesPort(const std::vector<ServicePort>& ports) {
  if (ports.empty()) return std::unexpected(platform::errors::New("service has no ports available"));
  // With a single port there is nothing to choose, so it is announced and no prompt appears.
  if (ports.size() == 1) {
    term::Info(*io_, Sprintf("Using Kubernetes port: %s\n", portLabel(ports.front())));
    return ports.front();
  }
  std::vector<std::string> labels;
  // Labels keep the order of ports, which lets the chosen index point straight back into ports.
  for (const auto& port : ports) labels.push_back(portLabel(port));
  auto chosen = shared::ui::SelectFromList(*prompter_, "Select Kubernetes port to intercept", labels);
  if (!chosen) return std::unexpected(Errorf("failed to select Kubernetes port: %w", chosen.error()));
  // The negative test must come before the cast, since -1 as size_t would be a huge number.
  if (chosen->index < 0 || static_cast<size_t>(chosen->index) >= ports.size()) {
    return std::unexpected(platform::errors::New("failed to select Kubernetes port: no port chosen"));
  }
  return ports[static_cast<size_t>(chosen->index)];
}

std::expected<int, Error> InterceptUI::PromptForLocalPort(const ServicePort& port) {
  // The service's own port is offered as the default, so port 8080 suggests "8080".
  auto text = shared::ui::GetInput(*prompter_, "Enter local target port to forward traffic",
                                   std::to_string(port.Port), validatePort);
  if (!text) return std::unexpected(Errorf("failed to get local port: %w", text.error()));
  // The prompt accepted only text that validatePort passed.
  if (Error invalid = validatePort(*text)) return std::unexpected(Errorf("failed to get local port: %w", invalid));
  // Cannot throw here: the text has passed validatePort, so it is a whole number from 1 to 65535,
  // and stoi accepts a leading plus as well.
  return std::stoi(*text);
}

// Accepts a decimal number from 1 to 65535 with an optional plus sign, and returns an empty Error
// for it. Blanks around the number are refused.
Error validatePort(const std::string& text) {
  if (text.empty()) return platform::errors::New("port cannot be empty");
  long long value = 0;
  const char* begin = text.data();
  // std::from_chars takes a minus sign but no plus, so the plus is stepped over by hand.
  if (text.front() == '+') ++begin;  // a sign is part of a decimal integer
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // Tested before the syntax check so that a number too long for long long is reported as out of
  // range, not as "must be a number".
  if (ec == std::errc::result_out_of_range) return platform::errors::New("port must be between 1 and 65535");
  // The whole text must be used up: "80a" stops at the "a" and a lone "+" leaves no digits, so
  // both fail here. "-5" parses and is refused by the range check below.
  if (ec != std::errc() || end != text.data() + text.size() || begin == text.data() + text.size()) {
    return platform::errors::New("port must be a number");
  }
  if (value < 1 || value > 65535) return platform::errors::New("port must be between 1 and 65535");
  return {};
}

}  // namespace tarnwick::dev::ui
