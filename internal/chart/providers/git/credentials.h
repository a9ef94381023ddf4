#pragma once
// Repository addresses and the credentials they may carry as user
// information ("https://token@host/..."): splitting them off so git never
// sees them on its command line, the environment that hands them to git's
// credential helper instead, and putting a password into an address for the
// one host it belongs to.

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace tarnwick::chart::providers::git {

using platform::errors::Error;

// A repository address split into what git may see and what it may not.
struct RepositoryAddress {
  std::string URL;       // the address without user information
  std::string Username;  // percent-decoded; empty when none
  std::string Password;  // percent-decoded; empty when none
  bool HasCredentials = false;
};

// Splits the user information off an http or https address ("user:password@"
// or a lone "token@", which becomes the user name with an empty password, as
// git itself would send it). Other addresses (ssh, file, scp-like) are left
// whole: their user part is a login name, not a secret.
RepositoryAddress SplitCredentials(std::string_view address);

// Environment variables that carry the secret to git's credential helper.
inline constexpr std::string_view UsernameVariable = "TARNWICK_GIT_USERNAME";
inline constexpr std::string_view PasswordVariable = "TARNWICK_GIT_PASSWORD";

// The environment git is run with for address: prompts off, and for an
// address with credentials the helper configuration and the two variables.
// Fails (naming no secret) when a credential contains a line break or NUL,
// which the credential protocol cannot carry.
std::expected<std::map<std::string, std::string>, Error> CloneEnvironment(const RepositoryAddress& address);

// The host of an "scheme://[user@]host[:port]/path" address, lower-cased;
// empty for anything without a scheme.
std::string AddressHost(std::string_view address);

// address with password as its user information (percent-encoded, so any
// password survives), when address is an https address on host and names no
// credentials of its own; otherwise address unchanged. A password never
// rides along to a host it was not given for.
std::string WithPasswordForHost(const std::string& address, std::string_view host, const std::string& password);

}  // namespace tarnwick::chart::providers::git
