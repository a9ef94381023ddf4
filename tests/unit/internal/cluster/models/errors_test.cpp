/*
 * Pins the texts of the cluster errors and the ways a caller looks inside them. One test compares
 * the full message of each constructor's result and reads typed fields back through Get. The other
 * wraps a not-found error in an operation error and that in an outer one, then finds both types
 * from the outside.
 */
#include "internal/cluster/models/errors.h"

#include <gtest/gtest.h>

namespace tarnwick::cluster::models {
namespace {

using platform::errors::As;
using platform::errors::Errorf;
using platform::errors::New;

TEST(ClusterErrorsTest, MessagesAndTypes) {
  const Error cause = New("boom");
  struct Case {
    Error err;
    std::string want;
  } cases[] = {
      {NewClusterNotFoundError("dev"), "cluster 'dev' not found"},
      {NewProviderNotFoundError("gke"), "no provider available for cluster type 'gke'"},
      {NewProviderNotFoundError(ClusterType("foo")), "no provider available for cluster type 'foo'"},
      {NewInvalidConfigError("nodeCount", 0, "node count must be at least 1"),
       "invalid cluster config - nodeCount: 0 (node count must be at least 1)"},
      {NewInvalidConfigError("name", std::string("my_dev"), "bad"), "invalid cluster config - name: my_dev (bad)"},
      {NewClusterOperationError("delete", "dev", cause), "cluster delete operation failed for 'dev': boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Message(), c.want);

  // The indexes from here on are positions in the table, so a row inserted in the middle shifts
  // them.
  ASSERT_TRUE(cases[0].err.Is<ErrClusterNotFound>());
  EXPECT_EQ(cases[0].err.Get<ErrClusterNotFound>()->Name, "dev");
  EXPECT_EQ(cases[1].err.Get<ErrProviderNotFound>()->ClusterType, ClusterTypeGKE);
  EXPECT_EQ(cases[3].err.Get<ErrInvalidClusterConfig>()->Field, "nodeCount");
  EXPECT_EQ(cases[5].err.TypeName(), "ErrClusterOperation");
}

TEST(ClusterErrorsTest, OperationErrorKeepsItsCauseChainReachable) {
  const Error root = NewClusterNotFoundError("x");
  // The two names differ on purpose of the check below: dev belongs to the operation and x to the
  // wrapped not-found error, so finding x proves that the innermost record was reached.
  const Error op = NewClusterOperationError("create", "dev", Errorf("failed to create cluster %s: %w", "dev", root));
  EXPECT_EQ(op.Message(), "cluster create operation failed for 'dev': failed to create cluster dev: cluster 'x' not found");
  EXPECT_TRUE(platform::errors::Is(op, root));
  const auto* found = As<ErrClusterNotFound>(Errorf("outer: %w", op));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name, "x");
  EXPECT_EQ(As<ErrClusterOperation>(Errorf("outer: %w", op))->Operation, "create");
}

}  // namespace
}  // namespace tarnwick::cluster::models
