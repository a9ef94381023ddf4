/*
 * Turns YAML text into a ClusterFile, lays that over a ClusterConfig, and writes a ClusterConfig
 * back out as YAML. Parsing has two stages: yaml-cpp builds the node tree, then Reader walks it
 * key by key and throws a FileProblem at the first bad key or value. ParseClusterFile catches that
 * as well as yaml-cpp's own exceptions, so callers get an error value with source and line.
 * ClusterFile holds optionals, which keep "not mentioned" apart from "set to false or empty";
 * ApplyClusterFile depends on that difference. RenderClusterFile must write spellings that the
 * reader accepts, so a change to one side usually needs a change to the other.
 */
#include "internal/cluster/models/cluster_file.h"

#include <yaml-cpp/yaml.h>

#include <functional>
#include <map>

#include "internal/cluster/models/ports.h"
#include "internal/cluster/models/validation.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/text/strings.h"

namespace tarnwick::cluster::models {

namespace {

using platform::errors::Error;
using platform::errors::Errorf;
using platform::errors::Sprintf;

// A problem at a key of the file. Thrown inside the reader only;
// ParseClusterFile turns it into an error value.
struct FileProblem {
  // The finished text, "<source>:<line>: <key>: <what>", which the catching side passes on
  // unchanged.
  std::string message;
};

// Checks a parsed tree and converts it. The only state is the source name for messages, so all
// methods are const, and each one either returns a checked value or leaves through Fail.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  // The noreturn attribute lets callers use a value right after their check, and lets Bool end
  // without a return statement.
  [[noreturn]] void Fail(const YAML::Node& at, const std::string& key, const std::string& what) const {
    // yaml-cpp counts lines from 0 and marks an unknown position with -1. A node on the fourth
    // line has mark 3 and is reported as 4; an unknown position is reported as 0.
    const int line = at.Mark().line >= 0 ? at.Mark().line + 1 : 0;
    throw FileProblem{Sprintf("%s:%d: %s: %s", source_, line, key, what)};
  }

  // Describes what was found, for the "got ..." half of a message. Scalars are quoted, so a wrong
  // value appears as the user typed it.
  static std::string KindOf(const YAML::Node& node) {
    if (node.IsMap()) return "a mapping";
    if (node.IsSequence()) return "a list";
    if (node.IsNull()) return "nothing";
    return Sprintf("%q", node.Scalar());
  }

  std::string String(const YAML::Node& node, const std::string& key) const {
    if (!node.IsScalar()) Fail(node, key, "expected a text, got " + KindOf(node));
    for (char c : node.Scalar()) {
      // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
      // negative there, compare below 0x20 and be refused as control characters. Tabs and line
      // breaks are refused too.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Fail(node, key, "control characters are not allowed");
    }
    return node.Scalar();
  }

  int Number(const YAML::Node& node, const std::string& key, int min, int max) const {
    if (!node.IsScalar()) Fail(node, key, "expected a whole number, got " + KindOf(node));
    const std::string& text = node.Scalar();
    // Nine digits give at most 999999999, which fits an int, so std::stoi below cannot throw.
    // Since only digits pass, "-1", "1.5" and an empty text fail here, before the range check.
    bool digits = !text.empty() && text.size() <= 9;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits) Fail(node, key, "expected a whole number, got " + KindOf(node));
    const int value = std::stoi(text);
    if (value < min || value > max) Fail(node, key, Sprintf("%d is out of range (%d-%d)", value, min, max));
    return value;
  }

  bool Bool(const YAML::Node& node, const std::string& key) const {
    if (node.IsScalar()) {
      // Only these two lower-case spellings count; "yes", "on" or "True" ends in the error below.
      if (node.Scalar() == "true") return true;
      if (node.Scalar() == "false") return false;
    }
    Fail(node, key, "expected true or false, got " + KindOf(node));
  }

  // Calls read for each key of map, refusing keys not in known.
  void Keys(const YAML::Node& map, const std::string& prefix, const std::vector<std::string>& known,
            const std::function<void(const std::string&, const YAML::Node&)>& read) const {
    // A key written with nothing after it, such as a bare "registry:", is null and not a mapping,
    // so it is refused here. The empty prefix stands for the top level, which messages call
    // "file".
    if (!map.IsMap()) Fail(map, prefix.empty() ? "file" : prefix, "expected a mapping, got " + KindOf(map));
    for (const auto& item : map) {
      // A key that is itself a list or mapping has no text; "?" stands in for it and then fails as
      // unknown.
      const std::string key = item.first.IsScalar() ? item.first.Scalar() : "?";
      const std::string path = prefix.empty() ? key : prefix + "." + key;
      bool ok = false;
      for (const auto& k : known) ok = ok || k == key;
      // The check comes before read is called, so callbacks may rely on key being one of known and
      // need no branch for anything else.
      if (!ok) Fail(item.first, path, "unknown key (known: " + platform::text::Join(known, ", ") + ")");
      read(key, item.second);
    }
  }

  // Walks the top-level keys in file order, so the first problem in the file is the one reported.
  // Missing apiVersion or kind can only be known after the walk, and is therefore reported last.
  ClusterFile Read(const YAML::Node& root) const {
    ClusterFile file;
    bool sawVersion = false;
    bool sawKind = false;
    Keys(root, "",
         {"apiVersion", "kind", "name", "servers", "agents", "version", "apiPort", "ports", "registry", "k3s",
          "kubeconfig"},
         [&](const std::string& key, const YAML::Node& value) {
           if (key == "apiVersion") {
             sawVersion = true;
             if (String(value, key) != kClusterFileAPIVersion) {
               Fail(value, key, Sprintf("unsupported %q: want %s", value.Scalar(), kClusterFileAPIVersion));
             }
           } else if (key == "kind") {
             sawKind = true;
             if (String(value, key) != kClusterFileKind) {
               Fail(value, key, Sprintf("unsupported %q: want %s", value.Scalar(), kClusterFileKind));
             }
           } else if (key == "name") {
             file.Name = String(value, key);
             if (Error err = ValidateClusterName(*file.Name)) Fail(value, key, err.Message());
             // Validation sees the name as written; what is stored has its surrounding white space
             // removed.
             file.Name = std::string(platform::text::TrimSpace(*file.Name));
           } else if (key == "servers") {
             file.Servers = Number(value, key, 1, 9);
           } else if (key == "agents") {
             file.Agents = Number(value, key, 1, 99);
           } else if (key == "version") {
             auto tag = NormalizeK8sVersion(String(value, key));
             // Two failures share this line: a version that could not be normalized, which brings
             // its own message, and one that normalized to an empty text, which has no error to
             // ask for.
             if (!tag || tag->empty()) Fail(value, key, tag ? "must not be empty" : tag.error().Message());
             file.Version = *tag;
           } else if (key == "apiPort") {
             file.APIPort = Number(value, key, 1, 65535);
           } else if (key == "ports") {
             if (!value.IsSequence()) Fail(value, key, "expected a list, got " + KindOf(value));
             // Created before the loop so that "ports: []" yields a present but empty list, which
             // clears the ports of the config, while a missing key leaves them alone.
             file.Ports.emplace();
             for (size_t i = 0; i < value.size(); ++i) {
               const std::string at = Sprintf("ports[%d]", i);
               auto mapping = ParsePortMapping(String(value[i], at));
               if (!mapping) Fail(value[i], at, mapping.error().Message());
               file.Ports->push_back(*mapping);
             }
           } else if (key == "registry") {
             Keys(value, key, {"create", "hostPort"}, [&](const std::string& k, const YAML::Node& v) {
               if (k == "create") file.Registry = Bool(v, "registry.create");
               if (k == "hostPort") file.RegistryPort = Number(v, "registry.hostPort", 1, 65535);
             });
           } else if (key == "k3s") {
             // "k3s: {}" never reaches the callback, so K3sArgs stays unset; "extraArgs: []" sets
             // an empty list.
             Keys(value, key, {"extraArgs"}, [&](const std::string&, const YAML::Node& v) { file.K3sArgs = ReadArgs(v); });
           } else if (key == "kubeconfig") {
             Keys(value, key, {"switchCurrentContext"}, [&](const std::string&, const YAML::Node& v) {
               file.SwitchContext = Bool(v, "kubeconfig.switchCurrentContext");
             });
           }
         });
    if (!sawVersion) Fail(root, "apiVersion", Sprintf("missing (want %s)", kClusterFileAPIVersion));
    if (!sawKind) Fail(root, "kind", Sprintf("missing (want %s)", kClusterFileKind));
    return file;
  }

  // Reads entries of the form {arg, nodeFilters}. The arg is required, while nodeFilters may be
  // absent and then stays empty. The index goes into the key, so the second entry's problems are
  // reported under "k3s.extraArgs[1]".
  std::vector<K3sArg> ReadArgs(const YAML::Node& list) const {
    const std::string key = "k3s.extraArgs";
    if (!list.IsSequence()) Fail(list, key, "expected a list, got " + KindOf(list));
    std::vector<K3sArg> args;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string at = Sprintf("%s[%d]", key, i);
      K3sArg arg;
      bool sawArg = false;
      Keys(list[i], at, {"arg", "nodeFilters"}, [&](const std::string& k, const YAML::Node& v) {
        if (k == "arg") {
          sawArg = true;
          arg.Arg = String(v, at + ".arg");
          if (!arg.Arg.starts_with("--")) Fail(v, at + ".arg", "a k3s argument starts with --");
        } else {
          // Keys has already refused other names, so this branch can only be nodeFilters.
          const std::string filters = at + ".nodeFilters";
          if (!v.IsSequence()) Fail(v, filters, "expected a list, got " + KindOf(v));
          for (size_t j = 0; j < v.size(); ++j) {
            std::string filter = String(v[j], filters);
            if (!IsNodeFilter(filter)) Fail(v[j], filters, Sprintf("unknown node filter %q", filter));
            arg.NodeFilters.push_back(filter);
          }
        }
      });
      // Checked once the entry is read, because the two keys may come in either order.
      if (!sawArg) Fail(list[i], at + ".arg", "missing");
      args.push_back(std::move(arg));
    }
    return args;
  }

 private:
  std::string source_;
};

}  // namespace

std::expected<ClusterFile, Error> ParseClusterFile(std::string_view text, std::string_view source) {
  YAML::Node root;
  try {
    // Load takes a std::string, so the view is copied. Empty text is valid YAML and gives a null
    // node, which the mapping check below refuses.
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return std::unexpected(Errorf("%s:%d: not YAML: %s", std::string(source), e.mark.line + 1, e.msg));
  }
  try {
    if (!root.IsMap()) {
      throw FileProblem{Sprintf("%s:1: file: expected a mapping with apiVersion %s and kind %s", std::string(source),
                                kClusterFileAPIVersion, kClusterFileKind)};
    }
    return Reader(source).Read(root);
  } catch (const FileProblem& problem) {
    return std::unexpected(platform::errors::New(problem.message));
  } catch (const YAML::Exception& e) {
    // yaml-cpp can also throw while nodes are being accessed; catching it here keeps exceptions
    // from reaching the caller.
    return std::unexpected(Errorf("%s:%d: %s", std::string(source), e.mark.line + 1, e.msg));
  }
}

std::expected<ClusterFile, Error> LoadClusterFile(const std::string& path) {
  std::string text;
  if (Error err = platform::sys::ReadFile(path, text)) return std::unexpected(Errorf("failed to read the cluster file: %w", err));
  auto file = ParseClusterFile(text, path);
  // The path was passed as source, so the inner message already starts with "<path>:<line>:" and
  // is not given the path again.
  if (!file) return std::unexpected(Errorf("invalid cluster file %w", file.error()));
  return file;
}

ClusterConfig ClusterFromFile(const ClusterFile& file) {
  ClusterConfig config;
  config.Name = "tarnwick-dev";
  config.Type = ClusterTypeK3d;
  config.NodeCount = 3;
  // Applied last so that the file wins over the defaults: "agents: 5" turns the 3 into 5, and a
  // file without agents keeps 3.
  ApplyClusterFile(file, config);
  return config;
}

// Each test asks whether the key was present, not what its value is: "create: false" does switch
// off a registry that config had on. Lists are replaced whole, never merged.
void ApplyClusterFile(const ClusterFile& file, ClusterConfig& config) {
  if (file.Name) config.Name = *file.Name;
  if (file.Servers) config.Servers = *file.Servers;
  if (file.Agents) config.NodeCount = *file.Agents;
  if (file.Version) config.K8sVersion = *file.Version;
  if (file.APIPort) config.APIPort = *file.APIPort;
  if (file.Ports) config.Ports = *file.Ports;
  if (file.Registry) config.Registry = *file.Registry;
  if (file.RegistryPort) config.RegistryPort = *file.RegistryPort;
  if (file.K3sArgs) config.K3sArgs = *file.K3sArgs;
  if (file.SwitchContext) config.SwitchContext = *file.SwitchContext;
}

std::string RenderClusterFile(const ClusterConfig& config) {
  YAML::Emitter out;
  out.SetIndent(2);
  out << YAML::BeginMap;
  out << YAML::Key << "apiVersion" << YAML::Value << kClusterFileAPIVersion;
  out << YAML::Key << "kind" << YAML::Value << kClusterFileKind;
  out << YAML::Key << "name" << YAML::Value << config.Name;
  out << YAML::Key << "servers" << YAML::Value << config.Servers;
  out << YAML::Key << "agents" << YAML::Value << config.NodeCount;
  // Left out when empty, because the reader refuses an empty version.
  if (!config.K8sVersion.empty()) out << YAML::Key << "version" << YAML::Value << config.K8sVersion;
  // The reader's range starts at 1, so a written 0 would make the file unreadable; the same holds
  // for hostPort below.
  if (config.APIPort > 0) out << YAML::Key << "apiPort" << YAML::Value << config.APIPort;
  out << YAML::Key << "ports" << YAML::Value << YAML::BeginSeq;
  for (const auto& port : config.Ports) out << FormatPortMapping(port);
  out << YAML::EndSeq;
  out << YAML::Key << "registry" << YAML::Value << YAML::BeginMap;
  // Asks for the true/false spelling, the only one Bool accepts.
  out << YAML::Key << "create" << YAML::Value << YAML::TrueFalseBool << config.Registry;
  if (config.RegistryPort > 0) out << YAML::Key << "hostPort" << YAML::Value << config.RegistryPort;
  out << YAML::EndMap;
  // The list is written even when it is empty, so reading the file back sets no arguments instead
  // of leaving the key unset.
  out << YAML::Key << "k3s" << YAML::Value << YAML::BeginMap << YAML::Key << "extraArgs" << YAML::Value
      << YAML::BeginSeq;
  for (const auto& arg : config.K3sArgs) {
    out << YAML::BeginMap << YAML::Key << "arg" << YAML::Value << arg.Arg;
    out << YAML::Key << "nodeFilters" << YAML::Value << YAML::BeginSeq;
    for (const auto& filter : arg.NodeFilters) out << filter;
    out << YAML::EndSeq << YAML::EndMap;
  }
  out << YAML::EndSeq << YAML::EndMap;
  out << YAML::Key << "kubeconfig" << YAML::Value << YAML::BeginMap << YAML::Key << "switchCurrentContext"
      << YAML::Value << YAML::TrueFalseBool << config.SwitchContext << YAML::EndMap;
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

}  // namespace tarnwick::cluster::models
