/*
 * Turns a finished doctor report into a list of problems, a one-line summary, a text for the
 * terminal and a JSON record; it runs no checks itself. Problems is the common verdict: RenderText
 * chooses its ending by it and RenderJSON takes "ok" from it, so the two agree. Findings about the
 * kubeconfig, the cluster and Argo CD are displayed but do not count as problems. The text form
 * escapes what came from tools before it measures or paints it.
 */
#include "internal/doctor/report.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/term/width.h"
#include "platform/text/escape.h"
#include "platform/text/strings.h"

namespace tarnwick::doctor {

namespace term = platform::term;
using json = nlohmann::ordered_json;
using platform::errors::Sprintf;

namespace {

// Text that came from a tool or the kubeconfig, made safe for a terminal.
std::string Safe(std::string_view text) { return platform::text::EscapeControls(text); }

std::string Joined(const std::vector<std::string>& items) { return platform::text::Join(items, ", "); }

// An empty string stands for "no value" in the report and becomes null in the record.
json OrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Bad goes on missing or broken tools, a silent Docker daemon and a port without a free number.
// Note goes on findings that Problems leaves out, such as a taken port that has a substitute.
enum class Mark { Good, Bad, Note };

std::string Word(std::string_view word, Mark mark, bool color) {
  const term::Color fg = mark == Mark::Good ? term::Color::Green : mark == Mark::Bad ? term::Color::Red : term::Color::Yellow;
  return term::Paint(word, term::Style{.fg = fg, .bold = mark == Mark::Bad}, color);
}

// Columns padded by display width; the last column is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows, const std::vector<std::vector<std::string>>& shown) {
  // rows holds the plain cells and shown the same cells as printed. Both need the same shape,
  // since shown is read with the indexes of rows.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length, so the widths grow to fit the longest one.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], term::DisplayWidth(row[i]));
  }
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string line = " ";
    for (size_t i = 0; i < rows[r].size(); ++i) {
      // The painted cell is shown; the plain one decides the padding.
      const std::string& cell = shown[r][i];
      line += " " + cell;
      // The width is the largest in its column, so the subtraction cannot wrap. With a widest cell
      // of 7, "ok" is followed by 7 - 2 + 1 = 6 blanks, and the next cell adds one of its own.
      if (i + 1 < rows[r].size()) line += std::string(widths[i] - term::DisplayWidth(rows[r][i]) + 1, ' ');
    }
    out += line + "\n";
  }
  return out;
}

// The plural follows the total, not the number that is not ready: one bad application out of three
// reads "installed, 1 of 3 applications not healthy and synced".
std::string AppsLine(const ClusterCheck& cluster) {
  size_t notReady = 0;
  for (const auto& app : cluster.Applications) notReady += app.Ready() ? 0 : 1;
  const size_t total = cluster.Applications.size();
  if (total == 0) return "installed, no applications";
  if (notReady == 0) {
    return Sprintf("installed, %d application%s, all healthy and synced", total, total == 1 ? "" : "s");
  }
  return Sprintf("installed, %d of %d application%s not healthy and synced", notReady, total, total == 1 ? "" : "s");
}

}  // namespace

// The order is tools, Docker daemon, ports, and both the summary and the JSON record keep it. A
// tool yields at most one problem, because its error is looked at only when it was found.
std::vector<Problem> Problems(const Report& report) {
  std::vector<Problem> problems;
  for (const auto& tool : report.Tools) {
    if (!tool.Found()) {
      problems.push_back({tool.Name, "not found"});
    } else if (!tool.Error.empty()) {
      problems.push_back({tool.Name, "does not work: " + tool.Error});
    }
  }
  // A daemon that was not checked is no problem of its own.
  if (report.Docker.Checked && !report.Docker.Reachable) {
    problems.push_back({"docker daemon", "does not answer: " + report.Docker.Error});
  }
  for (const auto& port : report.Ports) {
    // A chosen port of 0 means that no free port was found.
    if (port.Chosen == 0) problems.push_back({Sprintf("port for %s", port.Purpose), "no free port"});
  }
  return problems;
}

// Reasons are worded to follow the item directly: a missing docker and a port without a free
// number give "2 problems: docker not found; port for ... no free port".
std::string ProblemSummary(const std::vector<Problem>& problems) {
  if (problems.empty()) return "no problems";
  std::string out = problems.size() == 1 ? "1 problem: " : Sprintf("%d problems: ", problems.size());
  for (size_t i = 0; i < problems.size(); ++i) {
    out += (i ? "; " : "") + problems[i].Item + " " + problems[i].Reason;
  }
  return out;
}

std::string RenderText(const Report& report, bool color) {
  std::string out;

  out += "Tools:\n";
  std::vector<std::vector<std::string>> rows = {{"TOOL", "STATUS", "VERSION", "NEEDED BY", "PATH"}};
  // Starting as a copy puts the heading row at the same index in both tables.
  std::vector<std::vector<std::string>> shown = rows;
  for (const auto& tool : report.Tools) {
    const std::string status = !tool.Found() ? "missing" : tool.Error.empty() ? "ok" : "broken";
    const Mark mark = status == "ok" ? Mark::Good : Mark::Bad;
    // Tool text is escaped before it enters either table, because escaping can change its length
    // and the width must be that of the printed text.
    std::vector<std::string> row = {tool.Name, status, tool.Version.empty() ? "-" : Safe(tool.Version),
                                    Joined(tool.RequiredBy), tool.Found() ? Safe(tool.Path) : "-"};
    rows.push_back(row);
    // The plain row is already stored, so the paint reaches only the table that is shown.
    row[1] = Word(status, mark, color);
    shown.push_back(row);
  }
  out += Table(rows, shown);

  out += "\nDocker daemon:\n";
  if (!report.Docker.Checked) {
    out += "  " + Word("not checked", Mark::Note, color) + " (docker is missing)\n";
  } else if (report.Docker.Reachable) {
    out += "  " + Word("answers", Mark::Good, color);
    if (!report.Docker.ServerVersion.empty()) out += " (server " + Safe(report.Docker.ServerVersion) + ")";
    out += "\n";
  } else {
    out += "  " + Word("does not answer", Mark::Bad, color) + ": " + Safe(report.Docker.Error) + "\n";
  }

  out += "\nHost ports for a new cluster:\n";
  // Both tables are reused and have to be cleared together, or the tool rows would be printed
  // again here.
  rows.clear();
  shown.clear();
  for (const auto& port : report.Ports) {
    std::string state;
    Mark mark = Mark::Good;
    // There are three outcomes: the preferred port is free, it is taken but another was chosen, as
    // in "6550 taken, would use 6551", or there is none to use.
    if (port.PreferredFree) {
      state = Sprintf("%d free", port.Preferred);
    } else if (port.Chosen != 0) {
      state = Sprintf("%d taken, would use %d", port.Preferred, port.Chosen);
      mark = Mark::Note;
    } else {
      state = Sprintf("%d taken, no free port", port.Preferred);
      mark = Mark::Bad;
    }
    rows.push_back({port.Purpose, state});
    shown.push_back({port.Purpose, Word(state, mark, color)});
  }
  out += Table(rows, shown);
  if (!report.PortsNote.empty()) out += "  (" + report.PortsNote + ")\n";

  out += "\nKubeconfig:\n";
  const auto& kube = report.Kubeconfig;
  if (!kube.Checked) {
    out += "  " + Word("not checked", Mark::Note, color) + " (kubectl is missing)\n";
  } else if (!kube.Error.empty()) {
    // An unreadable kubeconfig is only a Note, in line with Problems, which does not list it.
    out += "  " + Word("unreadable", Mark::Note, color) + ": " + Safe(kube.Error) + "\n";
  } else {
    std::vector<std::string> contexts;
    for (const auto& c : kube.Contexts) contexts.push_back(Safe(c));
    std::string listed = contexts.empty() ? std::string("none") : Joined(contexts);
    if (kube.ContextsOmitted > 0) listed += Sprintf(" and %d more", kube.ContextsOmitted);
    out += "  Contexts: " + listed + "\n";
    out += "  Current:  " + (kube.Current.empty() ? std::string("none") : Safe(kube.Current)) + "\n";
  }

  // Without cluster data the whole section is left out.
  if (report.Cluster) {
    const auto& cluster = *report.Cluster;
    out += "\nCurrent context (" + Safe(cluster.Context) + "):\n";
    if (cluster.APIReachable) {
      out += "  API server: " + Word("answers", Mark::Good, color) + "\n";
    } else {
      out += "  API server: " + Word("does not answer", Mark::Note, color) + ": " + Safe(cluster.APIError) + "\n";
    }
    // ArgoCDInstalled has three states: false, true and no value. No value means the answer is
    // unknown, and a line is then printed only if there is an error to show.
    if (cluster.ArgoCDInstalled.has_value() && !*cluster.ArgoCDInstalled) {
      out += "  Argo CD:    " + Word("not installed", Mark::Note, color) + "\n";
    } else if (cluster.ArgoCDInstalled.has_value()) {
      // Counted by the same rule as in AppsLine, so the colour fits the wording. An installation
      // without applications counts as good.
      size_t notReady = 0;
      for (const auto& app : cluster.Applications) notReady += app.Ready() ? 0 : 1;
      out += "  Argo CD:    " + Word(AppsLine(cluster), notReady ? Mark::Note : Mark::Good, color) + "\n";
      for (const auto& app : cluster.Applications) {
        if (app.Ready()) continue;
        // An application Argo CD has given no status yet says so, rather
        // than an empty health and sync.
        const std::string state = app.Health.empty() && app.Sync.empty()
                                      ? "not reconciled by Argo CD yet"
                                      : Safe(app.Health.empty() ? "none yet" : app.Health) + "/" +
                                            Safe(app.Sync.empty() ? "none yet" : app.Sync);
        // When only one of the two values is missing it is filled in, so health "Degraded" without
        // a sync prints as "(Degraded/none yet)".
        out += "              " + Safe(app.Name) + " (" + state + ")\n";
      }
    } else if (!cluster.ArgoCDError.empty()) {
      out += "  Argo CD:    " + Word("unknown", Mark::Note, color) + ": " + Safe(cluster.ArgoCDError) + "\n";
    }
  }

  // The list only decides whether advice is needed. The advice itself is built again from the
  // report, which holds the hints, so a new kind of problem in Problems also needs a branch below.
  const auto problems = Problems(report);
  if (problems.empty()) {
    out += "\n" + Word("Everything the command groups need is here.", Mark::Good, color) + "\n";
    return out;
  }
  // A tool that is there but fails is not missing: installing it "again"
  // is not the first thing to try.
  std::string broken;
  // Only tools that were found and have an error belong here. Those not found go to the second
  // list, so no tool gets both kinds of advice.
  for (const auto& tool : report.Tools) {
    if (!tool.Found() || tool.Error.empty()) continue;
    // A tool without a recorded probe command is shown by its name, so the advice still has
    // something to run.
    const std::string probe = tool.Probe.empty() ? tool.Name : tool.Probe;
    broken += "  " + tool.Name + ": `" + Safe(probe) + "` failed: " + Safe(tool.Error) + "\n";
    broken += "    Run `" + Safe(probe) + "` by hand to see what is wrong; if it keeps failing, reinstall " +
              tool.Name + (tool.InstallHint.empty() ? std::string() : " (" + tool.InstallHint + ")") + "\n";
  }
  if (!broken.empty()) out += "\nWhat is broken:\n" + broken;
  std::string missing;
  for (const auto& tool : report.Tools) {
    if (!tool.Found()) missing += "  " + tool.Name + ": " + tool.InstallHint + "\n";
  }
  // The same condition as in Problems, so a daemon that was never checked gets no start hint.
  if (report.Docker.Checked && !report.Docker.Reachable) {
    missing += "  docker daemon: start it:\n";
    for (const auto& line : report.Docker.StartHint) missing += "    " + line + "\n";
  }
  for (const auto& port : report.Ports) {
    if (port.Chosen == 0) {
      missing += Sprintf("  port for %s: stop what listens on %d or on the ports above it\n", port.Purpose, port.Preferred);
    }
  }
  // The heading is added only when there is something below it; broken tools alone leave this list
  // empty.
  if (!missing.empty()) out += "\nHow to get what is missing:\n" + missing;
  return out;
}

// The JSON type is ordered, so keys come out in the order written here. Missing values become null
// instead of dropping their key, which keeps the shape of the record steady.
std::string RenderJSON(const Report& report) {
  json tools = json::array();
  for (const auto& tool : report.Tools) {
    // The install hint is given only for a tool with a problem and is null for one that works.
    tools.push_back({{"name", tool.Name},
                     {"found", tool.Found()},
                     {"ok", !tool.Problem()},
                     {"path", OrNull(tool.Path)},
                     {"version", OrNull(tool.Version)},
                     {"error", OrNull(tool.Error)},
                     {"requiredBy", tool.RequiredBy},
                     {"install", tool.Problem() ? json(tool.InstallHint) : json(nullptr)}});
  }
  const auto& d = report.Docker;
  json docker = {{"checked", d.Checked},
                 {"reachable", d.Reachable},
                 {"serverVersion", OrNull(d.ServerVersion)},
                 {"error", OrNull(d.Error)},
                 {"start", d.Checked && !d.Reachable ? json(d.StartHint) : json(nullptr)}};
  json ports = json::array();
  for (const auto& port : report.Ports) {
    // A chosen port of 0 is written as null, so that a reader does not take it for a port number.
    ports.push_back({{"purpose", port.Purpose},
                     {"preferred", port.Preferred},
                     {"preferredFree", port.PreferredFree},
                     {"chosen", port.Chosen ? json(port.Chosen) : json(nullptr)}});
  }
  const auto& k = report.Kubeconfig;
  json kubeconfig = {{"checked", k.Checked},
                     {"contexts", k.Contexts},
                     {"contextsOmitted", k.ContextsOmitted},
                     {"current", OrNull(k.Current)},
                     {"error", OrNull(k.Error)}};
  // Stays null when the report has no cluster data.
  json cluster = nullptr;
  if (report.Cluster) {
    const auto& c = *report.Cluster;
    json apps = json::array();
    // Starting from true makes an installation without applications healthy, as in the text form.
    bool healthy = true;
    for (const auto& app : c.Applications) {
      apps.push_back({{"name", app.Name}, {"health", app.Health}, {"sync", app.Sync}, {"ready", app.Ready()}});
      healthy = healthy && app.Ready();
    }
    // An unknown installation counts as not installed here, so "healthy" is null in both cases.
    // The "installed" key still tells them apart: null for unknown, false for absent.
    const bool installed = c.ArgoCDInstalled.value_or(false);
    cluster = {{"context", c.Context},
               {"apiReachable", c.APIReachable},
               {"apiError", OrNull(c.APIError)},
               {"argocd",
                {{"installed", c.ArgoCDInstalled ? json(*c.ArgoCDInstalled) : json(nullptr)},
                 {"error", OrNull(c.ArgoCDError)},
                 {"healthy", installed ? json(healthy) : json(nullptr)},
                 {"applications", apps}}}};
  }
  json problems = json::array();
  // "ok" depends on this list alone, so an unreachable API server or an unsynced application
  // leaves it true.
  const auto found = Problems(report);
  for (const auto& p : found) problems.push_back({{"item", p.Item}, {"reason", p.Reason}});
  json record = {{"ok", found.empty()},
                 {"platform", report.Platform},
                 {"tools", tools},
                 {"docker", docker},
                 {"ports", ports},
                 {"portsNote", OrNull(report.PortsNote)},
                 {"kubeconfig", kubeconfig},
                 {"cluster", cluster},
                 {"problems", problems}};
  // Text from tools may hold bytes that are not UTF-8: they are replaced,
  // never allowed to break the record.
  return record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tarnwick::doctor
