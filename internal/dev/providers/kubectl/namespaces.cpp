/*
 * Answers namespace questions by running kubectl through the provider's shared helper, taking
 * names from its output and existence from whether the command succeeded.
 */
#include "internal/dev/providers/kubectl/output.h"
#include "internal/dev/providers/kubectl/provider.h"
#include "platform/errors/format.h"

namespace tarnwick::dev::providers::kubectl {

using platform::errors::Errorf;

std::expected<std::vector<std::string>, Error> Provider::GetNamespaces(const Context& ctx) {
  auto [result, err] = kubectl(ctx, {"get", "namespaces", "-o", "jsonpath={.items[*].metadata.name}"});
  if (err) return std::unexpected(Errorf("failed to get namespaces: %w", err));
  return splitFields(result.Stdout);
}

Error Provider::ValidateNamespace(const Context& ctx, const std::string& ns) {
  auto [result, err] = kubectl(ctx, {"get", "namespace", ns});
  // Whatever made kubectl fail, the message is this one and the cause is not carried along.
  if (err) return Errorf("namespace '%s' not found", ns);
  return {};
}

}  // namespace tarnwick::dev::providers::kubectl
