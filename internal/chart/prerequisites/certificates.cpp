/*
 * Produces a localhost certificate pair by driving the mkcert tool through the Host callbacks.
 * ForceRegenerate checks that the tool is there, then generate settles the directory, makes sure a
 * certificate authority key exists, and creates the pair. Each step returns at its first error,
 * wrapped with the name of the step.
 */
#include "internal/chart/prerequisites/certificates.h"

#include "internal/chart/prerequisites/checker.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::prerequisites {

namespace errors = platform::errors;
namespace sys = platform::sys;
using errors::Errorf;

std::string CertificateInstaller::CertificateDirectory(const std::string& home) {
  return sys::JoinPath(sys::JoinPath(sys::JoinPath(home, ".config"), "tarnwick"), "certs");
}

Error CertificateInstaller::ForceRegenerate(const Context& ctx) const {
  if (!commandExists(host_, "mkcert")) return errors::New("mkcert is not installed");
  return generate(ctx);
}

Error CertificateInstaller::generate(const Context& ctx) const {
  std::string certDir = dir_;
  if (certDir.empty()) {
    // Home is looked up only when no directory was given, so an explicit dir_ works even where
    // home is unknown.
    std::string home = host_.homeDir ? host_.homeDir() : "";
    if (home.empty()) return Errorf("failed to get home directory: %w", errors::New("home directory is not known"));
    certDir = CertificateDirectory(home);
  }
  if (Error err = sys::MakeDirs(certDir, 0755)) return Errorf("failed to create certificate directory: %w", err);

  auto [caroot, err] = host_.run(ctx, RunRequest{.program = "mkcert", .args = {"-CAROOT"}});
  if (err) return Errorf("failed to get mkcert CAROOT: %w", err);
  const std::string caKey = sys::JoinPath(platform::text::TrimSpace(caroot), "rootCA-key.pem");

  // An existing CA key skips the trust installation, and with it a possible password prompt.
  if (!host_.fileExists(caKey)) {
    // run captures standard output only; 2>&1 brings mkcert's error text into output, where the
    // search below needs it.
    auto [output, trustErr] =
        host_.run(ctx, RunRequest{.program = "bash", .args = {"-c", std::string(TrustInstallScript) + " 2>&1"}});
    if (trustErr) {
      if (output.find("password") == std::string::npos && output.find("sudo") == std::string::npos) {
        return Errorf("failed to install mkcert CA: %w", trustErr);
      }
      // The trust store wants a password: ask on the terminal.
      if (Error again = host_.runAttached(ctx, RunRequest{.program = "bash", .args = {"-c", TrustInstallScript}})) {
        return Errorf("failed to install mkcert CA: %w", again);
      }
    }
  }

  // The script names its output files relatively, so dir decides where they land.
  if (auto [out, genErr] = host_.run(ctx, RunRequest{.program = "bash", .args = {"-c", GenerateScript}, .dir = certDir});
      genErr) {
    return Errorf("failed to generate certificates: %w", genErr);
  }
  return {};
}

}  // namespace tarnwick::chart::prerequisites
