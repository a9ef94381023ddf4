/*
 * Resolves a kube context into a Target and pins tool command lines to it. Resolver runs `kubectl
 * config view`, ParseKubeconfigJSON joins every named context to its cluster's server address, and
 * fromKubeconfig decides whether the entry is a k3d cluster. WithContext then holds the per-tool
 * rules for where the context flag goes; CheckReachable uses it directly, and the executor
 * returned by Bind applies it to the calls it forwards. Resolver caches nothing, so each resolve
 * reads the kubeconfig again. Failures travel as returned errors, with causes wrapped on the way
 * up.
 */
#include "internal/cluster/target/target.h"

#include <nlohmann/json.hpp>

#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::cluster::target {

namespace executor = shared::executor;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// Lets WithContext recognise a tool given by path: "/usr/local/bin/kubectl" gives "kubectl", and a
// bare "kubectl" comes back unchanged. The result is a view into program.
std::string_view baseName(std::string_view program) {
  const auto slash = program.rfind('/');
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

bool namesContext(const std::vector<std::string>& args, std::string_view flag) {
  // Both spellings count, "--context dev" and "--context=dev". Requiring the "=" keeps a longer
  // flag that merely begins with the same text from matching.
  for (const auto& arg : args) {
    if (arg == flag || arg.starts_with(std::string(flag) + "=")) return true;
  }
  return false;
}

// The host of a server address: what lies between "scheme://" (optional)
// and the port or path, without the brackets of an IPv6 literal.
std::string_view hostOf(std::string_view server) {
  if (auto scheme = server.find("://"); scheme != std::string_view::npos) server.remove_prefix(scheme + 3);
  if (auto end = server.find_first_of("/?#"); end != std::string_view::npos) server = server.substr(0, end);
  if (auto at = server.rfind('@'); at != std::string_view::npos) server.remove_prefix(at + 1);
  if (server.starts_with('[')) {
    auto close = server.find(']');
    // For "[::1]:6443" the bracket closes at 4, so three characters from position 1 are kept:
    // "::1".
    return close == std::string_view::npos ? server.substr(1) : server.substr(1, close - 1);
  }
  // One colon separates the port; more than one is an unbracketed IPv6 address.
  if (server.find(':') == server.rfind(':')) {
    if (auto colon = server.find(':'); colon != std::string_view::npos) server = server.substr(0, colon);
  }
  return server;
}

// Checks the whole address and not just the prefix, so a DNS name such as "127.example.com" is
// refused, as is the short form "127.1", which has only two parts.
bool isIPv4Loopback(std::string_view host) {
  // 127.x.y.z: four decimal parts, the first 127.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  size_t start = 0;
  // The bound includes host.size() so that a trailing dot is seen: in "127.0.0.1." the fifth round
  // starts at the end, finds an empty part and refuses the address.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part) {
      if (!platform::text::IsAsciiDigit(c)) return false;
    }
    // The checks above leave one to three digits here, so stoi can neither throw nor overflow.
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Missing, non-string and non-object input all give "", so callers need no type checks of their
// own before asking for a field.
std::string stringField(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The named entries of a kubeconfig list ("clusters", "contexts"); null or
// missing is empty, anything else is not a kubeconfig.
std::expected<const nlohmann::json*, Error> listField(const nlohmann::json& doc, const char* key) {
  // Static because its address is returned; a local array would be gone by the time the caller
  // looks at it. In the other case the pointer leads into doc, which must outlive it.
  static const nlohmann::json empty = nlohmann::json::array();
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return &empty;
  if (!it->is_array()) return std::unexpected(Errorf("unexpected kubeconfig JSON: %s is not a list", key));
  return &*it;
}

}  // namespace

// The host is lower-cased first, so "LOCALHOST" matches. Names under localhost need the dot:
// "dev.localhost" passes, "mylocalhost" does not. An empty address counts as not loopback, so a
// context whose server is unknown is not taken for a local one.
bool IsLoopbackServer(std::string_view server) {
  const std::string host = platform::text::ToLower(hostOf(platform::text::TrimSpace(server)));
  if (host.empty()) return false;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host == "::1" || host == "0:0:0:0:0:0:0:1" || host == "::" || host == "0.0.0.0") return true;
  return isIPv4Loopback(host);
}

bool Target::OnThisMachine() const { return IsK3d() || IsLoopbackServer(Server); }

std::string Target::Describe() const {
  if (Server.empty()) return Sprintf("context '%s'", Context);
  return Sprintf("context '%s' (API server %s)", Context, Server);
}

// Builds the target without reading the kubeconfig, so Server stays empty; OnThisMachine still
// holds through IsK3d, provided name is not empty.
Target ForK3dCluster(const std::string& name) {
  Target target;
  target.Context = "k3d-" + name;
  target.K3dCluster = name;
  target.From = Origin::K3dCluster;
  return target;
}

// Returns the first entry with exactly this name, or null. The pointer leads into Contexts, so it
// is valid only while this Kubeconfig lives and its list is unchanged.
const KubeconfigContext* Kubeconfig::Find(std::string_view name) const {
  for (const auto& entry : Contexts) {
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

std::vector<std::string> Kubeconfig::ContextNames() const {
  std::vector<std::string> names;
  for (const auto& entry : Contexts) names.push_back(entry.Name);
  return names;
}

std::expected<Kubeconfig, Error> ParseKubeconfigJSON(std::string_view text) {
  // The last argument turns exceptions off: malformed text gives a discarded value, which the next
  // check turns into an ordinary error.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::unexpected(platform::errors::New("unexpected kubeconfig JSON: not a JSON object"));
  }
  auto clusters = listField(doc, "clusters");
  if (!clusters) return std::unexpected(clusters.error());
  auto contexts = listField(doc, "contexts");
  if (!contexts) return std::unexpected(contexts.error());

  Kubeconfig config;
  config.CurrentContext = stringField(doc, "current-context");
  for (const auto& entry : **contexts) {
    KubeconfigContext context;
    context.Name = stringField(entry, "name");
    // A context without a name could not be selected or passed to a tool, so it is dropped and the
    // rest of the list still loads.
    if (context.Name.empty()) continue;
    // entry is const, and operator[] on a const object must not meet a missing key, so contains
    // has to come first. The cluster lookup below follows the same rule.
    if (entry.is_object() && entry.contains("context")) context.Cluster = stringField(entry["context"], "cluster");
    // The first cluster with the matching name that has a "cluster" field wins. When none matches,
    // the context is kept with an empty Server.
    for (const auto& cluster : **clusters) {
      if (stringField(cluster, "name") == context.Cluster && cluster.contains("cluster")) {
        context.Server = stringField(cluster["cluster"], "server");
        break;
      }
    }
    config.Contexts.push_back(std::move(context));
  }
  return config;
}

Resolver::Resolver(std::shared_ptr<executor::CommandExecutor> executor, K3dClusterNames k3dClusters)
    : executor_(std::move(executor)), k3dClusters_(std::move(k3dClusters)) {}

std::expected<Kubeconfig, Error> Resolver::ReadKubeconfig(const Context& ctx) {
  executor::ExecuteOptions options;
  options.Command = "kubectl";
  options.Args = {"config", "view", "-o", "json"};
  options.ReadOnly = true;
  auto [result, err] = executor_->ExecuteWithOptions(ctx, options);
  if (err) return std::unexpected(Errorf("failed to read the kubeconfig: %w", err));
  auto config = ParseKubeconfigJSON(result.Stdout);
  if (!config) return std::unexpected(Errorf("failed to read the kubeconfig: %w", config.error()));
  return config;
}

// The k3d lister is called only for names with the "k3d-" prefix, so other contexts never pay for
// it. For "k3d-dev" the list is searched for "dev"; if it is absent, K3dCluster stays empty and
// the target is judged by its server address alone.
Target Resolver::fromKubeconfig(const Context& ctx, const KubeconfigContext& entry, Origin origin) {
  Target target;
  target.Context = entry.Name;
  target.Server = entry.Server;
  target.From = origin;
  // Only a "k3d-<name>" context of a cluster k3d lists is a k3d cluster; a
  // k3d that is missing or fails makes it an ordinary context.
  if (entry.Name.starts_with("k3d-") && k3dClusters_) {
    const std::string name = entry.Name.substr(4);
    if (auto names = k3dClusters_(ctx)) {
      for (const auto& listed : *names) {
        if (listed == name) target.K3dCluster = name;
      }
    }
  }
  return target;
}

std::expected<Target, Error> Resolver::ResolveNamed(const Context& ctx, const std::string& name) {
  auto config = ReadKubeconfig(ctx);
  if (!config) return std::unexpected(config.error());
  // entry points into config, which must stay alive until fromKubeconfig has copied what it needs.
  const KubeconfigContext* entry = config->Find(name);
  if (entry == nullptr) {
    const auto names = config->ContextNames();
    return std::unexpected(Errorf("kube context '%s' not found in the kubeconfig (contexts: %s)", name,
                                  names.empty() ? std::string("none") : platform::text::Join(names, ", ")));
  }
  Target target = fromKubeconfig(ctx, *entry, Origin::NamedContext);
  // Asked last, so a mistyped name is answered with the list of contexts and not with a connection
  // failure.
  if (Error err = CheckReachable(ctx, target)) return std::unexpected(err);
  return target;
}

std::expected<Target, Error> Resolver::ResolveCurrent(const Context& ctx) {
  auto config = ReadKubeconfig(ctx);
  if (!config) return std::unexpected(config.error());
  if (config->CurrentContext.empty()) {
    // No current context is not an error here: the caller gets an empty Context and has to test
    // for it, since WithContext adds no flag for an empty name.
    Target none;
    none.From = Origin::CurrentContext;
    return none;
  }
  const KubeconfigContext* entry = config->Find(config->CurrentContext);
  if (entry == nullptr) {
    return std::unexpected(
        Errorf("kubectl's current context '%s' is not in the kubeconfig", config->CurrentContext));
  }
  return fromKubeconfig(ctx, *entry, Origin::CurrentContext);
}

Error Resolver::CheckReachable(const Context& ctx, const Target& target) {
  executor::ExecuteOptions options;
  options.Command = "kubectl";
  options.Args = WithContext("kubectl", {"cluster-info"}, target.Context);
  options.ReadOnly = true;
  auto [result, err] = executor_->ExecuteWithOptions(ctx, options);
  if (!err) return {};
  // An interrupt is not an unreachable server.
  if (ctx.Err()) return err;
  return Errorf("the API server of %s does not answer: %w", target.Describe(), err);
}

std::vector<std::string> WithContext(std::string_view program, const std::vector<std::string>& args,
                                     const std::string& context) {
  if (context.empty()) return args;
  const std::string_view tool = baseName(program);
  std::vector<std::string> out;
  if (tool == "kubectl") {
    if (namesContext(args, "--context")) return args;
    // The flag goes in front, ahead of any "--" in args, after which words belong to another
    // command: {"get", "pods"} becomes {"--context", "k3d-dev", "get", "pods"}.
    out = {"--context", context};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }
  if (tool == "helm") {
    if (namesContext(args, "--kube-context")) return args;
    out = {"--kube-context", context};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }
  if (tool == "skaffold") {
    if (args.empty() || namesContext(args, "--kube-context")) return args;
    // The subcommand stays first: {"run", "-f", "x.yaml"} becomes {"run", "--kube-context",
    // "k3d-dev", "-f", "x.yaml"}. Empty args were returned above, so front() and begin() + 1 are
    // valid.
    out = {args.front(), "--kube-context", context};
    out.insert(out.end(), args.begin() + 1, args.end());
    return out;
  }
  if (tool == "telepresence") {
    if (args.empty() || args.front() != "connect" || namesContext(args, "--context")) return args;
    out = args;
    out.push_back("--context");
    out.push_back(context);
    return out;
  }
  return args;
}

namespace {

// Changes nothing but the arguments. When one is wrapped around another, the outer context wins,
// because the inner one finds a context already named and leaves the arguments alone.
class BoundExecutor : public executor::CommandExecutor {
 public:
  BoundExecutor(std::shared_ptr<executor::CommandExecutor> inner, std::string context)
      : inner_(std::move(inner)), context_(std::move(context)) {}

  std::pair<executor::CommandResult, Error> ExecuteWithOptions(const Context& ctx,
                                                               const executor::ExecuteOptions& options) override {
    // The caller's options are const and stay untouched; the copy carries the other settings
    // through to inner.
    executor::ExecuteOptions bound = options;
    bound.Args = WithContext(options.Command, options.Args, context_);
    return inner_->ExecuteWithOptions(ctx, bound);
  }
  bool DryRun() const override { return inner_->DryRun(); }

 private:
  std::shared_ptr<executor::CommandExecutor> inner_;
  std::string context_;
};

}  // namespace

std::shared_ptr<executor::CommandExecutor> Bind(std::shared_ptr<executor::CommandExecutor> inner,
                                                std::string context) {
  return std::make_shared<BoundExecutor>(std::move(inner), std::move(context));
}

Error MakeCurrent(const Context& ctx, executor::CommandExecutor& exec, platform::term::IOStreams& io,
                  const std::string& context) {
  // Unset, unreadable or not: the switch below is what counts.
  auto [current, currentErr] = exec.Execute(ctx, "kubectl", {"config", "current-context"});
  const std::string old = currentErr ? "" : std::string(platform::text::TrimSpace(current.Stdout));
  // Already current: neither a switch nor a message. A failed read leaves old empty, so it goes on
  // to the switch and is reported as "Set" instead of "Switched".
  if (!old.empty() && old == context) return {};
  auto [result, err] = exec.Execute(ctx, "kubectl", {"config", "use-context", context});
  if (err) return err;
  // Comes after the error check and before the messages, which would otherwise claim a switch that
  // a dry run did not make.
  if (exec.DryRun()) return {};
  if (old.empty()) {
    platform::term::Info(io, Sprintf("Set kubectl's current context to '%s'\n", context));
  } else {
    platform::term::Info(io, Sprintf("Switched kubectl's current context from '%s' to '%s'\n", old, context));
  }
  return {};
}

// Failures give an empty list and no message, so a broken kubeconfig only means that no names are
// suggested.
std::vector<std::string> CompleteContextNames(const Context& ctx, executor::CommandExecutor& exec) {
  auto [result, err] = exec.Execute(ctx, "kubectl", {"config", "view", "-o", "json"});
  if (err) return {};
  auto config = ParseKubeconfigJSON(result.Stdout);
  return config ? config->ContextNames() : std::vector<std::string>{};
}

}  // namespace tarnwick::cluster::target
