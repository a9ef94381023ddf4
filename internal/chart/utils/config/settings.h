#pragma once
// Fixed addresses the chart installation starts from. They live here, in one
// place, so a fork or a test build changes them without touching any logic.
// None of them carries credentials. A repository password never becomes
// part of an address that git sees: the clone hands it to git through its
// environment (see providers/git/repository.h).

#include <string_view>

namespace tarnwick::chart::utils::config {

// Git repository of the app-of-apps chart for the "oss" and "saas" modes, and
// the default of the command's github-repo flag.
inline constexpr std::string_view DefaultOSSRepositoryURL = "https://github.com/tarnwick/tarnwick-platform-oss.git";
// Git repository of the app-of-apps chart for the "saas-shared" mode.
inline constexpr std::string_view DefaultSaaSSharedRepositoryURL =
    "https://github.com/tarnwick/tarnwick-platform-saas-shared.git";

// Placeholder e-mail shown as the current registry e-mail when the values
// file stores none (Docker and GHCR credentials alike).
inline constexpr std::string_view DefaultRegistryEmail = "developer@example.com";

// Web pages of the ngrok service that the ingress step sends the user to.
struct NgrokPageAddresses {
  std::string_view SignUp;         // account sign-up
  std::string_view Dashboard;      // dashboard home
  std::string_view APIKeyDocs;     // API keys
  std::string_view AuthTokenDocs;  // tunnel auth tokens
  std::string_view DomainDocs;     // domains
};

inline constexpr NgrokPageAddresses NgrokRegistrationURLs{
    .SignUp = "https://dashboard.ngrok.com/signup",
    .Dashboard = "https://dashboard.ngrok.com",
    .APIKeyDocs = "https://dashboard.ngrok.com/api-keys",
    .AuthTokenDocs = "https://dashboard.ngrok.com/authtokens",
    .DomainDocs = "https://dashboard.ngrok.com/domains",
};

}  // namespace tarnwick::chart::utils::config
