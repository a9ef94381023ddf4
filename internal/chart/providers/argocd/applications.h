#pragma once
// The pure text work behind the expected-total estimates of the wait: the
// applications the app-of-apps plans, and counts. The applications
// themselves are read as JSON records (reader.h).

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chart::providers::argocd {

// The arguments that ask the app-of-apps' status for the names of the
// applications it plans.
const std::vector<std::string>& PlanArgs();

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
