#pragma once
// The local TLS certificate pair for "localhost", made with mkcert in the
// certificate directory (<home>/.config/tarnwick/certs: "localhost.pem" and
// "localhost-key.pem"). The app-of-apps installation hands the pair to its
// chart.
//
// The first time (no "rootCA-key.pem" in mkcert's CAROOT yet) mkcert's local
// certificate authority is installed into the NSS trust store. When that asks
// for a password, it is run a second time attached to the terminal so that
// the user can type it.

#include <string>

#include "internal/chart/prerequisites/host.h"

namespace tarnwick::chart::prerequisites {

// The trust installation, as run by bash (TRUST_STORES is set for this one
// mkcert run only).
inline constexpr const char* TrustInstallScript = "TRUST_STORES=nss mkcert -install";
// The certificate generation, run in the certificate directory; mkcert's
// chatter is discarded.
inline constexpr const char* GenerateScript =
    "mkcert -cert-file localhost.pem -key-file localhost-key.pem localhost 127.0.0.1 ::1 >/dev/null 2>&1";

class CertificateInstaller {
 public:
  // dir: where the certificates are made (--cert-dir); empty: the
  // certificate directory under the home directory.
  explicit CertificateInstaller(Host host, std::string dir = "") : host_(std::move(host)), dir_(std::move(dir)) {}

  // Generates the certificates; without mkcert: "mkcert is not installed".
  Error ForceRegenerate(const Context& ctx) const;

  // The certificate directory for home.
  static std::string CertificateDirectory(const std::string& home);

 private:
  // Errors: "failed to get home directory: ...", "failed to create
  // certificate directory: ...", "failed to get mkcert CAROOT: ...", "failed
  // to install mkcert CA: ...", "failed to generate certificates: ...".
  Error generate(const Context& ctx) const;

  Host host_;
  std::string dir_;
};

}  // namespace tarnwick::chart::prerequisites
