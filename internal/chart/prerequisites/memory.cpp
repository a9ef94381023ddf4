/*
 * Turns the host's byte count into megabytes and a verdict against the recommendation, which the
 * help text then quotes.
 */
#include "internal/chart/prerequisites/memory.h"

#include "platform/errors/format.h"

namespace tarnwick::chart::prerequisites {

MemoryInfo MemoryChecker::GetMemoryInfo() const {
  MemoryInfo info;
  if (host_.totalMemoryBytes) {
    // Division truncates: 17179869184 bytes give 16384 MB, enough for 15360. A failed reading
    // leaves 0, hence not sufficient.
    if (auto bytes = host_.totalMemoryBytes(); bytes && *bytes > 0) info.CurrentMB = *bytes / 1048576;
  }
  info.Sufficient = info.CurrentMB >= info.RecommendedMB;
  return info;
}

std::string MemoryChecker::GetInstallHelp() const {
  MemoryInfo info = GetMemoryInfo();
  return platform::errors::Sprintf(
      "Memory: %d MB available, %d MB recommended. Consider adding more RAM or increasing virtual memory",
      info.CurrentMB, info.RecommendedMB);
}

}  // namespace tarnwick::chart::prerequisites
