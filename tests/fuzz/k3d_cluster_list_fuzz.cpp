// k3d's JSON cluster list as a hostile or broken k3d could print it: the
// reader either refuses it with an error or returns records that the rest of
// the provider (summaries, used ports) can handle without fault.
#include <cstdint>
#include <string_view>

#include "internal/cluster/providers/k3d/cluster_list.h"

namespace k3d = tarnwick::cluster::providers::k3d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto clusters = k3d::parseClusterList(text);
  if (!clusters) return 0;
  for (const auto& cluster : *clusters) {
    (void)k3d::toClusterInfo(cluster);
  }
  (void)k3d::usedPortsOf(*clusters);
  return 0;
}
