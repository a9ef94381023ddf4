#pragma once
// Memory as a chart prerequisite: the platform's charts want about 15 GB.
// Too little memory is only ever a warning; it never stops an installation.

#include <cstdint>
#include <string>

#include "internal/chart/prerequisites/host.h"

namespace tarnwick::chart::prerequisites {

inline constexpr std::int64_t RecommendedMemoryMB = 15360;

struct MemoryInfo {
  std::int64_t CurrentMB = 0;  // whole megabytes, truncated; 0 when unknown
  std::int64_t RecommendedMB = RecommendedMemoryMB;
  bool Sufficient = false;     // CurrentMB >= RecommendedMB
};

class MemoryChecker {
 public:
  explicit MemoryChecker(Host host) : host_(std::move(host)) {}
  // The machine's total memory; a failure to read it counts as 0 MB.
  MemoryInfo GetMemoryInfo() const;
  // "Memory: <current> MB available, 15360 MB recommended. Consider adding
  // more RAM or increasing virtual memory"
  std::string GetInstallHelp() const;

 private:
  Host host_;
};

}  // namespace tarnwick::chart::prerequisites
