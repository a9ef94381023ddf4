#include "internal/cluster/models/types.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/cluster/models/timestamps.h"

namespace tarnwick::cluster::models {
namespace {

using namespace std::chrono;

TimePoint Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns = 0) {
  return TimePoint{duration_cast<system_clock::duration>(sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() +
                                                         hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns})};
}

TEST(TimestampsTest, ParsesRfc3339WithFractionsAndOffsets) {
  const struct {
    std::string text;
    TimePoint want;
  } cases[] = {
      {"2024-01-15T10:30:00Z", Utc(2024, 1, 15, 10, 30, 0)},
      {"2024-01-15t10:30:00z", Utc(2024, 1, 15, 10, 30, 0)},
      {"2024-01-15T10:30:00.5Z", Utc(2024, 1, 15, 10, 30, 0, 500000000)},
      {"2024-01-15T10:30:00.123456789Z", Utc(2024, 1, 15, 10, 30, 0, 123456789)},
      {"2024-01-15T10:30:00.1234567891Z", Utc(2024, 1, 15, 10, 30, 0, 123456789)},
      {"2024-01-15T12:30:00+02:00", Utc(2024, 1, 15, 10, 30, 0)},
      {"2024-01-15T01:00:00-05:30", Utc(2024, 1, 15, 6, 30, 0)},
      {"2024-02-29T23:59:59.000000001+00:00", Utc(2024, 2, 29, 23, 59, 59, 1)},
      {"1969-12-31T23:59:59Z", Utc(1969, 12, 31, 23, 59, 59)},
      {"0001-01-01T00:00:00Z", TimePoint{}},  // the zero time of Go-based tools
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(TimestampsTest, RefusesMalformedTimes) {
  for (const char* text : {"", "yesterday", "2024-01-15", "2024-01-15 10:30:00Z", "2024-01-15T10:30:00",
                           "2024-02-30T10:30:00Z", "2023-02-29T10:30:00Z", "2024-13-01T00:00:00Z",
                           "2024-01-15T24:00:00Z", "2024-01-15T10:60:00Z", "2024-01-15T10:30:60Z",
                           "2024-01-15T10:30:00.Z", "2024-01-15T10:30:00+0200", "2024-01-15T10:30:00+02:00x",
                           "0001-01-02T00:00:00Z", "9999-01-01T00:00:00Z"}) {
    auto got = ParseRFC3339(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_NE(got.error().find(std::string("\"") + text + "\""), std::string::npos) << got.error();
  }
}

TEST(TimestampsTest, FormatRoundTrips) {
  for (TimePoint t : {Utc(2024, 1, 15, 8, 30, 0), Utc(2024, 1, 15, 8, 30, 0, 500000000), Utc(1969, 7, 20, 20, 17, 40, 1)}) {
    auto back = ParseRFC3339(FormatRFC3339(t));
    ASSERT_TRUE(back.has_value()) << FormatRFC3339(t);
    EXPECT_EQ(*back, t);
  }
  EXPECT_EQ(FormatRFC3339(Utc(2024, 1, 15, 8, 30, 0, 500000000)), "2024-01-15T08:30:00.5Z");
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

  ClusterConfig config{.Name = "dev", .Type = "foo", .NodeCount = 2, .K8sVersion = "latest"};
  nlohmann::json cj = config;
  EXPECT_EQ(cj.dump(), R"({"k8s_version":"latest","name":"dev","node_count":2,"type":"foo"})");
  EXPECT_EQ(cj.get<ClusterConfig>().Type.String(), "foo");
}

}  // namespace
}  // namespace tarnwick::cluster::models
