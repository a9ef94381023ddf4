/*
 * Checks how the JSON of one kubectl listing becomes application records, and how those records
 * are put into words. The first tests call ParseApplicationRecords directly with literal JSON; the
 * last one goes through ApplicationReader with a scripted executor. Failures come in two kinds
 * that must stay apart: NotAListingError for output that cannot be read as a listing, and
 * ToolFailure for a kubectl call that failed.
 */
#include "internal/chart/providers/argocd/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_executor.h"

namespace tarnwick::chart::providers::argocd {
namespace {

using ::testing::StartsWith;
using tarnwick::testing::FakeExecutor;

// The reason is taken from a field that explains the state: the health message, a condition that
// has a message, a failed operation or an unhealthy resource. The message of a succeeded operation
// is not a reason, and a deletion timestamp outranks Healthy and Synced.
TEST(ApplicationRecords, StateAndReasonOfEachKindOfApplication) {
  struct Case {
    std::string item;  // one element of "items"
    std::string state;
    std::string reason;
    bool ready;
  };
  const std::vector<Case> cases = {
      {R"({"metadata":{"name":"a"}})", "not reconciled by Argo CD yet", "", false},
      {R"({"metadata":{"name":"a"},"status":{}})", "not reconciled by Argo CD yet", "", false},
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}})",
       "health: Healthy, sync: Synced", "", true},
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Missing"},"sync":{"status":"OutOfSync"}}})",
       "health: Missing, sync: OutOfSync", "", false},
      {R"({"metadata":{"name":"a"},"status":{"sync":{"status":"Synced"}}})", "health: none yet, sync: Synced", "",
       false},
      {R"({"metadata":{"name":"a","deletionTimestamp":"2026-12-18T03:00:00Z"},
           "status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}})",
       "being deleted", "", false},
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Degraded","message":"Deployment \"a\" exceeded its progress deadline"},"sync":{"status":"Synced"}}})",
       "health: Degraded, sync: Synced", "Deployment \"a\" exceeded its progress deadline", false},
      {R"({"metadata":{"name":"a"},"status":{"conditions":[{"type":"ComparisonError","message":"repo not found"},{"type":"x"}]}})",
       "not reconciled by Argo CD yet", "ComparisonError: repo not found", false},
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Progressing"},"sync":{"status":"OutOfSync"},
           "operationState":{"phase":"Failed","message":"one or more objects failed to apply"}}})",
       "health: Progressing, sync: OutOfSync", "one or more objects failed to apply", false},
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"},
           "operationState":{"phase":"Succeeded","message":"successfully synced","finishedAt":"2026-12-18T02:00:00Z"}}})",
       "health: Healthy, sync: Synced", "", true},
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Degraded"},"sync":{"status":"Synced"},
           "resources":[{"kind":"Deployment","name":"web","health":{"status":"Degraded","message":"no pods"}},
                        {"kind":"Service","name":"web","health":{"status":"Healthy"}}]}})",
       "health: Degraded, sync: Synced", "Deployment web: Degraded (no pods)", false},
      // Cluster text cannot move the cursor or fake lines.
      {R"({"metadata":{"name":"a"},"status":{"health":{"status":"Degraded","message":"bad\u001b[2J\nnext"}}})",
       "health: Degraded, sync: none yet", "bad [2J next", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Wraps the item in a listing of its own, so front() below is the record made from it.
    auto records = ParseApplicationRecords(R"({"items":[)" + c.item + "]}");
    ASSERT_TRUE(records.has_value()) << records.error().Message();
    ASSERT_EQ(records->size(), 1u);
    const ApplicationRecord& app = records->front();
    EXPECT_EQ(app.Name, "a");
    EXPECT_EQ(StateText(app), c.state);
    EXPECT_EQ(Reason(app), c.reason);
    EXPECT_EQ(IsReady(app), c.ready);
  }
}

// `b` stays before `a`, so the records are not sorted by name. LastSynced comes from finishedAt
// and is empty when no operation was recorded.
TEST(ApplicationRecords, KeepTheListingsOrderAndTheLastSyncTime) {
  auto records = ParseApplicationRecords(R"({"items":[
      {"metadata":{"name":"b"},"status":{"operationState":{"phase":"Succeeded","finishedAt":"2026-12-18T02:00:00Z"}}},
      {"metadata":{}},
      {"metadata":{"name":"a"}}]})");
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);  // the item without a name is left out
  EXPECT_EQ((*records)[0].Name, "b");
  EXPECT_EQ((*records)[0].LastSynced, "2026-12-18T02:00:00Z");
  EXPECT_EQ((*records)[1].Name, "a");
  EXPECT_EQ((*records)[1].LastSynced, "");
}

TEST(ApplicationRecords, OutputThatIsNotAnApplicationListingIsAnError) {
  // Empty text, plain text, JSON that is no object, `items` that is no array, and an object
  // without `items`.
  for (const std::string text : {"", "garbage\tonly\n", "[]", R"({"items":{}})", R"({"kind":"Status"})"}) {
    SCOPED_TRACE(text);
    auto records = ParseApplicationRecords(text);
    ASSERT_FALSE(records.has_value());
    EXPECT_TRUE(records.error().Is<NotAListingError>());
    EXPECT_THAT(records.error().Message(), StartsWith("kubectl printed output that is not an application listing"));
  }
  // An empty array is a valid listing: a cluster with no applications yet must not look like a
  // failed read.
  EXPECT_TRUE(ParseApplicationRecords(R"({"items":[]})").has_value());
}

TEST(ApplicationReader, ReadsEverythingInOneKubectlCallAndPassesItsFailureOn) {
  auto exec = std::make_shared<FakeExecutor>();
  std::vector<std::string> argv = {"kubectl"};
  argv.insert(argv.end(), RecordListingArgs().begin(), RecordListingArgs().end());
  EXPECT_EQ(argv, (std::vector<std::string>{"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "-o",
                                            "json"}));
  exec->Expect(argv).Stdout(R"({"items":[{"metadata":{"name":"a"}}]})");
  // The two expectations share one command line and are answered in the order they were set, so
  // the first Read succeeds and the second fails.
  exec->Expect(argv).Fails(1, "Unable to connect to the server");
  ApplicationReader reader(exec);
  auto first = reader.Read(platform::context::Background());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 1u);
  auto second = reader.Read(platform::context::Background());
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().Is<shared::executor::ToolFailure>());
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
