// The forms a user writes a cluster in: Kubernetes versions, published
// ports, and the cluster file.
#include <gtest/gtest.h>

#include <string>

#include "internal/cluster/models/cluster_file.h"
#include "internal/cluster/models/ports.h"
#include "internal/cluster/models/validation.h"

namespace tarnwick::cluster::models {
namespace {

// A plain version gets -k3s1 appended and a complete tag is kept as it is. An empty string is
// accepted and stays empty, so callers must be ready for a success without a version.
TEST(NormalizeK8sVersionTest, MakesK3sTagsAndRefusesOtherForms) {
  const std::string form =
      ": use vMAJOR.MINOR.PATCH (for example v1.30.4) or a k3s tag (v1.30.4-k3s1)";
  struct Case {
    std::string in;
    std::string want;  // the tag, or the error's message
    bool ok;
  };
  // The refusals cover a missing v, a missing patch number, a k3s suffix without its number and a
  // leading zero in 04. The last case hides a second line in the version; the message shows the
  // break as \n and so stays on one line.
  const Case cases[] = {
      {"", "", true},
      {"v1.30.4", "v1.30.4-k3s1", true},
      {"v1.30.4-k3s2", "v1.30.4-k3s2", true},
      {"v1.31.10-k3s12", "v1.31.10-k3s12", true},
      {"1.30.4", "invalid Kubernetes version \"1.30.4\"" + form, false},
      {"latest", "invalid Kubernetes version \"latest\"" + form, false},
      {"v1.30", "invalid Kubernetes version \"v1.30\"" + form, false},
      {"v1.30.4-k3s", "invalid Kubernetes version \"v1.30.4-k3s\"" + form, false},
      {"v1.30.4-rc1", "invalid Kubernetes version \"v1.30.4-rc1\"" + form, false},
      {"v1.30.04", "invalid Kubernetes version \"v1.30.04\"" + form, false},
      {"v1.30.4\nimage: evil", "invalid Kubernetes version \"v1.30.4\\nimage: evil\"" + form, false},
  };
  for (const auto& c : cases) {
    auto got = NormalizeK8sVersion(c.in);
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *got : got.error().Message(), c.want) << c.in;
  }
}

// Parses a mapping and formats it again, so the accepted cases show the normal form: 8080:80 gains
// @loadbalancer, /tcp is dropped as the default protocol, and /udp is kept.
TEST(ParsePortMappingTest, ReadsK3dsFormAndNamesWhatIsWrong) {
  struct Case {
    std::string in;
    std::string formatted;  // empty: refused
    std::string why;        // part of the refusal
  };
  const Case cases[] = {
      {"8080:80", "8080:80@loadbalancer", ""},
      {"5353:53/udp@agent:0", "5353:53/udp@agent:0", ""},
      {"9000:9000/tcp@server:*", "9000:9000@server:*", ""},
      {"9001:9001@agent:0,2-3", "9001:9001@agent:0,2-3", ""},
      {"9002:9002@all", "9002:9002@all", ""},
      {"80", "", "want a host port and a container port"},
      {"127.0.0.1:80:80", "", "want a host port and a container port"},
      {"0:80", "", "host port \"0\" is not a port number"},
      {"8080:70000", "", "container port \"70000\" is not a port number"},
      {"8080:80/icmp", "", "unknown protocol \"icmp\""},
      {"8080:80@nodes", "", "unknown node filter \"nodes\""},
      {"8080:80@agent:x", "", "unknown node filter \"agent:x\""},
  };
  for (const auto& c : cases) {
    auto got = ParsePortMapping(c.in);
    if (c.formatted.empty()) {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_NE(got.error().Message().find(c.why), std::string::npos) << got.error().Message();
      // Whatever the reason, the refusal also has to show the expected form.
      EXPECT_NE(got.error().Message().find("HOST:CONTAINER[/PROTOCOL][@NODEFILTER]"), std::string::npos);
    } else {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
      EXPECT_EQ(FormatPortMapping(*got), c.formatted);
    }
  }
}

constexpr const char* kHead = "apiVersion: tarnwick.io/v1alpha1\nkind: Cluster\n";

TEST(ParseClusterFileTest, RefusesWithTheKeyAndItsLine) {
  struct Case {
    std::string body;  // after the two head lines (line 3 on)
    std::string want;
  };
  const Case cases[] = {
      {"agent: 3\n", "f.yaml:3: agent: unknown key (known: apiVersion, kind, name, servers, agents, version, "
                     "apiPort, ports, registry, k3s, kubeconfig)"},
      {"name: dev\nagents: three\n", "f.yaml:4: agents: expected a whole number, got \"three\""},
      {"agents: 0\n", "f.yaml:3: agents: 0 is out of range (1-99)"},
      {"ports: 8080:80\n", "f.yaml:3: ports: expected a list, got \"8080:80\""},
      {"ports:\n  - 8080:80\n  - 80\n",
       "f.yaml:5: ports[1]: invalid port mapping \"80\": want a host port and a container port (use "
       "HOST:CONTAINER[/PROTOCOL][@NODEFILTER], for example 8080:80@loadbalancer)"},
      {"version: latest\n", "f.yaml:3: version: invalid Kubernetes version \"latest\": use vMAJOR.MINOR.PATCH (for "
                            "example v1.30.4) or a k3s tag (v1.30.4-k3s1)"},
      {"registry:\n  create: yes please\n", "f.yaml:4: registry.create: expected true or false, got \"yes please\""},
      {"registry:\n  port: 5000\n", "f.yaml:4: registry.port: unknown key (known: create, hostPort)"},
      {"name: bad_name\n", "f.yaml:3: name: cluster name 'bad_name' is invalid: must contain only letters, numbers, "
                           "and hyphens, and must start and end with an alphanumeric character"},
      {"k3s:\n  extraArgs:\n    - nodeFilters: [all]\n", "f.yaml:5: k3s.extraArgs[0].arg: missing"},
      {"k3s:\n  extraArgs:\n    - arg: --x\n      nodeFilters: [everywhere]\n",
       "f.yaml:6: k3s.extraArgs[0].nodeFilters: unknown node filter \"everywhere\""},
      {"apiPort: [6550]\n", "f.yaml:3: apiPort: expected a whole number, got a list"},
  };
  for (const auto& c : cases) {
    auto got = ParseClusterFile(kHead + c.body, "f.yaml");
    ASSERT_FALSE(got.has_value()) << c.body;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  EXPECT_EQ(ParseClusterFile("kind: Cluster\n", "f.yaml").error().Message(),
            "f.yaml:1: apiVersion: missing (want tarnwick.io/v1alpha1)");
  EXPECT_EQ(ParseClusterFile("apiVersion: tarnwick.io/v2\nkind: Cluster\n", "f.yaml").error().Message(),
            "f.yaml:1: apiVersion: unsupported \"tarnwick.io/v2\": want tarnwick.io/v1alpha1");
  EXPECT_EQ(ParseClusterFile("- a\n", "f.yaml").error().Message(),
            "f.yaml:1: file: expected a mapping with apiVersion tarnwick.io/v1alpha1 and kind Cluster");
}

TEST(ParseClusterFileTest, SetsOnlyWhatTheFileSaysAndReadsBackWhatItRenders) {
  std::string text(kHead);
  text += "agents: 2\n";
  auto sparse = ParseClusterFile(text, "f.yaml");
  ASSERT_TRUE(sparse.has_value()) << sparse.error().Message();
  // Name and NodeCount are set beforehand to tell the two outcomes apart: the file's agents value
  // replaces 3 with 2, while the name, which the file lacks, survives. The arguments for k3s end
  // up as the defaults.
  ClusterConfig config;
  config.Name = "keep";
  config.NodeCount = 3;
  ApplyClusterFile(*sparse, config);
  EXPECT_EQ(config.Name, "keep");
  EXPECT_EQ(config.NodeCount, 2);
  EXPECT_EQ(config.K3sArgs, DefaultK3sArgs());

  ClusterConfig full;
  full.Name = "dev";
  full.Type = ClusterTypeK3d;
  full.NodeCount = 4;
  full.Servers = 3;
  full.K8sVersion = "v1.30.4-k3s1";
  full.APIPort = 6555;
  full.Ports = {*ParsePortMapping("8080:80"), *ParsePortMapping("5353:53/udp@agent:0,1")};
  full.Registry = true;
  full.RegistryPort = 5001;
  // The second argument holds ": " and " #", which in plain YAML would start a mapping value and a
  // comment. The renderer has to quote it for the text to come back whole.
  full.K3sArgs = {{"--disable=traefik", {"server:*"}}, {"--node-label=team: a #1", {"agent:*", "server:0"}}};
  full.SwitchContext = false;
  auto back = ParseClusterFile(RenderClusterFile(full), "rendered");
  ASSERT_TRUE(back.has_value()) << back.error().Message() << "\n" << RenderClusterFile(full);
  ClusterConfig read;
  // The file format has no key for the type, so it is set by hand and not compared below.
  read.Type = ClusterTypeK3d;
  ApplyClusterFile(*back, read);
  // Fields are compared one by one, so a field added to the cluster file needs its own line here,
  // or its loss in rendering or parsing would go unnoticed.
  EXPECT_EQ(read.Name, full.Name);
  EXPECT_EQ(read.NodeCount, full.NodeCount);
  EXPECT_EQ(read.Servers, full.Servers);
  EXPECT_EQ(read.K8sVersion, full.K8sVersion);
  EXPECT_EQ(read.APIPort, full.APIPort);
  EXPECT_EQ(read.Ports, full.Ports);
  EXPECT_EQ(read.Registry, full.Registry);
  EXPECT_EQ(read.RegistryPort, full.RegistryPort);
  EXPECT_EQ(read.K3sArgs, full.K3sArgs);
  EXPECT_EQ(read.SwitchContext, full.SwitchContext);
}

}  // namespace
}  // namespace tarnwick::cluster::models
