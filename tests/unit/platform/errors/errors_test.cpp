#include "platform/errors/errors.h"

#include <gtest/gtest.h>

#include "platform/errors/format.h"

namespace platform::errors {
namespace {

TEST(ReplaceInMessage, RewordsTheTextAndKeepsTheCause) {
  const Error cause = New("exit status 1");
  const Error failed = Errorf("command failed: k3d cluster create --config /tmp/k3d-config-1.yaml: %w", cause);
  const Error shown = ReplaceInMessage(failed, "/tmp/k3d-config-1.yaml", "<removed>");
  EXPECT_EQ(shown.Message(), "command failed: k3d cluster create --config <removed>: exit status 1");
  EXPECT_TRUE(Is(shown, failed));
  EXPECT_TRUE(Is(shown, cause));

  // Nothing to replace, or no error: the error itself comes back.
  EXPECT_TRUE(ReplaceInMessage(failed, "/elsewhere", "x").SameAs(failed));
  EXPECT_FALSE(ReplaceInMessage(Error(), "a", "b"));
  // A replacement that contains what it replaces does not loop.
  EXPECT_EQ(ReplaceInMessage(New("a-a"), "a", "aa").Message(), "aa-aa");
}

TEST(TypeNames, AreReadableWithoutAnotherLanguagesNames) {
  EXPECT_EQ(Sprintf("%T", New("x")), "error");
  EXPECT_EQ(Sprintf("%T", Errorf("y: %w", New("x"))), "wrapped error");
  EXPECT_EQ(Sprintf("%T", 1.5), "float");
}

}  // namespace
}  // namespace platform::errors
