// The quick look whether a server answers, made on the window's thread before a check
// or a re-read: it holds its caller no longer than its bound, also while the name's
// lookup waits on a resolver that does not answer. Runs in a machine of its own (its
// own network and mount namespaces), where the test makes such a resolver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/core/sessions/server_probe.h"

namespace vmr::console {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Names not in the hosts file go to a name server that takes the queries and never
// answers (each query waits its time-out of 3 s).
class SilentResolver {
 public:
  SilentResolver() {
    sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = sock_ >= 0 && ::bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    char folder[] = "/tmp/probe-resolver-XXXXXX";
    if (!::mkdtemp(folder)) return;
    conf_ = std::string(folder) + "/resolv.conf";
    std::ofstream(conf_) << "nameserver 127.0.0.1\noptions timeout:3 attempts:2\n";
    mounted_ = ::mount(conf_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  }
  ~SilentResolver() {
    if (mounted_) ::umount("/etc/resolv.conf");
    if (sock_ >= 0) ::close(sock_);
  }
  bool ok() const { return bound_ && mounted_; }

 private:
  int sock_ = -1;
  bool bound_ = false;
  bool mounted_ = false;
  std::string conf_;
};

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

TEST(ServerProbe, ASlowResolverHoldsTheLookNoLongerThanItsBound) {
  SilentResolver resolver;
  ASSERT_TRUE(resolver.ok()) << "no silent name server could be set up in the test's machine";
  for (int look = 0; look < 2; ++look) {
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(ServerHostAnswers("server.unanswered.test", milliseconds(300))) << "look " << look;
    // A second: the bound and a margin for a loaded machine; the resolver alone
    // holds a lookup for 6 s.
    EXPECT_LT(MsSince(start), 1000) << "look " << look;
  }
}

TEST(ServerProbe, ANameOrAnAddressOfAnAnsweringHostAnswers) {
  // Nothing listens on port 111 in the test's machine: the host refuses at once, so
  // it answers (a check then finds out the rest without waiting).
  for (const char* name : {"localhost", "127.0.0.1"}) {
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(ServerHostAnswers(name, milliseconds(2000))) << name;
    EXPECT_LT(MsSince(start), 2500) << name;
  }
}

}  // namespace
}  // namespace vmr::console
