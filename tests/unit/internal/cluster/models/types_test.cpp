/*
 * Checks the JSON form of the cluster records in both directions. A record with only its basic
 * fields is compared as a whole string, a full one key by key and then read back. nlohmann::json
 * sorts object keys, so the expected strings are in alphabetical order, not in field order.
 */
#include "internal/cluster/models/types.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/clock/rfc3339.h"

namespace tarnwick::cluster::models {
namespace {

using namespace std::chrono;

// The sum is in nanoseconds and is cast to the system clock's own tick, which may be coarser.
TimePoint Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns = 0) {
  return TimePoint{duration_cast<system_clock::duration>(sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() +
                                                         hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns})};
}

TEST(ClusterRecordsJsonTest, UsesTheRecordKeysAndLeavesOutEmptyFields) {
  ClusterInfo bare;
  bare.Name = "dev";
  bare.Type = ClusterTypeK3d;
  bare.Status = "1/1";
  bare.NodeCount = 3;
  EXPECT_EQ(nlohmann::json(bare).dump(), R"({"name":"dev","node_count":3,"status":"1/1","type":"k3d"})");

  ClusterInfo full = bare;
  full.K8sVersion = "v1.31.5";
  full.CreatedAt = Utc(2024, 1, 15, 10, 30, 0);
  full.Nodes = {{.Name = "k3d-dev-server-0", .Status = "running", .Role = "server"}};
  nlohmann::json j = full;
  EXPECT_EQ(j["k8s_version"], "v1.31.5");
  EXPECT_EQ(j["created_at"], "2024-01-15T10:30:00Z");
  EXPECT_EQ(j["nodes"][0]["role"], "server");
  auto back = j.get<ClusterInfo>();
  EXPECT_EQ(back.Name, full.Name);
  EXPECT_EQ(back.CreatedAt, full.CreatedAt);
  EXPECT_EQ(back.Nodes.at(0).Name, "k3d-dev-server-0");

  ClusterConfig config;
  config.Name = "dev";
  config.Type = ClusterType("foo");
  config.NodeCount = 2;
  config.K8sVersion = "latest";
  nlohmann::json cj = config;
  EXPECT_EQ(cj.dump(), R"({"k8s_version":"latest","name":"dev","node_count":2,"type":"foo"})");
  // Reading does not limit the type to the known constants: foo comes back unchanged.
  EXPECT_EQ(cj.get<ClusterConfig>().Type.String(), "foo");
}

}  // namespace
}  // namespace tarnwick::cluster::models
