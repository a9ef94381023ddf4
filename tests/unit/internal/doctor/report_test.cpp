/*
 * Checks how a doctor report becomes text, JSON and a list of problems. The tests fill a Report by
 * hand instead of querying a machine, and several start from the common Sample and change single
 * fields. RenderText and RenderJSON present the whole state, whereas Problems picks out what
 * counts as a failure and ProblemSummary joins that into one line. A tool without a Path is
 * missing; one with both a Path and an Error is broken.
 */
#include "internal/doctor/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/term/iostreams.h"

namespace tarnwick::doctor {
namespace {

// A machine with kubectl but no helm, a stopped daemon, port 80 taken, and a
// current cluster whose Argo CD has one application out of sync.
Report Sample() {
  Report r;
  r.Platform = "Linux";
  // helm has neither path nor version, so the table shows it as missing with dashes, and its hint
  // appears at the end of the text.
  r.Tools = {
      ToolCheck{.Name = "kubectl", .RequiredBy = {"cluster", "dev"}, .Path = "/usr/bin/kubectl", .Version = "v1.31.0"},
      ToolCheck{.Name = "helm", .RequiredBy = {"chart"}, .InstallHint = "Download from https://helm.sh/docs/intro/install/"},
  };
  r.Docker = DockerCheck{.Checked = true, .Reachable = false, .Error = "docker info did not answer within 2s: is the Docker daemon running?",
                         .StartHint = {"• Start the Docker service:", "  sudo systemctl start docker"}};
  // The values are the purpose, the preferred port, whether that port is free, and the port
  // chosen. HTTP prefers 80, which is taken, and moves to 8080.
  r.Ports = {PortCheck{"Kubernetes API", 6550, true, 6550}, PortCheck{"HTTP", 80, false, 8080},
             PortCheck{"HTTPS", 443, true, 443}};
  r.Kubeconfig = KubeconfigCheck{.Checked = true, .Contexts = {"k3d-dev", "prod"}, .Current = "k3d-dev"};
  // web is healthy and synced, api is neither, which gives the "1 of 2" in the text.
  r.Cluster = ClusterCheck{.Context = "k3d-dev",
                           .APIReachable = true,
                           .ArgoCDInstalled = true,
                           .Applications = {{"web", "Healthy", "Synced"}, {"api", "Degraded", "OutOfSync"}}};
  return r;
}

TEST(DoctorReport, TextNamesEachFindingAndHowToGetWhatIsMissing) {
  // A column is as wide as its widest cell plus two spaces: kubectl has 7 characters, so STATUS
  // starts 9 after TOOL. The lines of the start hint are indented by four and keep their own
  // leading spaces, which puts the command at six.
  const std::string want =
      "Tools:\n"
      "  TOOL     STATUS   VERSION  NEEDED BY     PATH\n"
      "  kubectl  ok       v1.31.0  cluster, dev  /usr/bin/kubectl\n"
      "  helm     missing  -        chart         -\n"
      "\n"
      "Docker daemon:\n"
      "  does not answer: docker info did not answer within 2s: is the Docker daemon running?\n"
      "\n"
      "Host ports for a new cluster:\n"
      "  Kubernetes API  6550 free\n"
      "  HTTP            80 taken, would use 8080\n"
      "  HTTPS           443 free\n"
      "\n"
      "Kubeconfig:\n"
      "  Contexts: k3d-dev, prod\n"
      "  Current:  k3d-dev\n"
      "\n"
      "Current context (k3d-dev):\n"
      "  API server: answers\n"
      "  Argo CD:    installed, 1 of 2 applications not healthy and synced\n"
      "              api (Degraded/OutOfSync)\n"
      "\n"
      "How to get what is missing:\n"
      "  helm: Download from https://helm.sh/docs/intro/install/\n"
      "  docker daemon: start it:\n"
      "    • Start the Docker service:\n"
      "      sudo systemctl start docker\n";
  EXPECT_EQ(RenderText(Sample(), false), want);
  // Colour only marks the state words; the text under it is the same.
  const std::string colored = RenderText(Sample(), true);
  EXPECT_NE(colored, want);
  // Escape bytes must not count towards the column widths, or the padding would differ after
  // stripping.
  EXPECT_EQ(platform::term::StripAnsi(colored), want);
}

// A tool that is there but whose version query fails is not missing: it
// gets its own heading, the query to run by hand and the advice to
// reinstall, not the install instructions of a missing tool.
TEST(DoctorReport, ABrokenToolGetsItsOwnHeadingAndAdvice) {
  Report r;
  // k3d has a path and an error, jq has no path, so one report covers both headings.
  r.Tools = {ToolCheck{.Name = "k3d", .RequiredBy = {"cluster"}, .Path = "/usr/bin/k3d",
                       .Error = "k3d: error while loading shared libraries", .Probe = "k3d version",
                       .InstallHint = "Download from https://github.com/k3d-io/k3d/releases"},
             ToolCheck{.Name = "jq", .RequiredBy = {"dev"}, .InstallHint = "Install from https://jqlang.org/download/"}};
  // With a daemon that answers, the advice at the end is about tools only.
  r.Docker = DockerCheck{.Checked = true, .Reachable = true};
  r.Kubeconfig = KubeconfigCheck{.Checked = true};
  const std::string text = RenderText(r, false);
  const std::string tail =
      "\nWhat is broken:\n"
      "  k3d: `k3d version` failed: k3d: error while loading shared libraries\n"
      "    Run `k3d version` by hand to see what is wrong; if it keeps failing, reinstall k3d (Download from "
      "https://github.com/k3d-io/k3d/releases)\n"
      "\nHow to get what is missing:\n"
      "  jq: Install from https://jqlang.org/download/\n";
  // Comparing the end of the text also fixes the order: what is broken comes before what is
  // missing.
  EXPECT_TRUE(text.ends_with(tail)) << text;
}

TEST(DoctorReport, AllPresentEndsWithTheVerdictAndLeavesOutWhatWasNotAsked) {
  Report r;
  r.Tools = {ToolCheck{.Name = "jq", .RequiredBy = {"dev"}, .Path = "/usr/bin/jq", .Version = "1.6"}};
  r.Docker = DockerCheck{.Checked = true, .Reachable = true, .ServerVersion = "27.3.1"};
  r.Kubeconfig = KubeconfigCheck{.Checked = true};
  // The note is printed in brackets but is not a problem, so the closing verdict still appears.
  r.PortsNote = "k3d is missing: ports claimed by existing clusters are not counted";
  const std::string text = RenderText(r, false);
  EXPECT_NE(text.find("  answers (server 27.3.1)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Contexts: none\n  Current:  none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  (k3d is missing: ports claimed by existing clusters are not counted)\n"), std::string::npos);
  // Cluster was not set, so its section is left out, whereas a kubeconfig without contexts still
  // prints "none".
  EXPECT_EQ(text.find("Current context"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nEverything the command groups need is here.\n")) << text;
  EXPECT_TRUE(Problems(r).empty());
}

TEST(DoctorReport, TextFromToolsCannotDriveTheTerminal) {
  Report r = Sample();
  // A hex escape in a C++ literal runs on over following hex digits; here the bracket and the
  // closing quote end it.
  r.Kubeconfig.Contexts = {"evil\x1b]0;owned\x07"};
  r.Tools[0].Version = "v1\x1b[2J";
  // Colour is off, so an escape byte in the output could come only from the data.
  const std::string text = RenderText(r, false);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  // Control bytes are not dropped but written out as a backslash, an x and two hex digits.
  EXPECT_NE(text.find("evil\\x1b]0;owned\\x07"), std::string::npos) << text;
}

TEST(DoctorReport, ProblemsAreMissingOrBrokenToolsASilentDaemonAndFullPorts) {
  Report r = Sample();
  // Having a path, git is reported as not working, with its error, and not as missing.
  r.Tools.push_back(ToolCheck{.Name = "git", .Path = "/usr/bin/git", .Error = "exit status 126"});
  // Zero means that no port could be chosen. It counts as a problem although the preferred port is
  // still marked free, while HTTP, moved to 8080, does not.
  r.Ports[2].Chosen = 0;
  const auto problems = Problems(r);
  // Tools come first, then the daemon, then the ports.
  EXPECT_EQ(ProblemSummary(problems),
            "4 problems: helm not found; git does not work: exit status 126; docker daemon does not answer: docker info "
            "did not answer within 2s: is the Docker daemon running?; port for HTTPS no free port");
  EXPECT_EQ(ProblemSummary({problems[0]}), "1 problem: helm not found");
  // A daemon that was not asked (docker missing) is the tool's problem only.
  r.Docker = DockerCheck{};
  // Of the four problems, helm, git and HTTPS remain.
  EXPECT_EQ(Problems(r).size(), 3u);
}

TEST(DoctorReport, JSONIsOneStableRecord) {
  // The value is const, and operator[] on a const object requires the key to exist, so fields
  // without a value have to be written as null, not left out.
  const auto j = nlohmann::json::parse(RenderJSON(Sample()));
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["platform"], "Linux");
  ASSERT_EQ(j["tools"].size(), 2u);
  // Whole objects are compared: an extra or missing key fails the test, the order of keys does not
  // matter.
  EXPECT_EQ(j["tools"][0], nlohmann::json::parse(R"({"name": "kubectl", "found": true, "ok": true,
      "path": "/usr/bin/kubectl", "version": "v1.31.0", "error": null, "requiredBy": ["cluster", "dev"],
      "install": null})"));
  EXPECT_EQ(j["tools"][1]["found"], false);
  EXPECT_EQ(j["tools"][1]["path"], nullptr);
  EXPECT_EQ(j["tools"][1]["install"], "Download from https://helm.sh/docs/intro/install/");
  EXPECT_EQ(j["docker"]["reachable"], false);
  EXPECT_EQ(j["docker"]["start"][1], "  sudo systemctl start docker");
  EXPECT_EQ(j["ports"][1], nlohmann::json::parse(R"({"purpose": "HTTP", "preferred": 80, "preferredFree": false,
      "chosen": 8080})"));
  EXPECT_EQ(j["kubeconfig"]["current"], "k3d-dev");
  EXPECT_EQ(j["cluster"]["argocd"]["installed"], true);
  // One application that is not ready, here api, is enough to make this false.
  EXPECT_EQ(j["cluster"]["argocd"]["healthy"], false);
  EXPECT_EQ(j["cluster"]["argocd"]["applications"][1]["ready"], false);
  // These are helm and the daemon. The taken HTTP port and the unhealthy application do not count.
  EXPECT_EQ(j["problems"].size(), 2u);
  EXPECT_EQ(j["problems"][0]["item"], "helm");

  // Without a current context there is no cluster; bytes that are not
  // UTF-8 do not break the record.
  Report bare;
  bare.Kubeconfig.Checked = true;
  // The byte 0xFF cannot occur in UTF-8, and the JSON library throws on such bytes by default when
  // writing, so RenderJSON has to deal with them.
  bare.Kubeconfig.Contexts = {"bad\xff"};
  const auto b = nlohmann::json::parse(RenderJSON(bare));
  EXPECT_EQ(b["cluster"], nullptr);
  // No tools are listed and the daemon was not asked, so there is nothing to report as a problem.
  EXPECT_EQ(b["ok"], true);
  EXPECT_EQ(b["kubeconfig"]["current"], nullptr);
}

}  // namespace
}  // namespace tarnwick::doctor
