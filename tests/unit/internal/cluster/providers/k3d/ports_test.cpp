/*
 * Tests how host ports are chosen for a cluster and how a port is found to be taken. The table
 * tests give choosePorts a predicate made by FreeExcept, so their results do not depend on what
 * the machine has open, while the later tests and the disabled benchmark hold real sockets through
 * Listener and use isPortAvailable itself. A slot tries its preferred port, then its alternative,
 * then scans upward from there, passing over ports that are listening, claimed by a cluster or
 * picked by an earlier slot.
 */
#include "internal/cluster/providers/k3d/ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

namespace tarnwick::cluster::providers::k3d {
namespace {

// A listening socket held open for the length of a test.
class Listener {
 public:
  // Listens on the loopback address of family at port (0: any free port).
  Listener(int family, int port = 0) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage addr{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    // bind and listen share one failure path: Close sets fd_ back to -1, which is what ok() tests,
    // and port_ stays 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0) {
      Close();
      return;
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // With port 0 the kernel picks the number during bind, so the real one is read back from the
    // socket and kept in host byte order.
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  ~Listener() { Close(); }
  // May run twice, from a test and again from the destructor; fd_ is -1 after the first call, so a
  // descriptor number reused in between is not closed. port_ is kept, so a test can still ask
  // about the freed port.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::function<bool(int)> FreeExcept(std::set<int> busy) {
  return [busy](int port) { return !busy.contains(port); };
}

std::set<int> Range(int from, int to) {  // [from, to]
  std::set<int> s;
  for (int p = from; p <= to; ++p) s.insert(p);
  return s;
}

std::set<int> Union(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST(ChoosePortsTest, PreferredThenAlternativeThenScan) {
  // The default slots are 6550/6551, 80/8080 and 443/8443. With 6550 listening and 6551 and 6552
  // claimed, slot 0 ends at 6553 while the others keep 80 and 443.
  const struct {
    std::string name;
    std::set<int> listening;
    std::set<int> claimed;
    std::vector<int> want;
  } cases[] = {
      {"all free", {}, {}, {6550, 80, 443}},
      {"80 busy", {80}, {}, {6550, 8080, 443}},
      {"80 and 8080 busy", {80, 8080}, {}, {6550, 8081, 443}},
      {"scan skips busy ports", {80, 8080, 8081, 8082}, {}, {6550, 8083, 443}},
      {"claimed by a cluster", {}, {6550, 443}, {6551, 80, 8443}},
      {"listening and claimed mix", {6550}, {6551, 6552}, {6553, 80, 443}},
      // Both load-balancer slots scan 8444..9079; the second must not take
      // the port the first just picked although nothing listens on it yet.
      {"overlapping scans", Union({80, 443}, Range(8080, 8443)), {}, {6550, 8444, 8445}},
      {"last port of the scan range", Range(6550, 7549), {}, {7550, 80, 443}},
  };
  for (const auto& c : cases) {
    auto ports = choosePorts(3, defaultPortSlots(), c.claimed, FreeExcept(c.listening));
    ASSERT_TRUE(ports.has_value()) << c.name << ": " << ports.error().Message();
    EXPECT_EQ(*ports, c.want) << c.name;
  }
}

TEST(ChoosePortsTest, FailsWhenNothingIsLeft) {
  // Slot 0 covers 6550, 6551 and the scan 6552..7550, so blocking 6550..7550 uses it up although
  // 7551 is free; slot 2 likewise ends at 8443 + 999 = 9442. Asking for 4 ports from three slots
  // fails without naming an index, even with nothing busy.
  const struct {
    std::string name;
    int count;
    std::set<int> listening;
    std::string want;
  } cases[] = {
      {"slot 0 exhausted (the scan stops before alternative+1000)", 3, Range(6550, 7550),
       "could not find available port for index 0"},
      {"slot 2 exhausted", 3, Union({443}, Range(8443, 9442)), "could not find available port for index 2"},
      {"more ports than slots", 4, {}, "could not find 4 available ports"},
  };
  for (const auto& c : cases) {
    auto ports = choosePorts(c.count, defaultPortSlots(), {}, FreeExcept(c.listening));
    ASSERT_FALSE(ports.has_value()) << c.name;
    EXPECT_EQ(ports.error().Message(), c.want) << c.name;
  }
  auto one = choosePorts(1, defaultPortSlots(), {}, FreeExcept({}));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, std::vector<int>{6550});
}

TEST(IsPortAvailableTest, SeesListenersOnLoopbackAndFreesAfterClose) {
  Listener v4(AF_INET);
  ASSERT_TRUE(v4.ok());
  EXPECT_FALSE(isPortAvailable(v4.port())) << "IPv4 listener on " << v4.port();
  v4.Close();
  EXPECT_TRUE(isPortAvailable(v4.port()));

  Listener v6(AF_INET6);
  if (v6.ok()) {  // machines without IPv6 have nothing to check here
    // A listener on ::1 does not stop an IPv4 bind to the same port, so this holds only if the
    // check looks at IPv6 as well.
    EXPECT_FALSE(isPortAvailable(v6.port())) << "IPv6 listener on " << v6.port();
  }

  // 0 would ask the kernel for any port, and 65536 would wrap to 0 in a 16-bit port field, so a
  // plain bind could succeed for both.
  for (int port : {0, -1, 65536}) EXPECT_FALSE(isPortAvailable(port)) << port;
}

TEST(IsPortAvailableTest, RealListenersPushTheChoiceIntoTheScanRange) {
  Listener preferred(AF_INET);
  Listener alternative(AF_INET);
  ASSERT_TRUE(preferred.ok() && alternative.ok());
  const std::vector<PortSlot> slots = {{preferred.port(), alternative.port()}};
  // Claiming alternative + 1 makes alternative + 2 the earliest possible result: an alternative of
  // 40000 gives 40002 or higher.
  auto ports = choosePorts(1, slots, {alternative.port() + 1}, isPortAvailable);
  ASSERT_TRUE(ports.has_value()) << ports.error().Message();
  const int got = ports->at(0);
  EXPECT_GT(got, alternative.port() + 1);
  EXPECT_LT(got, alternative.port() + portSearchStep);
  EXPECT_NE(got, preferred.port());
  Listener proof(AF_INET, got);
  EXPECT_TRUE(proof.ok()) << "chosen port " << got << " could not be bound";
}

// Timing of the worst case: preferred and alternative ports held by real
// listeners, every scan port but the last claimed by a cluster, so each slot
// makes 1,001 real listener tests. Run with --gtest_also_run_disabled_tests.
TEST(PortsBenchmark, DISABLED_FullScanOfThreeSlots) {
  const std::vector<PortSlot> slots = {{41000, 41001}, {43000, 43001}, {45000, 45001}};
  // unique_ptr keeps each Listener in place while the vector grows; the destructor of a copied one
  // would close the descriptor still in use.
  std::vector<std::unique_ptr<Listener>> held;
  std::set<int> claimed;
  for (const auto& slot : slots) {
    held.push_back(std::make_unique<Listener>(AF_INET, slot.Preferred));
    held.push_back(std::make_unique<Listener>(AF_INET, slot.Alternative));
    // Leaves just the last scan port: for 41001 the claims run from 41002 to 41999, and 42000
    // stays free.
    claimed.merge(Range(slot.Alternative + 1, slot.Alternative + portSearchStep - 2));
  }
  const int rounds = 5;
  std::chrono::nanoseconds best = std::chrono::hours(1);
  std::vector<int> ports;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto got = choosePorts(3, slots, claimed, isPortAvailable);
    best = std::min(best, std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    ports = *got;
  }
  EXPECT_EQ(ports, (std::vector<int>{41001 + 999, 43001 + 999, 45001 + 999}));
  std::cout << "full scan of 3 slots (3,003 listener tests): best of " << rounds << " = "
            << std::chrono::duration<double, std::milli>(best).count() << " ms\n";

  // held still occupies both ports of each slot, so without claims the scan ends at its first
  // port, such as 41002.
  claimed.clear();
  auto start = std::chrono::steady_clock::now();
  auto quick = choosePorts(3, slots, claimed, isPortAvailable);
  auto quick_time = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(quick.has_value());
  std::cout << "preferred and alternative taken, first scan port free: "
            << std::chrono::duration<double, std::milli>(quick_time).count() << " ms\n";
}

}  // namespace
}  // namespace tarnwick::cluster::providers::k3d
