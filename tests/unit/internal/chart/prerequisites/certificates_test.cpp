// The certificate pair made by the real mkcert, in a private HOME and CAROOT,
// checked with openssl.

#include "internal/chart/prerequisites/certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/chart/prerequisites/memory.h"
#include "platform/process/process.h"
#include "platform/sys/fs.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::prerequisites {
namespace {

using ::testing::HasSubstr;
using platform::context::Background;
using tarnwick::testing::ScopedTmpDir;
namespace sys = platform::sys;

// Returns standard output only; standard error goes into the failure message. A failed run is
// recorded but does not stop the test, so the caller goes on with whatever output there was. The
// message reads args.front(), so args must not be empty.
std::string Openssl(const std::vector<std::string>& args) {
  platform::process::Options options;
  options.program = "openssl";
  options.args = args;
  auto [result, err] = platform::process::Run(Background(), options);
  EXPECT_FALSE(err) << "openssl " << args.front() << ": " << err.Message() << "\n" << result.err;
  return result.out;
}

TEST(RealMkcert, MakesALocalhostPairSignedByItsOwnAuthority) {
  ASSERT_FALSE(sys::LookPath("mkcert").empty()) << "mkcert is missing: run scripts/setup.sh";
  ASSERT_FALSE(sys::LookPath("openssl").empty()) << "openssl is missing: run scripts/setup.sh";
  ScopedTmpDir tmp("real-mkcert-test-");
  const std::string home = tmp.path() + "/home";
  const std::string caroot = tmp.path() + "/ca";
  // HOME decides where the pair is written and CAROOT where mkcert keeps its authority, so
  // pointing both into the temporary directory keeps the run away from the user's own.
  Host host = RealHost({{"HOME", home}, {"CAROOT", caroot}});

  ASSERT_FALSE(CertificateInstaller(host).ForceRegenerate(Background()));

  const std::string dir = home + "/.config/tarnwick/certs";
  const std::string cert = dir + "/localhost.pem";
  const std::string key = dir + "/localhost-key.pem";
  ASSERT_TRUE(sys::Exists(caroot + "/rootCA-key.pem"));
  ASSERT_TRUE(sys::Exists(cert));
  ASSERT_TRUE(sys::Exists(key));

  EXPECT_EQ(Openssl({"verify", "-CAfile", caroot + "/rootCA.pem", cert}), cert + ": OK\n");
  // The public key in the certificate must equal the one derived from the private key, which shows
  // that the two files belong together.
  EXPECT_EQ(Openssl({"x509", "-noout", "-pubkey", "-in", cert}), Openssl({"pkey", "-pubout", "-in", key}));
  std::string names = Openssl({"x509", "-noout", "-ext", "subjectAltName", "-in", cert});
  EXPECT_THAT(names, HasSubstr("DNS:localhost"));
  EXPECT_THAT(names, HasSubstr("IP Address:127.0.0.1"));
  // This is the IPv6 loopback address as openssl prints it, with every group written out.
  EXPECT_THAT(names, HasSubstr("IP Address:0:0:0:0:0:0:0:1"));

  // A second run reuses the authority and replaces the pair.
  std::string firstCert;
  ASSERT_FALSE(sys::ReadFile(cert, firstCert));
  std::string authority;
  ASSERT_FALSE(sys::ReadFile(caroot + "/rootCA.pem", authority));
  ASSERT_FALSE(CertificateInstaller(host).ForceRegenerate(Background()));
  std::string secondCert;
  ASSERT_FALSE(sys::ReadFile(cert, secondCert));
  std::string authorityAfter;
  ASSERT_FALSE(sys::ReadFile(caroot + "/rootCA.pem", authorityAfter));
  // A new certificate beside an unchanged rootCA.pem shows that the pair was made again under the
  // same authority.
  EXPECT_NE(firstCert, secondCert);
  EXPECT_EQ(authority, authorityAfter);
  EXPECT_EQ(Openssl({"verify", "-CAfile", caroot + "/rootCA.pem", cert}), cert + ": OK\n");
}

TEST(SystemMemory, IsKnownOnThisMachine) {
  auto bytes = SystemMemoryBytes();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().Message();
  // A count given in megabytes by mistake would fall below this floor: 16 GiB would read as 16384.
  EXPECT_GT(*bytes, 64LL * 1024 * 1024);
  // Integer division drops any part below one MiB (1048576 bytes), so the checker must round down
  // the same way.
  EXPECT_EQ(MemoryChecker(RealHost()).GetMemoryInfo().CurrentMB, *bytes / 1048576);
}

}  // namespace
}  // namespace tarnwick::chart::prerequisites
