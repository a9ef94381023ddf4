#include "internal/chart/providers/git/credentials.h"

#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::git {

namespace errors = platform::errors;
using errors::Errorf;
using errors::Sprintf;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded, as git decodes the user information of an address;
// a malformed sequence stays as written.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Hands the secret from the environment to git on "get" and ignores
// "store" and "erase", so nothing is ever written anywhere. The text holds
// only variable names; git runs it with the shell.
std::string helperScript() {
  return Sprintf(
      "!f() { test \"$1\" = get || return 0; printf 'username=%%s\\npassword=%%s\\n' \"$%s\" \"$%s\"; }; f",
      UsernameVariable, PasswordVariable);
}

bool carriesBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

// "scheme://host[:port]" of an address without user information.
std::string origin(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

}  // namespace

RepositoryAddress SplitCredentials(std::string_view address) {
  RepositoryAddress out;
  out.URL = std::string(address);
  std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return out;
  std::string lowerScheme = platform::text::ToLower(address.substr(0, scheme));
  if (lowerScheme != "http" && lowerScheme != "https") return out;
  std::size_t authority = scheme + 3;
  std::size_t authorityEnd = address.find_first_of("/?#", authority);
  if (authorityEnd == std::string_view::npos) authorityEnd = address.size();
  std::string_view hostPart = address.substr(authority, authorityEnd - authority);
  std::size_t at = hostPart.rfind('@');
  if (at == std::string_view::npos) return out;
  std::string_view userinfo = hostPart.substr(0, at);
  std::size_t colon = userinfo.find(':');
  out.Username = percentDecode(userinfo.substr(0, colon));
  if (colon != std::string_view::npos) out.Password = percentDecode(userinfo.substr(colon + 1));
  out.HasCredentials = true;
  out.URL = std::string(address.substr(0, authority)) + std::string(address.substr(authority + at + 1));
  return out;
}

std::expected<std::map<std::string, std::string>, Error> CloneEnvironment(const RepositoryAddress& address) {
  std::map<std::string, std::string> env{{"GIT_TERMINAL_PROMPT", "0"}};
  if (!address.HasCredentials) return env;
  if (carriesBreak(address.Username) || carriesBreak(address.Password)) {
    return std::unexpected(errors::New("repository credentials must not contain line breaks"));
  }
  // An empty helper first empties the list of helpers from every
  // configuration file, so a "store" helper cannot write the secret to disk.
  env["GIT_CONFIG_COUNT"] = "2";
  env["GIT_CONFIG_KEY_0"] = "credential.helper";
  env["GIT_CONFIG_VALUE_0"] = "";
  env["GIT_CONFIG_KEY_1"] = "credential." + origin(address.URL) + ".helper";
  env["GIT_CONFIG_VALUE_1"] = helperScript();
  env[std::string(UsernameVariable)] = address.Username;
  env[std::string(PasswordVariable)] = address.Password;
  return env;
}

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every byte but the unreserved ones as %XX.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string AddressHost(std::string_view address) {
  auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  return platform::text::ToLower(rest);
}

std::string WithPasswordForHost(const std::string& address, std::string_view host, const std::string& password) {
  constexpr std::string_view kScheme = "https://";
  if (password.empty() || !address.starts_with(kScheme)) return address;
  if (AddressHost(address) != platform::text::ToLower(host)) return address;
  // An address that already names its credentials keeps them.
  if (SplitCredentials(address).HasCredentials) return address;
  return std::string(kScheme) + percentEncode(password) + "@" + address.substr(kScheme.size());
}

}  // namespace tarnwick::chart::providers::git
