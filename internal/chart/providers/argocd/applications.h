#pragma once
// Argo CD applications in the tab-separated form of kubectl's jsonpath
// listing (doctor reads it), and the pure text work behind the expected-total
// estimates. The wait and `tarnwick status` read the JSON listing instead
// (reader.h).

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chart::providers::argocd {

// One Argo CD application as listed.
struct Application {
  std::string Name;
  std::string Health;  // e.g. "Healthy"; "Unknown" when the listing gives none
  std::string Sync;    // e.g. "Synced"; "Unknown" when the listing gives none
  bool operator==(const Application&) const = default;
};

// The listing command's arguments after "kubectl": name, health and sync of
// every application, tab-separated, one per line.
const std::vector<std::string>& ListingArgs();
// The arguments that ask the app-of-apps' status for the names of the
// applications it plans.
const std::vector<std::string>& PlanArgs();

// Parses the listing line by line: lines with fewer than three
// tab-separated fields or without a name are skipped, fields are trimmed,
// an empty health or sync is read as "Unknown" (an application Argo CD has
// not looked at yet: "name\t\t", wherever it stands, the last line
// included). Garbage gives an empty list.
std::vector<Application> ParseApplicationListing(std::string_view output);

// Healthy and Synced.
bool IsReady(const Application& app);

// "<name> (<state>)" with state "<health>/<sync>" when neither is good,
// "Health: <health>" or "Sync: <sync>" when only one is wrong.
std::string NotReadyEntry(const Application& app);

// Names the app-of-apps' status gives for the applications it plans: the
// fields of its filtered listing (separated by runs of white space), or,
// from its "<Kind>:<name>" lines, the names of the "Application:" ones.
std::vector<std::string> PlannedFromNames(std::string_view text);
std::vector<std::string> PlannedFromKindLines(std::string_view text);

// Counts used by the expected-total estimates.
// Fields separated by runs of white space.
std::size_t CountFields(std::string_view text);
// Lines that are not blank after trimming.
std::size_t CountNonBlankLines(std::string_view text);
// Lines that begin with prefix (after trimming the whole text).
std::size_t CountLinesWithPrefix(std::string_view text, std::string_view prefix);
// Non-blank lines other than exactly "app-of-apps" (the parent itself).
std::size_t CountArgoCDClientApplications(std::string_view text);
// The largest of the counts of "repoURL:", "targetRevision:" and "- name:".
std::size_t EstimateFromHelmValues(std::string_view values);

}  // namespace tarnwick::chart::providers::argocd
