/*
 * Checks which repository URL a deployment mode selects, and how a typed view is read out of a
 * values tree.
 */
#include "internal/chart/utils/config/models.h"

#include <gtest/gtest.h>

#include "internal/chart/utils/config/settings.h"
#include "platform/yaml/codec.h"

namespace tarnwick::chart::utils::config {
namespace {

// The mode is matched as a whole word. "saas", an unknown "saas-tenant" and an empty mode all get
// the OSS repository, and none of them is an error.
TEST(GetRepositoryURL, OnlySaaSSharedUsesTheSharedRepository) {
  struct Case {
    std::string mode;
    std::string_view want;
  };
  Case cases[] = {
      {"saas-shared", DefaultSaaSSharedRepositoryURL},
      {"oss", DefaultOSSRepositoryURL},
      {"saas", DefaultOSSRepositoryURL},
      {"", DefaultOSSRepositoryURL},
      {"saas-tenant", DefaultOSSRepositoryURL},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRepositoryURL(c.mode), c.want) << c.mode;
  // The table compares against the constants themselves and would pass even if both held the same
  // URL. This check rules that out.
  EXPECT_NE(DefaultOSSRepositoryURL, DefaultSaaSSharedRepositoryURL);
  for (auto url : {DefaultOSSRepositoryURL, DefaultSaaSSharedRepositoryURL, NgrokRegistrationURLs.SignUp,
                   NgrokRegistrationURLs.Dashboard, NgrokRegistrationURLs.APIKeyDocs,
                   NgrokRegistrationURLs.AuthTokenDocs, NgrokRegistrationURLs.DomainDocs}) {
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_EQ(url.find('@'), std::string_view::npos) << url;  // no credentials in a setting
  }
}

// A value of the wrong type is treated like an absent one: the flag stays false, the branch stays
// empty, and no error is reported.
TEST(ReadHelmValues, ReadsOnlyValuesOfTheRightType) {
  auto values = platform::yaml::ParseMapping(R"(
deployment:
  oss: {enabled: true, repository: {branch: feature-a}}
  saas: {enabled: "true", repository: {branch: 7}}
unrelated: [1, 2]
)");
  ASSERT_TRUE(values.has_value());
  HelmValues view = ReadHelmValues(*values);
  EXPECT_TRUE(view.OSSEnabled);
  EXPECT_EQ(view.OSSBranch, "feature-a");
  EXPECT_FALSE(view.SaaSEnabled);    // a quoted "true" is not a boolean
  EXPECT_EQ(view.SaaSBranch, "");    // a number is not a branch name
}

}  // namespace
}  // namespace tarnwick::chart::utils::config
